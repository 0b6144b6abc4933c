// tevrolan-micrographbench [--benchmark_* flags]
//
// Each zoom or pan step of a 4000 × 4000 micrograph in a micrograph view of
// 1200 × 900: the step itself and the view repainted at once, as the view
// paints while it is being moved (unsmoothed), and the smoothed repaint once
// it is still. Target: every step drawn in under 16 ms. Run offscreen:
//     QT_QPA_PLATFORM=offscreen build/bench-bin/tevrolan-micrographbench

#include "viewer/micrograph/MicrographView.h"
#include "viewer/micrograph/MicrographWindow.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using tevrolan::MicrographPicture;
using tevrolan::MicrographView;
using tevrolan::MicrographWindow;

namespace {

constexpr int kSide = 4000;

// Grains of a few tones with dark boundaries, so that the picture is not one
// flat colour that a drawing path could take a short cut through.
QImage syntheticMicrograph()
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kSide; ++x) {
            const double u = std::sin(x * 0.013 + std::sin(y * 0.007) * 3.0);
            const double v = std::sin(y * 0.011 + std::sin(x * 0.005) * 3.0);
            const int tone = std::abs(u * v) < 0.04 ? 40 : 150 + int(60 * u * v) + ((x * 7 + y * 13) & 15);
            line[x] = qRgb(tone, tone, tone - 10 > 0 ? tone - 10 : 0);
        }
    }
    return image;
}

struct Fixture
{
    Fixture()
    {
        view.resize(1200, 900);
        view.setPicture(picture);
        view.measurements()->setCalibration(0.05, {});
        view.measurements()->addLength(QLineF(100, 100, 900, 700));
        view.measurements()->addLength(QLineF(2000, 2000, 2600, 2100));
        view.show();
        QApplication::processEvents();
    }
    MicrographPicture picture{syntheticMicrograph()};
    MicrographView view;
};

// The target holds for every step, not on average: the 99th percentile and
// the slowest step are reported beside the mean. On a machine shared with
// other work the slowest one measures the scheduler as much as the drawing.
class StepTimes
{
public:
    void start() { m_started = std::chrono::steady_clock::now(); }
    void stop()
    {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - m_started;
        m_times.push_back(took.count());
    }
    void report(benchmark::State &state)
    {
        if (m_times.empty()) {
            return;
        }
        std::sort(m_times.begin(), m_times.end());
        state.counters["p99_ms"] = m_times[m_times.size() * 99 / 100];
        state.counters["slowest_ms"] = m_times.back();
    }

private:
    std::chrono::steady_clock::time_point m_started;
    std::vector<double> m_times;
};

Fixture &fixture()
{
    static Fixture shared;
    return shared;
}

// Processor time of the calling thread and of the whole process, in ms: the timed part of an opening runs on the
// main thread, the whole picture's decode beside it on a worker.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// Sets a flag when the watched widget is sent its paint event; the paint is
// done by the time the processEvents() that delivered it returns.
class FirstPaint final : public QObject
{
public:
    FirstPaint(QWidget *widget, bool *painted) : m_painted(painted) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            *m_painted = true;
        }
        return false;
    }

private:
    bool *m_painted;
};

// The fixture's picture saved once as a file of the kind the benchmark's argument names.
QString specimenFile(std::int64_t kind)
{
    static const QStringList suffixes = {u"jpg"_s, u"png"_s, u"bmp"_s, u"tif"_s};
    static QTemporaryDir folder;
    const QString file = folder.filePath(u"specimen."_s + suffixes.value(qsizetype(kind)));
    if (!QFileInfo::exists(file)) {
        fixture().picture.full().save(file);
    }
    return file;
}

// True once the top left of the picture is drawn from its own pixels, not the blank of a picture still decoding.
bool showsOwnPixels(const MicrographPicture &picture)
{
    int factor = 0;
    const QImage &first = picture.levelFor(1.0, &factor);
    return !first.isNull() && first.pixel(0, 0) != tevrolan::SpecimenFile::kNotYetDecoded;
}

