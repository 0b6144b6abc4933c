#include "content/AtlasError.h"
#include "tools/micrograph/FigureTable.h"
#include "tools/micrograph/Micrograph.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

// Writes fig<NN>.jpg for every figure of the table (or the ones named with --only) into the output folder.
int main(int argc, char *argv[])
{
    // The generator runs in builds without a display; text on the pictures still needs a font database.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Рисует синтетические микрофотографии атласа"_s);
    parser.addHelpOption();
    const QCommandLineOption figuresOption(u"figures"_s, u"Таблица фигур"_s, u"file"_s);
    const QCommandLineOption outOption(u"out"_s, u"Папка для картинок"_s, u"dir"_s);
    const QCommandLineOption onlyOption(u"only"_s, u"Только эти номера, через запятую"_s, u"numbers"_s);
    parser.addOptions({figuresOption, outOption, onlyOption});
    parser.process(app);
    if (!parser.isSet(figuresOption) || !parser.isSet(outOption)) {
        std::fputs("micrograph: нужны --figures и --out\n", stderr);
        return 2;
    }
    try {
        const tevrolan::FigureTable table = tevrolan::FigureTable::load(parser.value(figuresOption));
        QList<int> only;
        for (const QString &n : parser.value(onlyOption).split(u',', Qt::SkipEmptyParts)) {
            only.append(n.toInt());
        }
        const QDir out(parser.value(outOption));
        if (!QDir().mkpath(out.path())) {
            throw tevrolan::AtlasError(u"Не создать папку %1"_s.arg(out.path()));
        }
        for (const tevrolan::FigureSpec &figure : table.figures()) {
            if (!only.isEmpty() && !only.contains(figure.number)) {
                continue;
            }
            const QByteArray jpeg = tevrolan::Micrograph::encode(tevrolan::Micrograph::render(figure));
            QSaveFile file(out.filePath(u"fig%1.jpg"_s.arg(QString::number(figure.number).rightJustified(2, u'0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
                throw tevrolan::AtlasError(u"Не записать %1: %2"_s.arg(file.fileName(), file.errorString()));
            }
        }
    } catch (const tevrolan::AtlasError &error) {
        std::fprintf(stderr, "micrograph: %s\n", qUtf8Printable(error.message()));
        return 1;
    }
    return 0;
}
