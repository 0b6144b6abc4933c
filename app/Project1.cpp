// The program entry: creates the main window over the atlas database and runs
// the message loop until the main window closes.

#include "app/AppLogging.h"
#include "app/Diagnostics.h"
#include "app/ErrorBox.h"
#include "app/QtTranslations.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "content/AtlasDatabase.h"
#include "content/AtlasError.h"
#include "viewer/DocumentEngineLoader.h"
#include "viewer/DocumentLocation.h"
#include "viewer/EngineChoice.h"
#include "viewer/ProgramStyle.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MeasureCommand.h"
#include "viewer/micrograph/MicrographWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Options
{
    QString atlasFolder;
    // A picture of one's own to measure, opened alone in the micrograph window.
    QString micrograph;
    tevrolan::EngineChoice engines = tevrolan::EngineChoice::PerPage;
    // Set by --measure: the files are measured and no window opens.
    std::optional<tevrolan::MeasureRequest> measure;
};

[[noreturn]] void usageError(const QString &reason)
{
    std::fprintf(stderr, "%s\n%s", qPrintable(reason), qPrintable(tevrolan::measureUsage()));
    std::exit(tevrolan::kMeasureUsage);
}

// The atlas folder is the program's own unless an argument names another;
// --engine forces one document engine for the whole run. Exits on --help and
// on a mistake, as QCommandLineParser does.
Options parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Тевролан: атлас микроструктур металлов и сплавов."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Показать эту справку и выйти."_s);
    parser.addOption(help);
    const QCommandLineOption engine(u"engine"_s,
                                    u"Показывать все страницы одним движком: light (лёгкий, без браузера) или web "
                                    "(браузерный). По умолчанию страницы со скриптами, фреймами и внедрёнными "
                                    "объектами открывает браузерный движок, остальные — лёгкий."_s,
                                    u"движок"_s);
    parser.addOption(engine);
    const QCommandLineOption micrograph(
        u"micrograph"_s,
        u"Открыть только окно микрофотографии над своим снимком (JPEG, PNG, BMP, TIFF) для измерений; эталоны "
        "для сравнения берутся из атласа."_s,
        u"файл"_s);
    parser.addOption(micrograph);
    const QCommandLineOption measure(
        u"measure"_s,
        u"Измерить снимки без окна и вывести таблицу с табуляциями: grain — величина "
        "зерна методом секущих (ASTM E112, ГОСТ 5639-82), phase — площадная доля тёмной "
        "фазы (ASTM E1245), с --carbon и оценка содержания углерода. Файлы снимков (JPEG, PNG, BMP, "
        "TIFF) перечисляются после параметров."_s,
        u"метод"_s);
    parser.addOption(measure);
    const QCommandLineOption scale(u"um-per-px"_s,
                                   u"Масштаб снимков для --measure, мкм на пиксель; для grain обязателен, если его не "
                                   "указывает сам файл TIFF."_s,
                                   u"число"_s);
    parser.addOption(scale);
    const QCommandLineOption carbon(u"carbon"_s,
                                    u"Для --measure=phase: снимки — отожжённая или нормализованная доэвтектоидная "
                                    "углеродистая сталь; в таблицу добавляется столбец оценки углерода."_s);
    parser.addOption(carbon);
    parser.addPositionalArgument(u"папка"_s,
                                 u"Папка атласа; по умолчанию папка программы. С --measure — файлы снимков."_s,
                                 u"[папка | файл...]"_s);
    parser.process(arguments);
    if (parser.isSet(help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(measure)) {
        QString reason;
        const std::optional<QString> scaleText =
            parser.isSet(scale) ? std::optional<QString>(parser.value(scale)) : std::nullopt;
        Options options;
        options.measure = tevrolan::measureRequest(parser.value(measure), scaleText, parser.positionalArguments(),
                                                   &reason, parser.isSet(carbon));
        if (!options.measure) {
            usageError(reason);
        }
        return options;
    }
    if (parser.isSet(scale)) {
        usageError(u"Параметр --um-per-px действует только вместе с --measure."_s);
    }
    if (parser.isSet(carbon)) {
        usageError(u"Параметр --carbon действует только вместе с --measure=phase."_s);
    }

    Options options;
    if (parser.isSet(engine)) {
        const std::optional<tevrolan::EngineChoice> choice = tevrolan::engineChoiceNamed(parser.value(engine));
        if (!choice) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(u"Неизвестный движок «%1»: ожидается light или web."_s.arg(parser.value(engine))));
            std::exit(2);
        }
        options.engines = *choice;
    }
    if (parser.isSet(micrograph)) {
        options.micrograph = QFileInfo(parser.value(micrograph)).absoluteFilePath();
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        options.atlasFolder = tevrolan::programFolder();
    } else {
        options.atlasFolder = QFileInfo(positional.first()).absoluteFilePath();
        if (!options.atlasFolder.endsWith(u'/')) {
            options.atlasFolder += u'/';
        }
    }
    return options;
}

