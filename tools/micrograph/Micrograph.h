#pragma once

#include "tools/micrograph/FigureSpec.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QRect>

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
    // The full-resolution original beside each page picture: this many times the page's pixels to a micrometre.
    static constexpr int originalScale = 4;
    // 65 originals in well under the atlas's 60 MB.
    static constexpr int maxOriginalJpegBytes = 700 * 1024;
    static constexpr int originalJpegQuality = 80;

    // One panel of a plate, or the whole picture of a figure without panels, at a scale.
    struct Panel
    {
        QRect rect;
        QStringList recipes;
        double magnification = 0.0;
        quint32 seed = 0;
        Params params;
        // What the panel stands for, drawn in its corner: «G 4», «П70»; its number when the table names none.
        QString label;
    };
    // What the recipes recorded they drew (Canvas::record), one map a panel.
    using Facts = QHash<QString, double>;

    static QList<Panel> panels(const FigureSpec &figure, int scale = 1);
    // `scale` 1 draws the page's picture, `originalScale` its original: the same specimen, finer.
    static QImage render(const FigureSpec &figure, int scale = 1, QList<Facts> *facts = nullptr);
    // JPEG at `quality`, lowered in steps only if the picture would not fit in `maxBytes`; throws if it never does.
    static QByteArray encode(const QImage &image, int maxBytes = maxJpegBytes, int quality = 85);
};

} // namespace tevrolan
