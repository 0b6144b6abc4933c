#pragma once

#include "tools/micrograph/FigureSpec.h"

#include <QByteArray>
#include <QImage>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMicrograph)

namespace tevrolan {

// Renders one figure of the atlas: its texture layers, the optics (blur, uneven light, grain noise), the tint
// of the etched specimen and the scale bar; or a plate of numbered panels when the figure asks for `panels`.
// Drawing text needs a QGuiApplication.
class Micrograph final
{
public:
    static constexpr int width = 560;
    static constexpr int height = 420;
    static constexpr int maxJpegBytes = 70 * 1024;

    static QImage render(const FigureSpec &figure);
    // JPEG at quality 85, lowered in steps only if the picture would not fit in `maxBytes`; throws if it never does.
    static QByteArray encode(const QImage &image, int maxBytes = maxJpegBytes);
};

} // namespace tevrolan
