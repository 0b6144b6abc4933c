#include "viewer/micrograph/DecodedPicture.h"

#include "content/AtlasError.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QThreadPool>

namespace tevrolan {

DecodedPicture DecodedPicture::decode(const QString &file)
{
    try {
        const SpecimenFile specimen = SpecimenFile::read(file);
        return {MicrographPicture(specimen.image), specimen.micrometresPerPixel, {}};
    } catch (const AtlasError &error) {
        return {{}, std::nullopt, error.message()};
    }
}

QThreadPool *DecodedPicture::threadPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return &pool;
}

} // namespace tevrolan
