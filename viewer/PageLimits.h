#pragma once

#include "viewer/PageComplexity.h"

#include <QString>
#include <QtGlobal>

#include <limits>
#include <optional>

namespace tevrolan {

// The most a page may ask of an engine, as measurePage() counts it.
struct PageLimits
{
    qsizetype bytes;
    qsizetype elements;
    int depth;
    int tables;
    qsizetype floats;
    qint64 selectorWork;
    int longestSelector;
};

// The light engine lays a page out off the window's thread, but paints it,
// and lays it out again when the window is resized, on that thread, so a page
// within these limits must be on screen within a second. Measured on the
// 2-core build machine under load (thread CPU time of parse + layout + paint
// of the first screen): 20 000 <div> deep took minutes, 1 600 deep 0.4 s;
// tables in tables cost layout about 2.5 times a level (15 deep: 0.75 s for
// one word); 10 000 elements 100 deep 0.6 s; 1.5 MiB of paragraphs 1.05 s;
// text three tables deep 0.2-0.8 s. Deeper, the library also recurses past
// the stack (SIGSEGV at 30 000 unclosed <b>). bench/pages.py shows each page
// from outside. Floats cost it the square of their number (2 000 siblings:
// 2.7 s, 5 500: past 40 s; 5 500 with a line of text each 5.7 s on a quicker
// one), so 800 take a few tenths of a second. Its selector matcher tries
// every ancestor for every descendant combinator, remembering nothing: a rule
// of "p" and 4 div over 90 nested took 0.97 s for the 4.7·10⁷ comparisons
// measurePage() counts (5 div: 15 s), 4 div over 60 0.15 s for 5.9·10⁶; so
// 10⁷ take about a quarter of a second. It parses a selector by recursion, a
// level a compound: a page's text read on as a sheet, a selector of 4 000
// compounds, took it past a stack of 1 MiB; a real rule holds a handful.
inline constexpr PageLimits kLightLimits{512 * 1024, 10000, 100, 3, 800, 10'000'000, 64};

// The web engine takes pages of any nesting, but its processes held 1.0 GiB
// for 33 MiB of paragraphs and 1.6 GiB for a table of 100 000 rows. Its tree
// of processes holds 380-400 MiB for a small page and 3-4 KiB more for every
// element: 598 MiB for a table of 58 000 cells and rows (1 MiB), 403 MiB for
// 1 MiB of paragraphs (bench/pages.py). Within these limits it stays under
// 500 MiB. Tables in tables it shows up to 1 000 deep (a cell in each, 14 s
// after the start under openbox); 3 000 deep its load fails and leaves the pane
// blank, so past 1 000 the page is ours.
// Floats and style rules it matches in its own time.
inline constexpr PageLimits kWebLimits{2 * 1024 * 1024,
                                       25000,
                                       1 << 30,
                                       1000,
                                       std::numeric_limits<qsizetype>::max(),
                                       std::numeric_limits<qint64>::max(),
                                       std::numeric_limits<int>::max()};

// Which limit a page passed, by how much.
struct PassedLimit
{
    enum Kind
    {
        Bytes,
        Elements,
        Depth,
        Tables,
        Floats,
        Selectors,
        SelectorLength,
        Time // milliseconds of layout: what the measure could not foresee
    };
    Kind kind;
    qint64 value;
    qint64 limit;

    friend bool operator==(const PassedLimit &, const PassedLimit &) = default;
};

// The first limit of `limits` that `page` passes, if any.
std::optional<PassedLimit> passedLimit(const PageComplexity &page, const PageLimits &limits);

// The reason, in Russian, to follow «Страница … слишком сложна для показа:».
QString passedLimitText(const PassedLimit &passed);

} // namespace tevrolan