// Runs the event loop until `widget` has been painted once more.
void waitForPaint(QWidget *widget)
{
    bool painted = false;
    FirstPaint watch(widget, &painted);
    while (!painted) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A step, then the view repainted as the window would: unsmoothed while it moves.
void zoomStep(benchmark::State &state)
{
    MicrographView &view = fixture().view;
    view.fitToView();
    const QPointF pointer(431, 377);
    double direction = 1.25;
    StepTimes slowest;
    for (auto _ : state) {
        slowest.start();
        const double before = view.viewport().scale();
        view.zoomAbout(pointer, direction);
        view.repaint();
        slowest.stop();
        if (view.viewport().scale() == before) {
            direction = 1.0 / direction; // reached an end of the zoom range: turn back
        }
    }
    slowest.report(state);
}
BENCHMARK(zoomStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void panStep(benchmark::State &state)
{
    MicrographView &view = fixture().view;
    view.fitToView();
    if (state.range(0) > 0) {
        view.zoomAbout(QPointF(600, 450), double(state.range(0)) / 100.0 / view.viewport().scale());
    }
    QPointF delta(37, -23);
    StepTimes slowest;
    for (auto _ : state) {
        slowest.start();
        const QPointF before = view.viewport().origin();
        view.panBy(delta);
        view.repaint();
        slowest.stop();
        if (view.viewport().origin() == before) {
            delta = -delta;
        }
    }
    slowest.report(state);
    state.SetLabel(u"scale %1"_s.arg(view.viewport().scale()).toStdString());
}
// Scale in per cent; 0: the whole picture in view (22.5 %), where panning moves nothing.
BENCHMARK(panStep)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The view once still: the same part drawn smoothed.
void settledDraw(benchmark::State &state)
{
    const MicrographPicture &picture = fixture().picture;
    tevrolan::Viewport viewport;
    viewport.setViewSize(QSize(1200, 900));
    viewport.setPictureSize(picture.size());
    if (state.range(0) > 0) {
        viewport.setScaleAbout(QPointF(600, 450), double(state.range(0)) / 100.0);
    }
    QImage target(1200, 900, QImage::Format_ARGB32_Premultiplied);
    StepTimes slowest;
    for (auto _ : state) {
        slowest.start();
        QPainter painter(&target);
        MicrographView::drawScene(painter, picture, viewport, fixture().view.overlay(), 0.05, true);
        painter.end();
        slowest.stop();
    }
    slowest.report(state);
}
BENCHMARK(settledDraw)->Arg(0)->Arg(40)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The whole picture drawn smoothed from the full copy alone, as it would be without the halved copies.
void fitFromFullCopyOnly(benchmark::State &state)
{
    const QImage &full = fixture().picture.full();
    QImage target(1200, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(150, 0, 900, 900), full, QRectF(0, 0, kSide, kSide));
    }
}
BENCHMARK(fitFromFullCopyOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What the halved copies cost when a picture is opened.
void makeCopies(benchmark::State &state)
{
    const QImage &full = fixture().picture.full();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MicrographPicture(full));
    }
}
BENCHMARK(makeCopies)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A picture file of one's own opened to the window's first paint of it, as
// the desktop's measuring entry or a drop opens it: reading the file's header
// (and a JPEG's reduced copy), the window and its first frame. Target: 300 ms.
// Beside it: first_rows_ms, when the view first paints some of the picture's
// own pixels (at once for a JPEG's reduced copy; a PNG's first rows; a BMP or
// TIFF whole), and whole_ms, when the whole picture is in.
// Before, measured on the shared 2-core machine at load averages of 1.9 to 6.7
// (openWholeToFirstPaint, the old way, in the same runs): JPEG 41 to 189 ms
// wall, 41 to 43 ms of the main thread's processor time (whole first: 258 to
// 1147 ms, 248 to 275 ms); PNG, which then had no quicker first look, 324 to
// 1426 ms wall, 317 to 417 ms (whole first: 327 to 1321 ms).
// Now, every large picture opened at once (a blank copy but for a JPEG's),
// one run at a load average of 1.9, wall / first_rows / whole (whole first,
// the old way, in the same run): JPEG 42 / 42 / 268 ms (316), PNG 19 / 37 /
// 400 ms (419), BMP 19 / 269 / 269 ms (324), TIFF 18 / 234 / 234 ms (253); the
// main thread's processor time to the first paint 16 to 40 ms.
void openToFirstPaint(benchmark::State &state)
{
    const QString file = specimenFile(state.range(0));
    double wholeSeconds = 0.0;
    double firstRowsSeconds = 0.0;
    double mainCpu = 0.0;
    double processCpu = 0.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double mainCpuStarted = threadCpuMs();
        const double processCpuStarted = processCpuMs();
        MicrographWindow *window = MicrographWindow::openFile(file, {}, nullptr);
        waitForPaint(window->view());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        mainCpu += threadCpuMs() - mainCpuStarted;
        processCpu += processCpuMs() - processCpuStarted;
        // Untimed: the picture's own pixels painted, then the whole picture decoded in the background, so that
        // the next opening does not share the processor with this one's.
        while (!showsOwnPixels(window->view()->picture())) {
            waitForPaint(window->view());
        }
        firstRowsSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        while (window->isLoading()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const std::chrono::duration<double> whole = std::chrono::steady_clock::now() - started;
        wholeSeconds += whole.count();
        delete window;
        QApplication::processEvents();
    }
    state.counters["first_rows_ms"] = benchmark::Counter(firstRowsSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["whole_ms"] = benchmark::Counter(wholeSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["main_cpu_ms"] = benchmark::Counter(mainCpu, benchmark::Counter::kAvgIterations);
    state.counters["process_cpu_ms"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
    state.SetLabel(QFileInfo(file).suffix().toStdString());
}
// 0: JPEG, as microscope cameras mostly write; 1: PNG; 2: BMP; 3: TIFF.

// The same opening with the whole picture decoded before the window is made, as every picture was opened before
// a large JPEG came to be shown from a reduced copy first: the figure openToFirstPaint is weighed against, measured
// in the same run and so under the same load.
void openWholeToFirstPaint(benchmark::State &state)
{
    const QString file = specimenFile(state.range(0));
    double mainCpu = 0.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double mainCpuStarted = threadCpuMs();
        const MicrographPicture picture(tevrolan::SpecimenFile::read(file).image);
        auto *window = new MicrographWindow({QUrl::fromLocalFile(file), {}, {}}, picture, {}, nullptr);
        window->show();
        waitForPaint(window->view());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        mainCpu += threadCpuMs() - mainCpuStarted;
        delete window;
        QApplication::processEvents();
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(mainCpu, benchmark::Counter::kAvgIterations);
    state.SetLabel(QFileInfo(file).suffix().toStdString());
}

// The part of the opening that is the file's decoding alone.
void readSpecimen(benchmark::State &state)
{
    const QString file = specimenFile(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tevrolan::SpecimenFile::read(file));
    }
}
BENCHMARK(readSpecimen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(openToFirstPaint)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(openWholeToFirstPaint)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
