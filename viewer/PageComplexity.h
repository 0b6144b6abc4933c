#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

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
    // Floating boxes: the light engine places each against all before it.
    qsizetype floats = 0;
    // How many element-to-ancestor comparisons the page's own style rules may
    // cost the light engine's selector matcher, which tries every ancestor for
    // every descendant combinator: the sum over the elements of C(depth,
    // combinators of the longest selector).
    qint64 selectorWork = 0;
    // The most compounds one selector of the page's style rules holds, as the
    // light engine's library splits it: it parses a selector by recursion, a
    // level a compound.
    int longestSelector = 0;
};

// `page` as bytes the engine parses. Tables count those of HTML and those of
// CSS (display: table, and a cell or row outside one, for which an anonymous
// table is made); a cell's colspan counts as that many elements, clamped as
// browsers clamp it. Style rules are read from the page's <style> elements.
// `styleSheets` are the text of the sheets the page links, read as if in a
// <style> element.
PageComplexity measurePage(QByteArrayView page, QByteArrayView styleSheets = {});

// The page as stored in a file: measured as the engines read it, decoded
// from its encoding (a UTF-16 page is no shallower than its markup), its size
// the larger of the file's and the text's.
PageComplexity measurePageFile(QByteArrayView file, QByteArrayView styleSheets = {});

// The addresses, as written, of the style sheets `page` (decoded text) names:
// in <link rel="stylesheet" href>, and in @import of its <style> elements or
// of `css`.
QList<QByteArray> styleSheetsNamed(QByteArrayView page, QByteArrayView css = {});

// The page file at `location` measured with the style sheets it names and
// those they import (a few levels, each sheet once), read as the light
// engine reads them: a rule of floats or of deep selectors in a sheet costs
// no less than in the page.
PageComplexity measurePageAt(const QUrl &location, QByteArrayView file, const QString &atlasFolder);

} // namespace tevrolan
