// Options.dat as a skin author could write it: the parser keeps only known
// sections and well-formed keys, and the style sheet made from them never lets
// a value open or close a rule of its own.

#include "FuzzCheck.h"
#include "app/skin/SkinReader.h"
#include "app/skin/SkinStyleSheet.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using namespace tevrolan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const Skin skin = SkinReader::parseOptions(text);
    static const QRegularExpression keyPattern(QStringLiteral("^[a-z][a-z0-9_.:-]*$"));
    FUZZ_CHECK(skin.warnings.size() <= SkinReader::maxWarnings);
    for (auto section = skin.sections.cbegin(); section != skin.sections.cend(); ++section) {
        FUZZ_CHECK(SkinReader::knownSections().contains(section.key()));
        for (const auto &[key, value] : section.value()) {
            FUZZ_CHECK(keyPattern.match(key).hasMatch());
            FUZZ_CHECK(value == value.trimmed());
        }
    }
    FUZZ_CHECK(skin.images.isEmpty());

    const SkinStyleSheet sheet(skin);
    // Every rule is "selector {" ... "}" written by the generator: braces
    // alternate strictly, and each opens right after a section selector.
    const QString &css = sheet.text();
    int depth = 0;
    for (qsizetype i = 0; i < css.size(); ++i) {
        if (css.at(i) == u'{') {
            FUZZ_CHECK(depth == 0);
            ++depth;
        } else if (css.at(i) == u'}') {
            FUZZ_CHECK(depth == 1);
            --depth;
        }
    }
    FUZZ_CHECK(depth == 0);
    // Between the braces, one declaration a line, each ending where its line does.
    static const QRegularExpression declaration(QStringLiteral("^    [a-z-]+: [^;{}]+;$"));
    for (const QString &line : css.split(u'\n')) {
        if (line.endsWith(u'{')) {
            FUZZ_CHECK(line.contains(QStringLiteral("[skinSection=\"")));
        } else if (!line.isEmpty() && line != u'}') {
            FUZZ_CHECK(declaration.match(line).hasMatch());
        }
        FUZZ_CHECK(!line.contains(QStringLiteral("url(")));
    }
    FUZZ_CHECK(sheet.textures().isEmpty());
    return 0;
}
