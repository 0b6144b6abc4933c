#pragma once

#include <litehtml.h>

#include <memory>

namespace tevrolan {

// The element litehtml makes for `tag`, taught the presentational attributes
// of HTML 4 that the library leaves out (a cell's height, a table's
// cellpadding and alignment, the body's colours, a picture's alignment and
// spacing, <br clear>), and a browser's line heights: rounded, and made
// room for by <sub> and <sup>; nullptr for a tag that holds no text
// (<style>, <script>...), which the library makes its own way.
std::shared_ptr<litehtml::element> createPageElement(const char *tag, const std::shared_ptr<litehtml::document> &doc);

// Moves the text of <sub> and <sup> (vertical-align: sub and super) off the
// line's baseline by as much as a browser moves it; the library leaves it
// there. Called after each layout of the page below `root`.
void alignBaselines(const litehtml::element::ptr &root);

} // namespace tevrolan
