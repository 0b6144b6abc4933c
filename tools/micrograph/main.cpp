#include "content/AtlasError.h"
#include "tools/micrograph/FigureTable.h"
#include "tools/micrograph/Micrograph.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// One picture to draw: a figure's page picture or its original.
struct Job
{
    tevrolan::FigureSpec figure;
    bool original = false;
};

// Draws and writes one picture; the error message when it fails, else nothing. Runs on a worker thread.
QString draw(const Job &job, const QDir &out)
{
    try {
        const int scale = job.original ? tevrolan::Micrograph::originalScale : 1;
        const QImage image = tevrolan::Micrograph::render(job.figure, scale);
        const QByteArray jpeg = job.original
                                    ? tevrolan::Micrograph::encode(image, tevrolan::Micrograph::maxOriginalJpegBytes,
                                                                   tevrolan::Micrograph::originalJpegQuality)
                                    : tevrolan::Micrograph::encode(image);
        const QString name = u"fig%1%2.jpg"_s.arg(QString::number(job.figure.number).rightJustified(2, u'0'),
                                                  job.original ? u"-full"_s : QString());
        QSaveFile file(out.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
            return u"Не записать %1: %2"_s.arg(file.fileName(), file.errorString());
        }
        return {};
    } catch (const tevrolan::AtlasError &error) {
        return u"Фигура %1: %2"_s.arg(job.figure.number).arg(error.message());
    }
}

} // namespace

// Writes fig<NN>.jpg for every figure of the table (or the ones named with --only) into the output folder,
// and beside it fig<NN>-full.jpg, its original at Micrograph::originalScale. Figures are drawn on all cores.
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
        QElapsedTimer clock;
        clock.start();
        const tevrolan::FigureTable table = tevrolan::FigureTable::load(parser.value(figuresOption));
        QList<int> only;
        for (const QString &n : parser.value(onlyOption).split(u',', Qt::SkipEmptyParts)) {
            only.append(n.toInt());
        }
        const QDir out(parser.value(outOption));
        if (!QDir().mkpath(out.path())) {
            throw tevrolan::AtlasError(u"Не создать папку %1"_s.arg(out.path()));
        }
        QList<Job> jobs;
        for (const tevrolan::FigureSpec &figure : table.figures()) {
            if (only.isEmpty() || only.contains(figure.number)) {
                // The originals first: they take the longest, and the pool ends evenly loaded.
                jobs.append({figure, true});
            }
        }
        for (const tevrolan::FigureSpec &figure : table.figures()) {
            if (only.isEmpty() || only.contains(figure.number)) {
                jobs.append({figure, false});
            }
        }
        const QStringList errors =
            QtConcurrent::blockingMapped<QStringList>(jobs, [&out](const Job &job) { return draw(job, out); });
        bool failed = false;
        for (const QString &error : errors) {
            if (!error.isEmpty()) {
                std::fprintf(stderr, "micrograph: %s\n", qUtf8Printable(error));
                failed = true;
            }
        }
        if (failed) {
            return 1;
        }
        std::printf("micrograph: %lld pictures in %.1f s\n", qlonglong(jobs.size()), clock.elapsed() / 1000.0);
    } catch (const tevrolan::AtlasError &error) {
        std::fprintf(stderr, "micrograph: %s\n", qUtf8Printable(error.message()));
        return 1;
    }
    return 0;
}
