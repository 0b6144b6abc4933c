/*
 * Turns a figure's specification into a finished picture and compresses a picture to a byte limit.
 * panels() resolves the settings into one or more Panel records, and render() passes each to
 * renderPanel(), where the recipes draw in turn on one Canvas, the optics act once on the combined
 * field, and the result is tinted and given its scale bar. The panel's seed goes to both the
 * canvas and the grain generator. Plates are laid out in page pixels and enlarged afterwards,
 * while the bar and tags multiply their sizes by the scale. encode() stands apart and takes a
 * ready image.
 */
#include "tools/micrograph/Micrograph.h"

#include "content/AtlasError.h"
#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/RecipeBook.h"
#include "tools/micrograph/ScaleBar.h"
#include "tools/micrograph/TextureKit.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Debug messages of this category stay off until a logging rule enables them.
Q_LOGGING_CATEGORY(lcMicrograph, "tevrolan.micrograph", QtWarningMsg)

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// The two ends of a colour ramp: toImage() maps field value 0 to `dark` and 1 to `light`, and
// mixes linearly between them.
struct Tint
{
    QLatin1StringView name;
    QColor dark;
    QColor light;
};

const Tint tints[] = {
    {"steel"_L1, QColor(30, 23, 18), QColor(250, 243, 230)},
    {"grey"_L1, QColor(18, 18, 18), QColor(246, 246, 246)},
    {"electron"_L1, QColor(22, 22, 24), QColor(238, 238, 236)},
    {"brass"_L1, QColor(62, 40, 10), QColor(252, 228, 158)},
    {"bronze"_L1, QColor(58, 34, 20), QColor(242, 214, 172)},
    {"copper"_L1, QColor(62, 26, 16), QColor(246, 204, 176)},
    {"macro"_L1, QColor(14, 14, 14), QColor(236, 233, 226)},
};

const Tint &tintNamed(const QString &name)
{
    for (const Tint &tint : tints) {
        if (tint.name == name) {
            return tint;
        }
    }
    throw AtlasError(u"Неизвестный оттенок «%1»"_s.arg(name));
}

// Keys written as `recipe.key` apply to that recipe only and win over the plain key.
Params paramsFor(const QString &recipe, const Params &all)
{
    Params own;
    const QString prefix = recipe + u'.';
    // Two passes, because the hash has no useful order: plain keys go in first, then the prefixed
    // ones overwrite them. For `pores`, `size=3` with `pores.size=5` gives `size` 5, and a key
    // such as `steel.size` is left out.
    for (auto it = all.values().constBegin(); it != all.values().constEnd(); ++it) {
        if (!it.key().contains(u'.')) {
            own.set(it.key(), it.value());
        }
    }
    for (auto it = all.values().constBegin(); it != all.values().constEnd(); ++it) {
        if (it.key().startsWith(prefix)) {
            own.set(it.key().mid(prefix.size()), it.value());
        }
    }
    return own;
}

// `side:from:to`: the recipe covers the picture on that side, fading out between the two fractions.
Field regionMask(Canvas &canvas, const QString &region)
{
    const QStringList parts = region.split(u':');
    bool ok1 = false;
    bool ok2 = false;
    // value() yields an empty string for a missing part, so reading before the size check is
    // harmless: the conversion fails and the check below throws.
    const double from = parts.value(1).toDouble(&ok1);
    const double to = parts.value(2).toDouble(&ok2);
    const QString side = parts.value(0);
    const bool horizontal = side == u"left"_s || side == u"right"_s;
    if (parts.size() != 3 || !ok1 || !ok2 || !(horizontal || side == u"top"_s || side == u"bottom"_s)) {
        throw AtlasError(u"Область «%1» не вида сторона:от:до"_s.arg(region));
    }
    const Noise jag = canvas.freshNoise();
    Field mask(canvas.width(), canvas.height());
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double extent = horizontal ? canvas.width() : canvas.height();
            // Noise shifts the position by up to about 12 dots either way, so the border wanders
            // instead of running straight.
            const double at =
                (horizontal ? x : y) + canvas.dots(12.0) * jag.fractal(x / canvas.dots(40.0), y / canvas.dots(40.0), 2);
            // With `left:0.4:0.6` on a picture 560 wide the fade runs from 224 to 336. `t` grows
            // to the right or downwards, so left and top take its complement.
            const double t = kit::smoothstep(from * extent, to * extent, at);
            mask.at(x, y) = float(side == u"left"_s || side == u"top"_s ? 1.0 - t : t);
        }
    }
    return mask;
}

