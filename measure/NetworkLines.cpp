#include "measure/NetworkLines.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace tevrolan {

namespace {

// What each pixel is: of the other phase, of the counted phase (its outermost layer or the one within told apart
// below), or a free line left out.
enum Kind : uchar
{
    Other = 0,
    Phase = 1,
    Line = 2,
    Within = 3
};

// Runs `work(top, bottom)` over bands of rows on the machine's cores, a band to a thread.
template <typename Work> void inBands(int height, Work work)
{
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    const int bands = std::clamp(height / 256, 1, cores);
    if (bands == 1) {
        work(0, height);
        return;
    }
    std::vector<std::thread> threads;
    for (int band = 1; band < bands; ++band) {
        threads.emplace_back(work, height * band / bands, height * (band + 1) / bands);
    }
    work(0, height / bands);
    for (std::thread &thread : threads) {
        thread.join();
    }
}

struct Run
{
    int y;
    int left;
    int right;
    // The run's pixel edges with the other phase, its outermost pixels and those of the layer within.
    qint64 edges;
    qint64 outer;
    qint64 within;
    bool reached;
};

// A number in [0, 1) spread evenly along any row, column or diagonal (the plane's low-discrepancy sequence of
// Roberts), so that taking the pixels below a fraction takes that fraction of an outline without a pattern of its
// own along it.
double spread(int x, int y)
{
    const double v = double(x) * 0.7548776662466927 + double(y) * 0.5698402909980532;
    return v - std::floor(v);
}

} // namespace

