#pragma once

#include <QByteArrayView>

namespace tevrolan {

// How much a page asks of a layout engine, as one pass over its bytes sees
// it before anything is laid out. The depth is the nesting of elements as an
// HTML parser builds it: void elements hold nothing, and an element the
// markup leaves open is closed where a parser closes it (a paragraph by the
// next block, a list item by the next item, a cell by the next cell or row),
// so that an ordinary page counts as shallow and thirty thousand unclosed
// <b> count as thirty thousand levels.
struct PageComplexity
{
    int depth = 0;
    int tables = 0; // tables in tables: each level costs the light engine's layout about 2.5 times the one above
    qsizetype elements = 0;
    qsizetype bytes = 0;
};

PageComplexity measurePage(QByteArrayView page);

} // namespace tevrolan
