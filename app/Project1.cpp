// The program entry: creates the main window over the atlas database and runs
// the message loop until the main window closes.

#include "app/AppLogging.h"
#include "app/CommandLine.h"
#include "app/Diagnostics.h"
#include "app/ErrorBox.h"
#include "app/QtTranslations.h"
#include "app/RussianFileDialogs.h"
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
#include "viewer/micrograph/TiffResolution.h"

#include <QApplication>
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

// The atlas folder is the program's own unless an argument names another; --engine forces one document engine for
// the whole run. Exits on --help, --version and a mistake (status 2, the reason and the usage on standard error).
Options parseOptions(const QStringList &arguments)
{
    const tevrolan::CommandLine line = tevrolan::CommandLine::parse(arguments.mid(1));
    using Action = tevrolan::CommandLine::Action;
    switch (line.action) {
    case Action::Wrong:
        std::fprintf(stderr, "%s\n%s", qPrintable(line.error), qPrintable(tevrolan::CommandLine::usage()));
        std::exit(tevrolan::CommandLine::kUsageStatus);
    case Action::Help:
        std::fputs(qPrintable(tevrolan::CommandLine::usage()), stdout);
        std::exit(0);
    case Action::Version:
        std::printf("tevrolan %s\n", TEVROLAN_VERSION);
        std::exit(0);
    case Action::Measure:
    case Action::Atlas:
    case Action::Micrograph:
        break;
    }
    Options options;
    if (line.action == Action::Measure) {
        options.measure = line.measure;
        return options;
    }
    options.engines = line.engines;
    if (line.action == Action::Micrograph) {
        options.micrograph = QFileInfo(line.micrograph).absoluteFilePath();
    }
    if (line.atlasFolder.isEmpty()) {
        options.atlasFolder = tevrolan::programFolder();
    } else {
        options.atlasFolder = QFileInfo(line.atlasFolder).absoluteFilePath();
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
    // libtiff would write its warnings, in English, among the program's output.
    tevrolan::quietLibtiff();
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
    tevrolan::installRussianFileDialogs();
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