qint64 leaveOutLinesAlongGrains(uchar *levels, int width, int height, int threshold, bool dark,
                                const std::vector<LineRun> &lines)
{
    if (lines.empty() || width <= 0 || height <= 0) {
        return 0;
    }
    const auto w = std::size_t(width);
    const std::size_t size = w * std::size_t(height);
    const std::unique_ptr<uchar[]> kindStore(new uchar[size]);
    const std::unique_ptr<uchar[]> outerStore(new uchar[size]);
    uchar *const kind = kindStore.get();
    uchar *const outer = outerStore.get();
    inBands(height, [&](int top, int bottom) {
        for (std::size_t i = std::size_t(top) * w; i < std::size_t(bottom) * w; ++i) {
            kind[i] = (levels[i] <= threshold) == dark ? Phase : Other;
        }
    });
    for (const LineRun &run : lines) {
        std::fill(kind + std::size_t(run.y) * w + std::size_t(run.left),
                  kind + std::size_t(run.y) * w + std::size_t(run.right) + 1, uchar(Line));
    }
    // The pixel edges of (x, y) with the other phase, the picture's border not among them.
    const auto otherEdges = [&](int x, int y) {
        const uchar *k = kind + std::size_t(y) * w + std::size_t(x);
        return (x > 0 && k[-1] == Other ? 1 : 0) + (x + 1 < width && k[1] == Other ? 1 : 0) +
               (y > 0 && k[-std::ptrdiff_t(w)] == Other ? 1 : 0) +
               (y + 1 < height && k[std::ptrdiff_t(w)] == Other ? 1 : 0);
    };
    std::mutex adding;
    qint64 linePixels = 0;
    qint64 lineEdges = 0;
    inBands(height, [&](int top, int bottom) {
        qint64 pixels = 0;
        qint64 edges = 0;
        for (int y = top; y < bottom; ++y) {
            const uchar *k = kind + std::size_t(y) * w;
            uchar *o = outer + std::size_t(y) * w;
            for (int x = 0; x < width; ++x) {
                o[x] = 0;
                if (k[x] == Line) {
                    ++pixels;
                    edges += otherEdges(x, y);
                } else if (k[x] == Phase && otherEdges(x, y) > 0) {
                    o[x] = 1;
                }
            }
        }
        const std::lock_guard lock(adding);
        linePixels += pixels;
        lineEdges += edges;
    });
    if (lineEdges == 0) {
        return 0;
    }
    // The layer within the outermost: only the pixel's own kind is written, its neighbours' outer marks read.
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            uchar *k = kind + std::size_t(y) * w;
            const uchar *o = outer + std::size_t(y) * w;
            for (int x = 0; x < width; ++x) {
                if (k[x] != Phase || o[x]) {
                    continue;
                }
                if ((x > 0 && o[x - 1]) || (x + 1 < width && o[x + 1]) ||
                    (y > 0 && o[std::ptrdiff_t(x) - std::ptrdiff_t(w)]) || (y + 1 < height && o[std::size_t(x) + w])) {
                    k[x] = Within;
                }
            }
        }
    });
    const auto inPhase = [](uchar k) { return k == Phase || k == Within; };
    std::vector<std::vector<Run>> runsOfRow(static_cast<std::size_t>(height));
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const uchar *k = kind + std::size_t(y) * w;
            const uchar *o = outer + std::size_t(y) * w;
            std::vector<Run> &own = runsOfRow[std::size_t(y)];
            for (int x = 0; x < width; ++x) {
                if (!inPhase(k[x])) {
                    continue;
                }
                Run run{y, x, x, 0, 0, 0, false};
                while (x < width && inPhase(k[x])) {
                    run.edges += otherEdges(x, y);
                    run.outer += o[x];
                    run.within += k[x] == Within ? 1 : 0;
                    run.right = x++;
                }
                const int from = std::max(0, run.left - 1);
                const int to = std::min(width - 1, run.right + 1);
                for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1) && !run.reached; ++ny) {
                    const uchar *n = kind + std::size_t(ny) * w;
                    run.reached = std::any_of(n + from, n + to + 1, [](uchar v) { return v == Line; });
                }
                own.push_back(run);
            }
        }
    });
    std::vector<std::size_t> firstOfRow(std::size_t(height) + 1, 0);
    for (int y = 0; y < height; ++y) {
        firstOfRow[std::size_t(y) + 1] = firstOfRow[std::size_t(y)] + runsOfRow[std::size_t(y)].size();
    }
    std::vector<Run> runs;
    runs.reserve(firstOfRow.back());
    for (const std::vector<Run> &own : runsOfRow) {
        runs.insert(runs.end(), own.begin(), own.end());
    }
    std::vector<std::size_t> parent(runs.size());
    for (std::size_t i = 0; i < parent.size(); ++i) {
        parent[i] = i;
    }
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    // Eight-connected, as the pieces the free lines were told from.
    for (int y = 0; y + 1 < height; ++y) {
        std::size_t a = firstOfRow[std::size_t(y)];
        std::size_t b = firstOfRow[std::size_t(y) + 1];
        const std::size_t aEnd = firstOfRow[std::size_t(y) + 1];
        const std::size_t bEnd = firstOfRow[std::size_t(y) + 2];
        while (a < aEnd && b < bEnd) {
            if (runs[b].left <= runs[a].right + 1 && runs[a].left <= runs[b].right + 1) {
                const std::size_t ra = root(a);
                const std::size_t rb = root(b);
                parent[std::max(ra, rb)] = std::min(ra, rb);
            }
            if (runs[a].right < runs[b].right) {
                ++a;
            } else {
                ++b;
            }
        }
    }
    struct Piece
    {
        qint64 edges = 0;
        qint64 outer = 0;
        qint64 within = 0;
        bool reached = false;
        // The shares of its outermost layer and of the one within that are taken.
        double outerTaken = 0.0;
        double withinTaken = 0.0;
    };
    // A parent is never after its child: one pass in order leaves each run naming its root.
    std::vector<Piece> pieces(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        parent[i] = parent[parent[i]];
        Piece &p = pieces[parent[i]];
        p.edges += runs[i].edges;
        p.outer += runs[i].outer;
        p.within += runs[i].within;
        p.reached = p.reached || runs[i].reached;
    }
    const double perEdge = double(linePixels) / double(lineEdges);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Piece &p = pieces[i];
        if (parent[i] != i || !p.reached || p.outer == 0) {
            continue;
        }
        const double taken = double(p.edges) * perEdge;
        p.outerTaken = std::min(1.0, taken / double(p.outer));
        p.withinTaken = p.within > 0 ? std::clamp((taken - double(p.outer)) / double(p.within), 0.0, 1.0) : 0.0;
    }
    const uchar otherSide = dark ? uchar(255) : uchar(0);
    qint64 leftOut = 0;
    inBands(height, [&](int top, int bottom) {
        qint64 own = 0;
        for (std::size_t i = firstOfRow[std::size_t(top)]; i < firstOfRow[std::size_t(bottom)]; ++i) {
            const Piece &p = pieces[parent[i]];
            if (!(p.outerTaken > 0.0)) {
                continue;
            }
            const Run &run = runs[i];
            const std::size_t row = std::size_t(run.y) * w;
            for (int x = run.left; x <= run.right; ++x) {
                const double share = outer[row + std::size_t(x)]            ? p.outerTaken
                                     : kind[row + std::size_t(x)] == Within ? p.withinTaken
                                                                            : 0.0;
                if (spread(x, run.y) < share) {
                    levels[row + std::size_t(x)] = otherSide;
                    ++own;
                }
            }
        }
        const std::lock_guard lock(adding);
        leftOut += own;
    });
    return leftOut;
}

} // namespace tevrolan
