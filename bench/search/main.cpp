// tevrolan-searchbench <atlas folder>... [--benchmark_* flags]
//
// Keystroke to updated result list: every keystroke of a typing script is the
// search box's new text and its change handler on the list query of an atlas
// (the filter, the model reset) followed by everything the event loop then
// does until it is idle again (the box's and the result list's layout,
// update and paint), the list set up, styled and skinned as the main window
// sets it up. Reported per atlas as the median, the 99th and 99.9th
// percentiles, the slowest keystroke of the script by its median over the
// passes (with its 90th percentile) and the slowest single keystroke.

#include "app/skin/SkinManager.h"
#include "content/AtlasDatabase.h"
#include "content/ListQuery.h"
#include "viewer/ProgramStyle.h"
#include "viewer/ResultList.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Everything the last change set going: a refilled list lays itself out on
// a timer and is painted from a request posted meanwhile, so one round of
// the event loop is not the whole of a keystroke.
void untilIdle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
    }
}

// A long list is still being read when open() returns; it is shown from the event loop.
void openAndWait(tevrolan::ListQuery &list, const tevrolan::AtlasDatabase &database)
{
    list.open(database, u"select * from main"_s);
    while (list.isOpening()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Words a student types, letter by letter, then erases letter by letter; the
// empty text turns the filter off as the search box does. Single common
// letters keep almost every record in the list, the worst case for the view.
QStringList typingScript()
{
    const QStringList words{u"феррит"_s, u"перлит"_s, u"ЦЕМЕНТИТ"_s, u"х500"_s, u"ёлка"_s,
                            u"о"_s,      u"е"_s,      u"сталь 45"_s, u"zz"_s};
    QStringList script;
    for (const QString &word : words) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            script.append(word.left(n));
        }
        for (qsizetype n = word.size() - 1; n >= 0; --n) {
            script.append(word.left(n));
        }
    }
    return script;
}

// The typing script is typed this many times, each time after a pause.
constexpr int kPasses = 30;

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * share))];
}

void keystrokes(benchmark::State &state, const QString &folder)
{
    const tevrolan::AtlasDatabase database(folder);
    tevrolan::ListQuery list;
    openAndWait(list, database);
    // The atlas's skin, as the main window puts it on.
    tevrolan::SkinManager skin;
    skin.setSkinDirectory(folder + u"skins/"_s);
    skin.setSkinName(u"nextalpha"_s);
    skin.setActive(true);
    if (!skin.isActive()) {
        std::fputs("the atlas's skin could not be put on\n", stderr);
    }
    // The result list as the main window sets it up, at its size there,
    // under the search box, which holds the keyboard focus while one types:
    // a list with the focus would draw its current cell with a focus frame.
    QWidget window;
    auto *searchBox = new QLineEdit(&window);
    auto *view = new QTableView(&window);
    tevrolan::setUpResultList(view, &list);
    view->setFixedSize(358, 545);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(searchBox);
    layout->addWidget(view);
    QObject::connect(searchBox, &QLineEdit::textChanged, &list, [&list](const QString &text) {
        if (text.isEmpty()) {
            list.setFilterOff();
        } else {
            list.setFilter(text);
        }
    });
    window.show();
    searchBox->setFocus();
    // The search index is folded on a thread of its own after the list is
    // opened; what is timed here is a keystroke once it is there.
    searchBox->setText(u"x"_s);
    searchBox->clear();
    untilIdle();
    if (QApplication::focusWidget() != searchBox) {
        std::fputs("the search box did not take the keyboard focus\n", stderr);
    }

    const QStringList script = typingScript();
    // Every keystroke of the script, each time it was typed.
    std::vector<std::vector<double>> byKeystroke(script.size());
    std::vector<double> times;
    qsizetype next = 0;
    for (auto _ : state) {
        if (next == 0) {
            // A pause before each pass, as a student pauses between words:
            // whatever the program does while it is idle it has done by
            // then, and the machine has had the processor's caches for
            // other work. Not timed.
            const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (std::chrono::steady_clock::now() < pause) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            }
        }
        const QString &text = script.at(next);
        const auto start = std::chrono::steady_clock::now();
        searchBox->setText(text);
        untilIdle();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e3);
        byKeystroke[std::size_t(next)].push_back(seconds * 1e3);
        next = (next + 1) % script.size();
    }
    // The slowest keystroke of the script, by its median over the passes: a
    // single slow sample is as often the machine's doing as the program's,
    // so the slowest single one is quoted beside it.
    std::size_t slowest = 0;
    std::vector<double> medians;
    for (std::size_t i = 0; i < byKeystroke.size(); ++i) {
        medians.push_back(byKeystroke[i].empty() ? 0 : percentile(byKeystroke[i], 0.5));
        if (medians[i] > medians[slowest]) {
            slowest = i;
        }
    }
    const QString typed = script.at(qsizetype(slowest));
    state.SetLabel((slowest == 0 ? u"\"%1\" after the pause"_s.arg(typed)
                                 : u"\"%1\" after \"%2\""_s.arg(typed, script.at(qsizetype(slowest) - 1)))
                       .toStdString());
    state.counters["records"] = list.recordCount();
    state.counters["passes"] = kPasses;
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["p999_ms"] = percentile(times, 0.999);
    state.counters["worst_ms"] = medians[slowest];
    state.counters["worst_p90_ms"] = percentile(byKeystroke[slowest], 0.9);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
}

// What opening the list costs at start-up: the query's rows, read on a thread
// of their own when there are many, then the search index over them, folded
// on another (both waited for here).
void openList(benchmark::State &state, const QString &folder)
{
    const tevrolan::AtlasDatabase database(folder);
    tevrolan::ListQuery list;
    for (auto _ : state) {
        openAndWait(list, database);
        list.setFilter(u"x"_s);
        list.setFilterOff();
    }
    state.counters["records"] = list.recordCount();
}

void fetchRows(benchmark::State &state, const QString &folder)
{
    const tevrolan::AtlasDatabase database(folder);
    std::size_t count = 0;
    for (auto _ : state) {
        count = database.fetchList(u"select * from main"_s).records.size();
    }
    state.counters["records"] = double(count);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    // The program's own style, as the program sets it.
    QApplication::setStyle(new tevrolan::ProgramStyle);
    if (argc < 2) {
        std::fputs("usage: tevrolan-searchbench <atlas folder>... [--benchmark_* flags]\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        QString folder = QString::fromLocal8Bit(argv[i]);
        if (!folder.endsWith(u'/')) {
            folder += u'/';
        }
        benchmark::RegisterBenchmark(("keystroke/" + QString::fromLocal8Bit(argv[i]).toStdString()).c_str(),
                                     [folder](benchmark::State &state) { keystrokes(state, folder); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kPasses * typingScript().size());
        benchmark::RegisterBenchmark(("open/" + QString::fromLocal8Bit(argv[i]).toStdString()).c_str(),
                                     [folder](benchmark::State &state) { openList(state, folder); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fetch/" + QString::fromLocal8Bit(argv[i]).toStdString()).c_str(),
                                     [folder](benchmark::State &state) { fetchRows(state, folder); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
