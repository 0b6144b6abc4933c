// tevrolan-analysisbench [--benchmark_* flags]
//
// The measuring core of the micrograph bench on pictures of the sizes a student's camera gives. Targets:
//   automatic intercepts over the standard pattern of a 4000 × 4000 picture: ≤ 100 ms;
//   the phase tint redrawn for a new threshold at 2000 × 1500: ≤ 16 ms (one frame);
//   the grain map of a 4000 × 4000 picture on one core: ≤ 1 s (grainMapLines4000: what its scratches' pass and the
//   twins' pass, when asked, add to it);
//   intercepts and the Jeffries count from scratch over a 4000 × 4000 map: reported (two reads of the 64 MB label
//   plane, some 21 ms); a correction no longer pays it, the window keeps a tally of the region's grains;
//   one correction of a 4000 × 4000 map (a boundary drawn across a grain, then erased), with the window's intercepts
//   along the test pattern and its Jeffries count again: ≤ 16 ms (one frame); a freehand boundary of 200 points across
//   the whole map, parting every grain it crosses, and its undo: reported (freehandStrokeOfGrainMap4000,
//   undoOfFreehandStroke4000: each grain parted is relabelled whole, some 0.76 M pixels for 540 grains of 40 pixels);
//   undo and redo of one correction in the window's model at 4000 × 4000, the network over the picture redrawn: about
//   what the correction cost, ≤ 16 ms (undoOfCorrectionInWindow4000; 126 ms undo and 65 ms redo when undo built the
//   map again and the whole network was redrawn);
//   the phase share at 4000 × 4000: no slower than ImageJ's threshold and measure on the same file
//   (phaseShare4000ImageJ, in the same run; needs Debian's imagej, and xvfb without a display);
//   opening a 4000 × 4000 picture file (decoding and what SpecimenFile adds): reported, the window's first paint
//   is measured with the window;
//   opening a 4000 × 4000 16-bit grey TIFF: no slower than ImageJ opening the same file in the same run
//   (openTiff16WithImageJ, timed by ImageJ itself around its open(), after a warm-up of its Java code);
//   the particle analysis of a 4000 × 4000 ductile iron with its cast-iron rating: ≤ 300 ms, and ImageJ's
//   Analyze Particles on the same file in the same run beside it (its macro times its own threshold, mask and
//   particle analysis, so Java's start and the file's decoding are not counted against it).
// Run: build/bench-bin/tevrolan-analysisbench (no display needed, but for the ImageJ rows: an X display, DISPLAY,
// and Debian's imagej).

#include "measure/AutomaticIntercepts.h"
#include "measure/CountingRegion.h"
#include "measure/GrainMap.h"
#include "measure/GrainMapEdit.h"
#include "measure/GrainMapLines.h"
#include "measure/GraphiteRating.h"
#include "measure/GreyImage.h"
#include "measure/ParticleAnalysis.h"
#include "measure/PhaseFraction.h"
#include "measure/PhaseShare.h"
#include "measure/PlanimetricCount.h"
#include "measure/TestPattern.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/PhaseTint.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// Grains of a few tones with dark boundaries about 40 pixels apart and some grain noise, so that neither the
// profile nor the histogram is a flat colour a code path could take a short cut through.
QImage grains(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = std::sin(x * 0.079 + std::sin(y * 0.031) * 3.0);
            const double v = std::sin(y * 0.083 + std::sin(x * 0.027) * 3.0);
            const int tone = std::abs(u * v) < 0.06 ? 60 : 150 + int(60 * u * v) + ((x * 7 + y * 13) & 15);
            line[x] = qRgb(tone, tone, tone);
        }
    }
    return image.convertToFormat(format);
}