bool canShowDialogs()
{
    // With no screen a person could look at, a modal box would wait forever.
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen"_s && platform != u"minimal"_s;
}

void reportFailure(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (canShowDialogs()) {
        QMessageBox::critical(nullptr, u"Тевролан"_s, text);
    }
}

// The micrograph window alone over a picture of one's own, as the desktop's
// "measure" entry opens it. The atlas's figures for comparison are read when
// asked for, so a picture opens even where the atlas cannot.
int runMicrograph(const Options &options)
{
    QGuiApplication::setDesktopFileName(u"org.example.tevrolan.micrograph"_s);
    const QString folder = options.atlasFolder;
    const tevrolan::FigureCatalog catalog = [folder] {
        const tevrolan::AtlasDatabase database(folder);
        return tevrolan::atlasFigures(database, folder);
    };
    try {
        const tevrolan::MicrographWindow *window =
            tevrolan::MicrographWindow::openFile(options.micrograph, catalog, nullptr);
        qCInfo(tevrolan::lcApp).noquote() << "micrograph window:" << window->windowTitle();
    } catch (const tevrolan::AtlasError &error) {
        reportFailure(error.message());
        return 1;
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    tevrolan::DocumentEngineLoader::prepareApplication();
    // Read before the window system is reached, so that --help and --measure work without a screen.
    std::optional<int> measured;
    const Options options = [&] {
        QCoreApplication reading(argc, argv);
        QTranslator qtTexts;
        if (qtTexts.load(QLocale(QLocale::Russian), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&qtTexts);
        }
        Options parsed = parseOptions(QCoreApplication::arguments());
        if (parsed.measure) {
            // Decoding pictures needs Qt's image plugins, which this application finds; no window system.
            QTextStream out(stdout);
            QTextStream err(stderr);
            measured = tevrolan::runMeasureCommand(*parsed.measure, out, err);
        }
        return parsed;
    }();
    if (measured) {
        return *measured;
    }
    QApplication app(argc, argv);
    tevrolan::installQtTranslations();
    QApplication::setStyle(new tevrolan::ProgramStyle);
    // Lets the desktop match the window to its menu entry.
    QGuiApplication::setDesktopFileName(u"org.example.tevrolan"_s);
    if (!options.micrograph.isEmpty()) {
        return runMicrograph(options);
    }

    std::unique_ptr<tevrolan::TForm1> form1;
    try {
        form1 = std::make_unique<tevrolan::TForm1>(options.atlasFolder, options.engines);
    } catch (...) {
        const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QString text = tevrolan::applicationErrorText(std::current_exception(), module);
        std::fprintf(stderr, "Application Error\n%s\n", text.toLocal8Bit().constData());
        if (canShowDialogs()) {
            QMessageBox::critical(nullptr, u"Application Error"_s, text);
        }
        return 1;
    }
    tevrolan::TForm2 form2;
    form1->setAboutOwner(&form2);
    tevrolan::Diagnostics::watch(form1.get());
    form1->show();
    return app.exec();
}
