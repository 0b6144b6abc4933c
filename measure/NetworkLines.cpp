#include "measure/NetworkLines.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace tevrolan {

namespace {

// What each pixel is: of the other phase, of the counted phase, or a free line left out. A pixel of the phase is
// further in its outermost layer (1: it has an edge with the other phase), the one within (2), or deeper (3).
enum Kind : uchar
{
    Other = 0,
    Phase = 1,
    Line = 2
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
    // The run's pixel edges with the other phase, its outermost pixels and those of the layer within; < 0: a line
    // reaches it.
    int edges;
    int outer;
    int within;
};

// A number in [0, 1) spread evenly along any row, column or diagonal (the plane's low-discrepancy sequence of
// Roberts), so that taking the pixels below a fraction takes that fraction of an outline without a pattern of its
// own along it.
float spread(int x, int y)
{
    const double v = double(x) * 0.7548776662466927 + double(y) * 0.5698402909980532;
    return float(v - std::floor(v));
}

} // namespace

qint64 leaveOutLinesAlongGrains(uchar *levels, int width, int height, int threshold, bool dark,
                                const std::vector<std::vector<LineRun>> &lines)
{
    if (width <= 0 || height <= 0 || std::size_t(height) != lines.size() ||
        std::all_of(lines.begin(), lines.end(), [](const std::vector<LineRun> &row) { return row.empty(); })) {
        return 0;
    }
    const auto w = std::size_t(width);
    // Each band makes its own rows of what the pixels are, with the two rows beyond it each way that the layers
    // need, rather than planes of the whole picture passed over one after another; only the layer each pixel of
    // the phase is in is kept for the whole picture, each band writing its own rows (phaseShare4000: 106 → 96 ms).
    const std::unique_ptr<uchar[]> layerStore(new uchar[w * std::size_t(height)]);
    uchar *const layer = layerStore.get();
    std::mutex adding;
    qint64 linePixels = 0;
    qint64 lineEdges = 0;
    std::vector<std::vector<Run>> runsOfRow(static_cast<std::size_t>(height));
    inBands(height, [&](int top, int bottom) {
        const int kindFirst = std::max(0, top - 2);
        const int kindLast = std::min(height, bottom + 2);
        const int outerFirst = std::max(0, top - 1);
        const int outerLast = std::min(height, bottom + 1);
        std::vector<uchar> kinds(std::size_t(kindLast - kindFirst) * w);
        std::vector<uchar> outers(std::size_t(outerLast - outerFirst) * w);
        const auto kindAt = [&](int y) { return kinds.data() + std::size_t(y - kindFirst) * w; };
        const auto outerAt = [&](int y) { return outers.data() + std::size_t(y - outerFirst) * w; };
        for (int y = kindFirst; y < kindLast; ++y) {
            const uchar *__restrict grey = levels + std::size_t(y) * w;
            uchar *__restrict k = kindAt(y);
            for (std::size_t x = 0; x < w; ++x) {
                k[x] = (grey[x] <= threshold) == dark ? Phase : Other;
            }
            for (const LineRun &run : lines[std::size_t(y)]) {
                std::fill(k + run.left, k + run.right + 1, uchar(Line));
            }
        }
        // For a pixel of the phase, its pixel edges with the other phase (its outermost layer where > 0), a row at
        // a time, without a branch per neighbour; the picture's border is no edge.
        const std::vector<uchar> beyondKind(w, uchar(Phase));
        qint64 pixels = 0;
        qint64 edges = 0;
        for (int y = outerFirst; y < outerLast; ++y) {
            const uchar *__restrict k = kindAt(y);
            const uchar *__restrict up = y > 0 ? k - w : beyondKind.data();
            const uchar *__restrict down = y + 1 < height ? k + w : beyondKind.data();
            uchar *__restrict o = outerAt(y);
            const bool own = y >= top && y < bottom;
            const auto at = [&](int x, int n) {
                o[x] = k[x] == Phase ? uchar(n) : uchar(0);
                if (own) {
                    pixels += k[x] == Line;
                    edges += k[x] == Line ? n : 0;
                }
            };
            at(0, (up[0] == Other) + (down[0] == Other) + (width > 1 && k[1] == Other));
            for (int x = 1; x + 1 < width; ++x) {
                at(x, (up[x] == Other) + (down[x] == Other) + (k[x - 1] == Other) + (k[x + 1] == Other));
            }
            if (width > 1) {
                at(width - 1, (up[width - 1] == Other) + (down[width - 1] == Other) + (k[width - 2] == Other));
            }
        }
        // The layer within the outermost, and the runs of the phase with what they hold of each.
        const std::vector<uchar> beyondOuter(w, uchar(0));
        for (int y = top; y < bottom; ++y) {
            const uchar *__restrict k = kindAt(y);
            const uchar *__restrict o = outerAt(y);
            const uchar *__restrict up = y > 0 ? o - w : beyondOuter.data();
            const uchar *__restrict down = y + 1 < height ? o + w : beyondOuter.data();
            uchar *__restrict l = layer + std::size_t(y) * w;
            for (int x = 0; x < width; ++x) {
                const bool beside = up[x] || down[x] || (x > 0 && o[x - 1]) || (x + 1 < width && o[x + 1]);
                l[x] = k[x] != Phase ? 0 : o[x] ? 1 : beside ? 2 : 3;
            }
            std::vector<Run> &ownRuns = runsOfRow[std::size_t(y)];
            for (int x = 0; x < width; ++x) {
                if (!l[x]) {
                    continue;
                }
                Run run{y, x, x, 0, 0, 0};
                while (x < width && l[x]) {
                    run.edges += o[x];
                    run.outer += l[x] == 1 ? 1 : 0;
                    run.within += l[x] == 2 ? 1 : 0;
                    run.right = x++;
                }
                const int from = std::max(0, run.left - 1);
                const int to = std::min(width - 1, run.right + 1);
                bool reached = false;
                for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1) && !reached; ++ny) {
                    const uchar *n = kindAt(ny);
                    reached = std::any_of(n + from, n + to + 1, [](uchar v) { return v == Line; });
                }
                if (reached) {
                    run.edges = -1 - run.edges;
                }
                ownRuns.push_back(run);
            }
        }
        const std::lock_guard lock(adding);
        linePixels += pixels;
        lineEdges += edges;
    });
    if (lineEdges == 0) {
        return 0;
    }
    std::vector<std::size_t> firstOfRow(std::size_t(height) + 1, 0);
    for (int y = 0; y < height; ++y) {
        firstOfRow[std::size_t(y) + 1] = firstOfRow[std::size_t(y)] + runsOfRow[std::size_t(y)].size();
    }
    // Copied and joined band by band side by side, then across the bands' edges, as the free lines' pieces are
    // (on one core the copying and joining of a 4000 × 4000 network's 650 000 runs took 32 ms).
    const std::size_t runCount = firstOfRow.back();
    const std::unique_ptr<Run[]> runs(new Run[runCount]);
    const std::unique_ptr<std::size_t[]> parent(new std::size_t[runCount]);
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::vector<Run> &own = runsOfRow[std::size_t(y)];
            std::copy(own.begin(), own.end(), runs.get() + firstOfRow[std::size_t(y)]);
            for (std::size_t i = firstOfRow[std::size_t(y)]; i < firstOfRow[std::size_t(y) + 1]; ++i) {
                parent[i] = i;
            }
        }
    });
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    // Eight-connected, as the pieces the free lines were told from.
    const auto join = [&](int y) {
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
    };
    std::vector<int> edges;
    inBands(height, [&](int top, int bottom) {
        for (int y = top; y + 1 < bottom; ++y) {
            join(y);
        }
        const std::lock_guard lock(adding);
        edges.push_back(bottom);
    });
    for (const int edge : edges) {
        if (edge < height) {
            join(edge - 1);
        }
    }
    struct Piece
    {
        qint64 edges = 0;
        qint64 outer = 0;
        qint64 within = 0;
        bool reached = false;
        // The shares of its outermost layer and of the one within that are taken.
        float outerTaken = 0.0f;
        float withinTaken = 0.0f;
    };
    // A parent is never after its child: one pass in order leaves each run naming its root, and the roots are
    // numbered as they come, so that the pieces are a table of their own.
    const std::unique_ptr<int[]> piece(new int[runCount]);
    int pieceCount = 0;
    for (std::size_t i = 0; i < runCount; ++i) {
        parent[i] = parent[parent[i]];
        piece[i] = parent[i] == i ? pieceCount++ : piece[parent[i]];
    }
    std::vector<Piece> pieces(static_cast<std::size_t>(pieceCount));
    for (std::size_t i = 0; i < runCount; ++i) {
        Piece &p = pieces[std::size_t(piece[i])];
        const Run &run = runs[i];
        p.reached = p.reached || run.edges < 0;
        p.edges += run.edges < 0 ? -1 - run.edges : run.edges;
        p.outer += run.outer;
        p.within += run.within;
    }
    const double perEdge = double(linePixels) / double(lineEdges);
    for (Piece &p : pieces) {
        if (!p.reached || p.outer == 0) {
            continue;
        }
        const double taken = double(p.edges) * perEdge;
        p.outerTaken = float(std::min(1.0, taken / double(p.outer)));
        p.withinTaken = p.within > 0 ? float(std::clamp((taken - double(p.outer)) / double(p.within), 0.0, 1.0)) : 0.0f;
    }
    const uchar otherSide = dark ? uchar(255) : uchar(0);
    qint64 leftOut = 0;
    inBands(height, [&](int top, int bottom) {
        qint64 own = 0;
        for (std::size_t i = firstOfRow[std::size_t(top)]; i < firstOfRow[std::size_t(bottom)]; ++i) {
            const Piece &p = pieces[std::size_t(piece[i])];
            if (!(p.outerTaken > 0.0)) {
                continue;
            }
            const Run &run = runs[i];
            const std::size_t row = std::size_t(run.y) * w;
            for (int x = run.left; x <= run.right; ++x) {
                const uchar l = layer[row + std::size_t(x)];
                const float share = l == 1 ? p.outerTaken : l == 2 ? p.withinTaken : 0.0f;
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