void automaticInterceptsGrey(benchmark::State &state)
{
    const QImage grey = grains(4000, 4000, QImage::Format_Grayscale8);
    const QList<QLineF> lines = testPatternLines(QSizeF(grey.size()));
    qsizetype found = 0;
    for (auto _ : state) {
        for (const QList<QPointF> &points : automaticIntercepts(grey, lines)) {
            found += points.size();
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(automaticInterceptsGrey)->Unit(benchmark::kMillisecond);

// The same from a colour picture: the grey copy made on every call, as a window that keeps none would.
void automaticInterceptsColour(benchmark::State &state)
{
    const QImage colour = grains(4000, 4000, QImage::Format_RGB32);
    const QList<QLineF> lines = testPatternLines(QSizeF(colour.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(automaticGrainSize(colour, lines, 0.5));
    }
}
BENCHMARK(automaticInterceptsColour)->Unit(benchmark::kMillisecond);

void phaseTintStep(benchmark::State &state)
{
    const QImage grey = grains(2000, 1500, QImage::Format_Grayscale8);
    QImage tint;
    int threshold = 100;
    for (auto _ : state) {
        // A slider's step: the next threshold into the same buffer.
        threshold = threshold == 160 ? 100 : threshold + 1;
        paintPhaseTint(grey, threshold, Phase::Dark, QColor(230, 40, 40, 110), &tint);
        benchmark::DoNotOptimize(tint.constBits());
    }
}
BENCHMARK(phaseTintStep)->Unit(benchmark::kMillisecond);

void phaseFractionHistogram(benchmark::State &state)
{
    const QImage grey = grains(2000, 1500, QImage::Format_Grayscale8);
    for (auto _ : state) {
        const GreyHistogram histogram = greyHistogram(grey);
        benchmark::DoNotOptimize(areaFraction(histogram, otsuThreshold(histogram), Phase::Dark));
    }
}
BENCHMARK(phaseFractionHistogram)->Unit(benchmark::kMillisecond);

// The share leaving out thin lines from nothing, as the command line takes it and the window once a picture and phase
// (phaseGrey and its histogram); a new threshold after that costs the window what phaseTintStep does.
void phaseFractionWithoutThinLines(benchmark::State &state)
{
    const QImage grey = grains(2000, 1500, QImage::Format_Grayscale8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(areaFraction(grey, 120, Phase::Dark, 3));
    }
}
BENCHMARK(phaseFractionWithoutThinLines)->Unit(benchmark::kMillisecond);

void planimetricCount2000(benchmark::State &state)
{
    const QImage grey = grains(2000, 1500, QImage::Format_Grayscale8);
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(250, 50, 1400, 1400)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(planimetricCount(grey, region, 0.5));
    }
}
BENCHMARK(planimetricCount2000)->Unit(benchmark::kMillisecond);

void grainMap4000(benchmark::State &state)
{
    const QImage grey = grains(4000, 4000, QImage::Format_Grayscale8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(grainMap(grey));
    }
}
BENCHMARK(grainMap4000)->Unit(benchmark::kMillisecond)->Iterations(2);

// What the scratches' and the twins' passes add to grainMap4000 (the scratches' pass is part of it), each on a
// fresh copy of the map (copied outside the timing).
void grainMapLines4000(benchmark::State &state)
{
    const QImage grey = grains(4000, 4000, QImage::Format_Grayscale8);
    GrainMapOptions plain;
    plain.leaveOutScratches = false;
    const GrainMap built = grainMap(grey, plain);
    const bool twins = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        GrainMap map = built;
        state.ResumeTiming();
        if (twins) {
            benchmark::DoNotOptimize(leaveOutTwins(map, grey));
        } else {
            benchmark::DoNotOptimize(leaveOutScratches(map, grey));
        }
    }
}
BENCHMARK(grainMapLines4000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void countsFromGrainMap4000(benchmark::State &state)
{
    const GrainMap map = grainMap(grains(4000, 4000, QImage::Format_Grayscale8));
    const QList<QLineF> lines = networkTestLines(QSize(map.width, map.height), 40.0);
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(200, 200, 3600, 3600)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(networkIntercepts(map, lines));
        benchmark::DoNotOptimize(grainMapCount(map, region, 0.5));
    }
}
BENCHMARK(countsFromGrainMap4000)->Unit(benchmark::kMillisecond);

// A stroke along the picture's middle row across the first grain right of the centre of a grain's usual size (this
// picture's map also holds one grain of most of its area), from the network on its left to that on its right; the
// click that erases it lands on it.
QLineF strokeAcrossAGrain(const GrainMap &map)
{
    std::vector<qint64> sizes(std::size_t(map.grainCount) + 1, 0);
    for (const qint32 label : map.labels) {
        sizes[std::size_t(std::max(0, label))] += 1;
    }
    const int row = map.height / 2;
    int from = map.width / 2;
    while (from + 1 < map.width && !(map.label(from, row) == 0 && map.label(from + 1, row) > 0 &&
                                     sizes[std::size_t(map.label(from + 1, row))] < 20000)) {
        ++from;
    }
    int to = from + 1;
    while (to + 1 < map.width && map.label(to, row) > 0) {
        ++to;
    }
    return QLineF(from + 0.5, row + 0.5, to + 0.5, row + 0.5);
}

// What the window does for one correction: the map corrected where the stroke goes, the marks found again along the
// test pattern's seven lines and the grains of the region counted again. A boundary drawn across a grain and the
// same boundary erased alternate, so the map stays the same size of task from one iteration to the next.
void correctionOfGrainMap4000(benchmark::State &state)
{
    const GrainMap found = grainMap(grains(4000, 4000, QImage::Format_Grayscale8));
    GrainMap map = found;
    const QList<QLineF> pattern = testPatternLines(QSizeF(map.width, map.height));
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(200, 200, 3600, 3600)};
    // Made once, as the window makes it when the region is drawn or the map comes in.
    GrainTally tally(map, region);
    const QLineF stroke = strokeAcrossAGrain(map);
    bool draw = true;
    for (auto _ : state) {
        applyCorrection(map, found,
                        {draw ? GrainMapCorrection::Kind::DrawBoundary : GrainMapCorrection::Kind::EraseBoundary,
                         draw ? stroke : QLineF(stroke.center(), stroke.center())},
                        &tally);
        draw = !draw;
        for (const QLineF &line : pattern) {
            benchmark::DoNotOptimize(networkCrossings(map, line));
        }
        benchmark::DoNotOptimize(networkIntercepts(map, pattern));
        benchmark::DoNotOptimize(tally.result(0.5));
    }
}
BENCHMARK(correctionOfGrainMap4000)->Unit(benchmark::kMillisecond);

// Grains of about 40 pixels across as a metallographer's picture has them, closed all round: the cells of a jittered
// grid of centres (each pixel the nearest centre's), parted by dark lines two pixels wide, with some grain noise.
QImage cells(int width, int height)
{
    constexpr int kCell = 40;
    const int across = width / kCell + 2;
    const int down = height / kCell + 2;
    QRandomGenerator random(11);
    std::vector<QPointF> centres(std::size_t(across) * std::size_t(down));
    for (int j = 0; j < down; ++j) {
        for (int i = 0; i < across; ++i) {
            centres[std::size_t(j) * std::size_t(across) + std::size_t(i)] = QPointF(
                (i + 0.15 + 0.7 * random.generateDouble()) * kCell, (j + 0.15 + 0.7 * random.generateDouble()) * kCell);
        }
    }
    std::vector<int> owner(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int best = 0;
            double nearest = 1e300;
            for (int j = std::max(0, y / kCell - 1); j <= std::min(down - 1, y / kCell + 1); ++j) {
                for (int i = std::max(0, x / kCell - 1); i <= std::min(across - 1, x / kCell + 1); ++i) {
                    const int c = j * across + i;
                    const QPointF d = centres[std::size_t(c)] - QPointF(x + 0.5, y + 0.5);
                    const double distance = d.x() * d.x() + d.y() * d.y();
                    if (distance < nearest) {
                        nearest = distance;
                        best = c;
                    }
                }
            }
            owner[std::size_t(y) * std::size_t(width) + std::size_t(x)] = best;
        }
    }
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const bool edge = (x + 1 < width && owner[i + 1] != owner[i]) || (x > 0 && owner[i - 1] != owner[i]) ||
                              (y + 1 < height && owner[i + std::size_t(width)] != owner[i]) ||
                              (y > 0 && owner[i - std::size_t(width)] != owner[i]);
            line[x] = uchar(edge ? 50 : 170 + (owner[i] * 37) % 40 + ((x * 7 + y * 13) & 7));
        }
    }
    return image;
}