// The order matters: relief first, then blur, then uneven light, and grain last, so that the blur
// does not smear the grain. The grain takes one normal number a pixel in row order, so changing
// the loops changes the picture for a given seed.
void applyOptics(Canvas &canvas, const Params &params, const QString &style, quint32 seed)
{
    Field &field = canvas.field();
    const bool electron = style == u"electron"_s;
    const bool macro = style == u"macro"_s;
    if (electron) {
        // Replica micrographs show relief, as if lit from one side, and a narrower grey range.
        Field relief = field;
        relief.blur(canvas.dots(2.0));
        const double strength = params.number(u"relief"_s, 1.2);
        // The slope over the same specimen length at any scale.
        const int step = std::max(1, int(std::lround(canvas.scale())));
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const double gx = relief.clampedAt(x + step, y) - relief.clampedAt(x - step, y);
                const double gy = relief.clampedAt(x, y + step) - relief.clampedAt(x, y - step);
                // Contrast is halved around middle grey, so 0.9 becomes 0.7, and then the slope is
                // taken off. At the default strength a rise of 0.1 towards the right darkens the
                // pixel by 1.2 * 0.07 = 0.084; a fall brightens it as much.
                field.at(x, y) = float(0.5 + 0.5 * (field.at(x, y) - 0.5) - strength * (gx * 0.7 + gy * 0.7));
            }
        }
    }
    field.blur(canvas.line(params.number(u"blur"_s, electron ? 0.0 : (macro ? 0.5 : 0.6))));
    const double vignette = params.number(u"vignette"_s, electron ? 0.06 : (macro ? 0.12 : 0.2));
    const Noise light = canvas.freshNoise();
    const double cx = canvas.width() / 2.0;
    const double cy = canvas.height() / 2.0;
    const double reach = std::hypot(cx, cy);
    Random grain(seed ^ 0x5bd1e995U);
    const double noise = params.number(u"noise"_s, electron ? 0.022 : 0.012);
    const double brightness = params.number(u"brightness_shift"_s, 0.0);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // Distance from the centre as a share of the half diagonal: 0 in the middle, 1 at the
            // top left corner. With a vignette of 0.2 that corner keeps 80% of its light, and
            // halfway out 95% remains.
            const double r = std::hypot(x - cx, y - cy) / reach;
            double v = field.at(x, y) + brightness;
            v *= 1.0 - vignette * r * r;
            v *= 1.0 + 0.035 * light.at(x / canvas.dots(260.0), y / canvas.dots(260.0));
            v += grain.normal(0.0, noise);
            field.at(x, y) = float(v);
        }
    }
    // Brightness and grain can push values outside 0 to 1, so the clamp has to follow them.
    field.clamp();
}

QImage toImage(const Field &field, const Tint &tint)
{
    QImage image(field.width(), field.height(), QImage::Format_RGB32);
    for (int y = 0; y < field.height(); ++y) {
        // RGB32 keeps each pixel as one 32-bit QRgb, which is what makes this cast valid; another
        // image format would need different code.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < field.width(); ++x) {
            // The curve leaves 0, 0.5 and 1 in place and pushes the rest away from the middle:
            // 0.75 becomes 0.765 and 0.25 becomes 0.235.
            const double v = field.at(x, y);
            // A slight S-curve, as photographic paper has.
            const double t = std::clamp(v + 0.12 * (v - 0.5) * (1.0 - std::abs(2.0 * v - 1.0)), 0.0, 1.0);
            line[x] = qRgb(int(std::lround(tint.dark.red() + (tint.light.red() - tint.dark.red()) * t)),
                           int(std::lround(tint.dark.green() + (tint.light.green() - tint.dark.green()) * t)),
                           int(std::lround(tint.dark.blue() + (tint.light.blue() - tint.dark.blue()) * t)));
        }
    }
    return image;
}

// The size is set in pixels, not points, so that text keeps its proportion to the boxes whatever
// the screen resolution.
QFont labelFont(int pixelSize)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// The bar and its box are the page's, drawn `scale` times larger on the original, so the bar spans the same length.
void drawScaleBar(QImage &image, double magnification, int scale)
{
    const ScaleBar bar = ScaleBar::forMagnification(magnification);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = labelFont(12 * scale);
    painter.setFont(font);
    const QString label = bar.label();
    const int barPixels = bar.pixels() * scale;
    const int textWidth = QFontMetrics(font).horizontalAdvance(label);
    // The box fits the wider of bar and label; the bar is then centred in it, since its own length
    // carries the measurement and cannot be stretched.
    const int boxWidth = std::max(barPixels, textWidth) + 12 * scale;
    const int boxHeight = 28 * scale;
    const QRect box(image.width() - boxWidth - 8 * scale, image.height() - boxHeight - 8 * scale, boxWidth, boxHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 205));
    painter.drawRoundedRect(box, 3 * scale, 3 * scale);
    painter.setBrush(Qt::black);
    const int barLeft = box.left() + (boxWidth - barPixels) / 2;
    painter.drawRect(QRect(barLeft, box.top() + boxHeight - 9 * scale, barPixels, 4 * scale));
    painter.setPen(Qt::black);
    painter.drawText(QRect(box.left(), box.top() + scale, boxWidth, 16 * scale), Qt::AlignCenter, label);
}

