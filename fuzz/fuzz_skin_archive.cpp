// A packed skin (.asz) as anyone could make it: whatever the archive holds,
// reading stays within its caps, and what survives is consistent: every
// picture the skin keeps names a loaded image of bounded size.

#include "FuzzCheck.h"
#include "app/skin/SkinReader.h"
#include "app/skin/SkinStyleSheet.h"

#include <cstddef>
#include <cstdint>

using namespace tevrolan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView archive(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<Skin> skin = SkinReader::readPacked(archive, &error);
    if (!skin) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(skin->warnings.size() <= SkinReader::maxWarnings);
    for (auto image = skin->images.cbegin(); image != skin->images.cend(); ++image) {
        FUZZ_CHECK(SkinReader::cleanRelativePath(image.key()) == image.key());
        FUZZ_CHECK(!image.value().isNull());
        FUZZ_CHECK(image.value().width() <= SkinReader::maxImageSide);
        FUZZ_CHECK(image.value().height() <= SkinReader::maxImageSide);
    }
    for (const Skin::Entries &entries : skin->sections) {
        for (const auto &[key, value] : entries) {
            if (SkinReader::isImageKey(key)) {
                FUZZ_CHECK(skin->images.contains(value));
            }
        }
    }
    const SkinStyleSheet sheet(*skin);
    for (const QImage &texture : sheet.textures()) {
        FUZZ_CHECK(!texture.isNull());
    }
    return 0;
}