// A wave of 200 points from the picture's left edge to its right.
QPolygonF waveAcross(const GrainMap &map)
{
    QPolygonF wave;
    for (int k = 0; k < 200; ++k) {
        const double x = 0.5 + (map.width - 1.0) * k / 199.0;
        wave.append(QPointF(x, map.height / 2.0 + 0.3 * map.height * std::sin(x / map.width * 6.0 * M_PI)));
    }
    return wave;
}

GrainMap mapForStroke(int picture)
{
    return grainMap(picture == 0 ? cells(4000, 4000) : grains(4000, 4000, QImage::Format_Grayscale8));
}

// A freehand boundary of 200 points across the whole 4000 × 4000 map, with the marks and the count again as
// correctionOfGrainMap4000 has them; between iterations, untimed, the stroke is taken back by what it changed.
// Arg 0: grains of about 40 pixels closed all round (cells), the stroke parting the hundreds it crosses; Arg 1:
// correctionOfGrainMap4000's picture, whose map holds one grain of most of the picture: the stroke parts it in two
// halves of millions of pixels each, every one relabelled, and is then more than a record kept for undo holds.
void freehandStrokeOfGrainMap4000(benchmark::State &state)
{
    const GrainMap found = mapForStroke(int(state.range(0)));
    GrainMap map = found;
    const QList<QLineF> pattern = testPatternLines(QSizeF(map.width, map.height));
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(200, 200, 3600, 3600)};
    GrainTally tally(map, region);
    const GrainMapCorrection stroke{GrainMapCorrection::Kind::DrawBoundary, waveAcross(map)};
    std::size_t changed = 0;
    int grainsBefore = grainsOnMap(map);
    int grainsAfter = 0;
    for (auto _ : state) {
        GrainMapChanges changes(map);
        applyCorrection(map, found, stroke, &tally, nullptr, &changes);
        for (const QLineF &line : pattern) {
            benchmark::DoNotOptimize(networkCrossings(map, line));
        }
        benchmark::DoNotOptimize(networkIntercepts(map, pattern));
        benchmark::DoNotOptimize(tally.result(0.5));
        state.PauseTiming();
        changed = changes.size();
        grainsAfter = grainsOnMap(map);
        if (changes.isComplete()) {
            changes.takeBack(map, &tally);
        } else {
            map = found;
            tally = GrainTally(map, region);
        }
        state.ResumeTiming();
    }
    state.counters["grainsBefore"] = grainsBefore;
    state.counters["grainsAfter"] = grainsAfter;
    state.counters["pixelsRecorded"] = double(changed);
}
BENCHMARK(freehandStrokeOfGrainMap4000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same stroke on the cells taken back by what it changed, the region's tally following; made again untimed.
void undoOfFreehandStroke4000(benchmark::State &state)
{
    const GrainMap found = mapForStroke(0);
    GrainMap map = found;
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(200, 200, 3600, 3600)};
    GrainTally tally(map, region);
    const GrainMapCorrection stroke{GrainMapCorrection::Kind::DrawBoundary, waveAcross(map)};
    for (auto _ : state) {
        state.PauseTiming();
        GrainMapChanges changes(map);
        applyCorrection(map, found, stroke, &tally, nullptr, &changes);
        if (!changes.isComplete()) {
            state.SkipWithError("the stroke changed more than a record holds");
            return;
        }
        state.ResumeTiming();
        QRect touched;
        changes.takeBack(map, &tally, &touched);
        benchmark::DoNotOptimize(tally.result(0.5));
    }
}
BENCHMARK(undoOfFreehandStroke4000)->Unit(benchmark::kMillisecond);