// The tag in a panel's corner: its number, or what it stands for.
void drawTag(QPainter &painter, QPoint at, const QString &label, int scale)
{
    const QFont font = labelFont(13 * scale);
    painter.setFont(font);
    const int width = std::max(22 * scale, QFontMetrics(font).horizontalAdvance(label) + 10 * scale);
    const QRect tag(at.x() + 5 * scale, at.y() + 5 * scale, width, 20 * scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRoundedRect(tag, 3 * scale, 3 * scale);
    painter.setPen(Qt::black);
    painter.drawText(tag, Qt::AlignCenter, label);
}

// The panel's rectangle is already enlarged, so the canvas takes its size as it is and gets the
// scale separately. Only the size is used here; render() places the image.
QImage renderPanel(const Micrograph::Panel &panel, int scale, Micrograph::Facts *facts)
{
    const QStringList &recipes = panel.recipes;
    const Params &params = panel.params;
    const double magnification = panel.magnification;
    const quint32 seed = panel.seed;
    Canvas canvas(panel.rect.width(), panel.rect.height(), magnification, seed, scale);
    for (const QString &recipe : recipes) {
        const Params own = paramsFor(recipe, params);
        const QString region = own.text(u"region"_s);
        if (region.isEmpty()) {
            RecipeBook::run(recipe, canvas, own);
            continue;
        }
        // The recipe draws over the whole canvas, so the field is saved first and the new drawing
        // is then blended over it through the mask. Outside the region the earlier layers come
        // back unchanged.
        const Field before = canvas.field();
        const Field mask = regionMask(canvas, region);
        RecipeBook::run(recipe, canvas, own);
        Field after = before;
        after.blend(canvas.field(), mask);
        canvas.field() = after;
    }
    // Style and tint are read from the panel's own settings, not from a recipe's, because they
    // apply to all layers together. A key such as `pores.style` has no effect here.
    const QString style = params.text(u"style"_s, u"optical"_s);
    applyOptics(canvas, params, style, seed);
    const QString defaultTint =
        style == u"electron"_s ? u"electron"_s : (style == u"macro"_s ? u"macro"_s : u"steel"_s);
    QImage image = toImage(canvas.field(), tintNamed(params.text(u"tint"_s, defaultTint)));
    drawScaleBar(image, magnification, scale);
    if (facts) {
        *facts = canvas.facts();
    }
    return image;
}

// Resolves the `vary.` keys for one panel. With four panels, `vary.mag=200|500` gives `mag` 200,
// 500, 500, 500: a list that is too short repeats its last value. Only the first five characters
// are cut, so `vary.pores.size` becomes `pores.size` and still reaches that recipe alone.
Params panelParams(const Params &params, int index)
{
    Params own;
    for (auto it = params.values().constBegin(); it != params.values().constEnd(); ++it) {
        if (it.key().startsWith(u"vary."_s)) {
            const QStringList values = it.value().split(u'|');
            own.set(it.key().mid(5), values.value(std::min<qsizetype>(index, values.size() - 1)));
        } else if (!own.has(it.key())) {
            own.set(it.key(), it.value());
        }
    }
    // A varied value must win over the plain one whatever order the hash gives.
    for (auto it = params.values().constBegin(); it != params.values().constEnd(); ++it) {
        if (it.key().startsWith(u"vary."_s)) {
            const QStringList values = it.value().split(u'|');
            own.set(it.key().mid(5), values.value(std::min<qsizetype>(index, values.size() - 1)));
        }
    }
    return own;
}

} // namespace

