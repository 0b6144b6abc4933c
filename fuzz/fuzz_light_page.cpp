// Arbitrary bytes as a page for the light document engine, as the program
// takes it: decoded and measured first, and laid out and painted (offscreen) only within
// the light engine's limits. Whatever the bytes, the page has a size and
// painting it stays inside it; and a page within the limits is never much
// deeper than the measure said, as the parser builds it, whose depth is what
// the library recurses over.

#include "FuzzCheck.h"
#include "tests/common/GumboDepth.h"
#include "viewer/PageComplexity.h"
#include "viewer/PageEncoding.h"
#include "viewer/PageLimits.h"
#include "viewer/lite/LitePage.h"

#include <QImage>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the width, so narrow and wide layouts both get their share.
    const int width = size > 0 ? 40 + data[0] * 4 : 600;
    const QByteArray html(reinterpret_cast<const char *>(data), qsizetype(size));
    const tevrolan::PageComplexity measured = tevrolan::measurePageFile(html);
    FUZZ_CHECK(measured.bytes >= qsizetype(size) && measured.depth >= 0 && measured.tables >= 0);
    FUZZ_CHECK(measured.depth <= measured.elements && measured.floats >= 0 && measured.selectorWork >= 0);
    if (tevrolan::passedLimit(measured, tevrolan::kLightLimits)) {
        return 0; // the program shows it in the web engine, or its own page in its place
    }
    // Within the limits the stack holds the library's recursion with room to
    // spare: twice the depth limit, and <html>, <body>.
    // The text the library is given is the decoded one: a UTF-16 page's markup counts.
    FUZZ_CHECK(tevrolan::test::gumboTreeDepth(tevrolan::decodePage(html).toUtf8()) <=
               2 * tevrolan::kLightLimits.depth + 2);
    // A base inside a folder that does not exist: pictures and stylesheets are missing, as in a broken atlas.
    const QImage image =
        tevrolan::renderHtml(html, QUrl::fromLocalFile(QStringLiteral("/nonexistent/atlas/page.htm")), width);
    FUZZ_CHECK(image.isNull() || image.width() == width);
    return 0;
}