// Undo (Arg 0) and redo (Arg 1) of one correction in the window's own model, a 4000 × 4000 picture with its map
// shown, the test pattern's intercepts found on it and a region counted: what Ctrl+Z and Ctrl+Shift+Z cost the
// window, the network over the picture redrawn included. The correction is the boundary correctionOfGrainMap4000
// draws; what is not timed puts the history back as it was.
void undoOfCorrectionInWindow4000(benchmark::State &state)
{
    Measurements model;
    model.setPicture(grains(4000, 4000, QImage::Format_Grayscale8));
    model.setGrainMapShown(true);
    while (model.isGrainMapBuilding()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (model.grainMap().isNull()) {
        state.SkipWithError("no grain map was built");
        return;
    }
    model.setCalibration(0.5, u"введен вручную"_s);
    model.addTestPattern(QSize(4000, 4000));
    model.findIntercepts();
    model.setRegion({CountingRegion::Shape::Circle, QRectF(200, 200, 3600, 3600)});
    const QLineF stroke = strokeAcrossAGrain(model.grainMap());
    QUndoStack *history = model.undoStack();
    const bool redo = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!model.correctGrainMap({GrainMapCorrection::Kind::DrawBoundary, stroke})) {
            state.SkipWithError("the stroke drew no boundary");
            return;
        }
        if (redo) {
            history->undo();
        }
        state.ResumeTiming();
        redo ? history->redo() : history->undo();
        state.PauseTiming();
        if (redo) {
            history->undo();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(undoOfCorrectionInWindow4000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void phaseShare4000(benchmark::State &state)
{
    const QImage grey = grains(4000, 4000, QImage::Format_Grayscale8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(phaseShare(grey, Phase::Dark));
    }
}
BENCHMARK(phaseShare4000)->Unit(benchmark::kMillisecond);

// ImageJ's threshold and measure on the same picture, in the same run, as phaseShare4000's yardstick: the picture
// saved as a PNG, ImageJ started once in batch mode, and only its Otsu threshold and Measure timed by its own clock
// (the best of five), so that neither Java's start nor the file's decoding counts against it.
void phaseShare4000ImageJ(benchmark::State &state)
{
    const QString jar = u"/usr/share/java/ij.jar"_s;
    if (!QFileInfo::exists(jar)) {
        state.SkipWithError("ImageJ (/usr/share/java/ij.jar, Debian's imagej) is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString picture = folder.filePath(u"specimen.png"_s);
    const QString macro = folder.filePath(u"measure.ijm"_s);
    if (!grains(4000, 4000, QImage::Format_Grayscale8).save(picture)) {
        state.SkipWithError("the PNG was not written");
        return;
    }
    QFile script(macro);
    if (!script.open(QIODevice::WriteOnly)) {
        state.SkipWithError("the macro was not written");
        return;
    }
    script.write(R"(setBatchMode(true);
open(getArgument());
run("Set Measurements...", "area_fraction limit redirect=None decimal=3");
best = 1e9;
for (i = 0; i < 5; i++) {
    start = getTime();
    run("8-bit");
    setAutoThreshold("Otsu");
    share = getValue("%Area");
    best = minOf(best, getTime() - start);
}
print("ms " + best);
)");
    script.close();
    for (auto _ : state) {
        // ImageJ's batch mode still wants a display; without one it is given a virtual one.
        QStringList command{u"java"_s, u"-jar"_s, jar, u"-batch"_s, macro, picture};
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            command.prepend(u"-a"_s);
            command.prepend(u"xvfb-run"_s);
        }
        QProcess imageJ;
        imageJ.start(command.takeFirst(), command);
        if (!imageJ.waitForFinished(120000)) {
            state.SkipWithError("ImageJ did not finish within two minutes");
            return;
        }
        const QString out = QString::fromLocal8Bit(imageJ.readAllStandardOutput() + imageJ.readAllStandardError());
        const qsizetype at = out.lastIndexOf(u"ms "_s);
        bool ok = false;
        const double milliseconds = at < 0 ? 0.0 : out.mid(at + 3).section(u'\n', 0, 0).trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError(qPrintable(u"ImageJ gave no timing: "_s + out.left(300)));
            return;
        }
        state.SetIterationTime(milliseconds / 1000.0);
    }
}
BENCHMARK(phaseShare4000ImageJ)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// One picture file per kind for the whole run, so that each reader, ours and ImageJ's, opens the same bytes.
QString pictureFile(const char *format, QImage::Format pixels)
{
    static QTemporaryDir folder;
    const QString file = folder.filePath(u"specimen-%1.%2"_s.arg(int(pixels)).arg(QLatin1StringView(format)));
    if (QFile::exists(file)) {
        return file;
    }
    QImage image = grains(4000, 4000, pixels == QImage::Format_Grayscale16 ? QImage::Format_Grayscale8 : pixels);
    if (pixels == QImage::Format_Grayscale16) {
        // A camera's range within the 16 bits: 1000 to some 11 000.
        QImage deep(image.size(), QImage::Format_Grayscale16);
        for (int y = 0; y < image.height(); ++y) {
            const uchar *in = image.constScanLine(y);
            auto *out = reinterpret_cast<quint16 *>(deep.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                out[x] = quint16(1000 + in[x] * 40);
            }
        }
        image = deep;
    }
    QImageWriter writer(file, format);
    return writer.write(image) ? file : QString();
}

void openPicture(benchmark::State &state, const char *format, QImage::Format pixels)
{
    const QString file = pictureFile(format, pixels);
    if (file.isEmpty()) {
        state.SkipWithError("the picture was not written");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SpecimenFile::read(file));
    }
}
BENCHMARK_CAPTURE(openPicture, jpeg, "jpg", QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openPicture, png, "png", QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openPicture, tiff16, "tif", QImage::Format_Grayscale16)->Unit(benchmark::kMillisecond);

// The 16-bit TIFF of openPicture/tiff16 opened by ImageJ: one batch run of ImageJ opens it kImageJWarmUp + N times,
// timing each open() with System.nanoTime; the last N times are the iterations' times.
void openTiff16WithImageJ(benchmark::State &state)
{
    constexpr int kImageJWarmUp = 10;
    const QString jar = u"/usr/share/java/ij.jar"_s;
    if (!QFile::exists(jar)) {
        state.SkipWithError("ImageJ is not installed (Debian package imagej)");
        return;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("ImageJ needs an X display even in batch mode");
        return;
    }
    const QString file = pictureFile("tif", QImage::Format_Grayscale16);
    const auto opens = int(state.max_iterations);
    QTemporaryDir folder;
    const QString macro = folder.filePath(u"open.ijm"_s);
    QFile out(macro);
    if (!out.open(QIODevice::WriteOnly)) {
        state.SkipWithError("the macro was not written");
        return;
    }
    out.write(QStringLiteral("setBatchMode(true);\n"
                             "path = getArgument();\n"
                             "for (i = 0; i < %1; i++) {\n"
                             "    t0 = parseFloat(call(\"java.lang.System.nanoTime\"));\n"
                             "    open(path);\n"
                             "    t = parseFloat(call(\"java.lang.System.nanoTime\")) - t0;\n"
                             "    close();\n"
                             "    if (i >= %2) print(\"ns \" + d2s(t, 0));\n"
                             "}\n")
                  .arg(kImageJWarmUp + opens)
                  .arg(kImageJWarmUp)
                  .toUtf8());
    out.close();
    QProcess imageJ;
    imageJ.start(u"java"_s, {u"-cp"_s, jar, u"ij.ImageJ"_s, u"-batch"_s, macro, file});
    if (!imageJ.waitForFinished(300000)) {
        state.SkipWithError("ImageJ did not finish");
        return;
    }
    QList<double> seconds;
    for (const QByteArray &line : imageJ.readAllStandardOutput().split('\n')) {
        if (line.startsWith("ns ")) {
            seconds.append(line.mid(3).toDouble() / 1e9);
        }
    }
    if (seconds.size() != opens) {
        state.SkipWithError("ImageJ did not open the picture");
        return;
    }
    qsizetype i = 0;
    for (auto _ : state) {
        state.SetIterationTime(seconds[i++]);
    }
}
BENCHMARK(openTiff16WithImageJ)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same PNG through Qt's own reader, which SpecimenFile leaves for PngRows: what reading row by row costs or
// saves over the whole picture.
void openPngWithQtReader(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"specimen.png"_s);
    if (!grains(4000, 4000, QImage::Format_RGB32).save(file)) {
        state.SkipWithError("the PNG was not written");
        return;
    }
    for (auto _ : state) {
        QImage image;
        QImageReader(file).read(&image);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(openPngWithQtReader)->Unit(benchmark::kMillisecond);

// A ductile iron at 1 µm/px: some 3200 nodules (200 a mm²) of 10–40 µm, a tenth of them worms, about 10 % graphite,
// on a ground with grain noise.
QImage ductileIron(int side)
{
    QImage colour(side, side, QImage::Format_RGB32);
    colour.fill(QColor(205, 205, 205));
    QRandomGenerator random(945);
    {
        QPainter painter(&colour);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(45, 45, 45));
        const int count = side * side / 5000;
        for (int i = 0; i < count; ++i) {
            const QPointF centre(random.bounded(double(side)), random.bounded(double(side)));
            const double r = 5.0 + random.bounded(15.0);
            if (i % 10 == 0) {
                painter.setPen(QPen(QColor(45, 45, 45), r * 0.5, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(centre, centre + QPointF(r * 2.5, r));
                painter.setPen(Qt::NoPen);
            } else {
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(centre, r, r);
            }
        }
    }
    QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar *line = grey.scanLine(y);
        for (int x = 0; x < side; ++x) {
            line[x] = uchar(std::clamp(int(line[x]) + int(random.bounded(17)) - 8, 0, 255));
        }
    }
    return grey;
}

const QImage &ductileIron4000()
{
    static const QImage picture = ductileIron(4000);
    return picture;
}

void particleAnalysis4000(benchmark::State &state)
{
    const QImage &picture = ductileIron4000();
    GraphiteRating rating;
    for (auto _ : state) {
        rating = rateGraphite(analyseParticles(picture), 1.0);
        benchmark::DoNotOptimize(rating);
    }
    state.counters["particles"] = double(rating.counted + rating.edge + rating.tooSmall);
    state.counters["nodularity"] = rating.nodularityByArea;
}
BENCHMARK(particleAnalysis4000)->Unit(benchmark::kMillisecond);

// ImageJ's Analyze Particles on the same picture, as a PNG: the time its macro reports for the default
// threshold, the mask and the analysis (areas, no Feret).
void imageJAnalyzeParticles4000(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"ductile.png"_s);
    const QString macro = folder.filePath(u"particles.ijm"_s);
    QFile text(macro);
    if (!ductileIron4000().save(file) || !text.open(QIODevice::WriteOnly)) {
        state.SkipWithError("the picture or the macro was not written");
        return;
    }
    text.write("open(getArgument());\n"
               "t0 = getTime();\n"
               "setAutoThreshold(\"Default\");\n"
               "run(\"Convert to Mask\");\n"
               "run(\"Analyze Particles...\", \"size=0-Infinity clear summarize\");\n"
               "print(\"analysed in \" + (getTime() - t0) + \" ms\");\n");
    text.close();
    const QString jar = u"/usr/share/java/ij.jar"_s;
    if (!QFileInfo::exists(jar)) {
        state.SkipWithError("ImageJ is not installed (Debian package imagej)");
        return;
    }
    static const QRegularExpression reported(u"analysed in (\\d+) ms"_s);
    for (auto _ : state) {
        QProcess imagej;
        imagej.start(u"java"_s, {u"-jar"_s, jar, u"-batch"_s, macro, file});
        if (!imagej.waitForFinished(300000)) {
            imagej.kill();
            state.SkipWithError("ImageJ did not finish");
            return;
        }
        const QRegularExpressionMatch match = reported.match(QString::fromUtf8(imagej.readAllStandardOutput()));
        if (!match.hasMatch()) {
            state.SkipWithError("ImageJ reported no time (it needs a DISPLAY even in batch mode)");
            return;
        }
        state.SetIterationTime(match.captured(1).toDouble() / 1000.0);
    }
}
BENCHMARK(imageJAnalyzeParticles4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char *argv[])
{
    // Image plugins (TIFF) are found through the application; no window system is needed.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