// Rectangles come out in enlarged pixels. A figure without panels gives one entry covering the
// whole picture with an empty label, which is how render() recognises it.
QList<Micrograph::Panel> Micrograph::panels(const FigureSpec &figure, int scale)
{
    const int panelCount = int(figure.params.number(u"panels"_s, 0.0));
    if (panelCount <= 0) {
        return {{QRect(0, 0, width * scale, height * scale), figure.recipes, figure.magnification, figure.seed,
                 figure.params, QString()}};
    }
    // A plate of numbered panels, as standards and series are printed. Laid out on the page's pixels and then
    // enlarged, so that the original's panels hold the same specimen as the page's.
    const int columns = panelCount <= 3 ? panelCount : (panelCount == 4 ? 2 : 3);
    // Rounds up, so seven panels in three columns take three rows.
    const int rows = (panelCount + columns - 1) / columns;
    constexpr int margin = 6;
    constexpr int gap = 6;
    const int cellWidth = (width - 2 * margin - (columns - 1) * gap) / columns;
    const int cellHeight = (height - 2 * margin - (rows - 1) * gap) / rows;
    QList<Panel> list;
    for (int i = 0; i < panelCount; ++i) {
        const int row = i / columns;
        const int inRow = std::min(columns, panelCount - row * columns);
        // Centres a row that is not full. Five panels have cells 178 wide, so the two in the
        // second row start at (560 - 356 - 6) / 2 = 99, while a full row starts at 7.
        const int rowLeft = (width - inRow * cellWidth - (inRow - 1) * gap) / 2;
        const QPoint at(rowLeft + (i % columns) * (cellWidth + gap), margin + row * (cellHeight + gap));
        Panel panel;
        panel.rect = QRect(at * scale, QSize(cellWidth, cellHeight) * scale);
        panel.params = panelParams(figure.params, i);
        panel.recipes = panel.params.has(u"recipe"_s) ? panel.params.text(u"recipe"_s).split(u',') : figure.recipes;
        // The table parser checks only the recipe column, so names given through `recipe` or
        // `vary.recipe` are first checked here. An empty name between commas fails too.
        for (const QString &recipe : std::as_const(panel.recipes)) {
            if (!RecipeBook::contains(recipe)) {
                throw AtlasError(u"Фигура %1: неизвестный рецепт «%2»"_s.arg(figure.number).arg(recipe));
            }
        }
        panel.magnification = panel.params.number(u"mag"_s, figure.magnification);
        // Each panel gets its own seed so that equal recipes do not repeat the same picture. Panel
        // 0 keeps the figure's seed, and the unsigned sum may wrap harmlessly.
        panel.seed = figure.seed + 7919U * quint32(i);
        // The table has no spaces inside a value: "G_4" is drawn «G 4».
        panel.label = panel.params.text(u"label"_s, QString::number(i + 1)).replace(u'_', u' ');
        list.append(panel);
    }
    return list;
}

QImage Micrograph::render(const FigureSpec &figure, int scale, QList<Facts> *facts)
{
    qCDebug(lcMicrograph) << "rendering figure" << figure.number << figure.recipes << "at scale" << scale;
    const QList<Panel> list = panels(figure, scale);
    if (facts) {
        facts->clear();
    }
    // A figure with `panels=1` has the default label 1, so it still goes onto a plate with a
    // margin and a tag.
    if (list.size() == 1 && list.constFirst().label.isEmpty()) {
        Facts own;
        QImage image = renderPanel(list.constFirst(), scale, &own);
        if (facts) {
            facts->append(own);
        }
        return image;
    }
    QImage plate(width * scale, height * scale, QImage::Format_RGB32);
    plate.fill(QColor(244, 242, 236));
    QPainter painter(&plate);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Panel &panel : list) {
        Facts own;
        painter.drawImage(panel.rect.topLeft(), renderPanel(panel, scale, &own));
        // The tag goes on after the panel's image, which would otherwise cover it.
        drawTag(painter, panel.rect.topLeft(), panel.label, scale);
        if (facts) {
            facts->append(own);
        }
    }
    return plate;
}

// Tries falling qualities and returns the first result that fits, so the best of the steps tried.
// From 85 that is at most seven attempts: 85, 80 and so on down to 55. A start below 55 makes no
// attempt and throws.
QByteArray Micrograph::encode(const QImage &image, int maxBytes, int startQuality)
{
    for (int quality = startQuality; quality >= 55; quality -= 5) {
        // A new array for each attempt keeps bytes of a larger, rejected one out of the result.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(image)) {
            throw AtlasError(u"Не удалось сжать картинку в JPEG: %1"_s.arg(writer.errorString()));
        }
        if (bytes.size() <= maxBytes) {
            if (quality < startQuality) {
                qCDebug(lcMicrograph) << "quality lowered to" << quality << "to fit" << maxBytes << "bytes";
            }
            return bytes;
        }
    }
    throw AtlasError(u"Картинка не укладывается в %1 байт даже при низком качестве"_s.arg(maxBytes));
}

} // namespace tevrolan
