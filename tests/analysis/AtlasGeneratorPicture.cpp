#include "AtlasGeneratorPicture.h"
#include "CellCrossings.h"

#include "measure/CountingRegion.h"
#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/ScaleBar.h"
#include "tools/micrograph/TextureKit.h"
#include "tools/micrograph/Voronoi.h"

#include <algorithm>
#include <cmath>

namespace tevrolan {

namespace {

// What the generator's optics do to every figure: a slight blur and photographic grain.
QImage photographed(Field &field, Random &random, double noise)
{
    field.blur(0.6);
    QImage image(field.width(), field.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < field.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < field.width(); ++x) {
            const double v = std::clamp(field.at(x, y) + random.normal(0.0, noise), 0.0, 1.0);
            line[x] = uchar(std::lround(v * 255.0));
        }
    }
    return image;
}

double magnificationFor(double micrometresPerPixel)
{
    return ScaleBar::micrometresPerPixel(1.0) / micrometresPerPixel;
}

} // namespace

AtlasGeneratorPicture::AtlasGeneratorPicture() = default;
AtlasGeneratorPicture::AtlasGeneratorPicture(AtlasGeneratorPicture &&) noexcept = default;
AtlasGeneratorPicture::~AtlasGeneratorPicture() = default;

AtlasGeneratorPicture AtlasGeneratorPicture::ferrite(QSize size, double grainPixels, double micrometresPerPixel,
                                                     quint32 seed)
{
    Canvas canvas(size.width(), size.height(), magnificationFor(micrometresPerPixel), seed);
    AtlasGeneratorPicture picture;
    // As the ferrite recipe lays its grains: edges bent by a twelfth of the spacing.
    picture.m_grains =
        std::make_unique<Voronoi>(size.width(), size.height(), grainPixels, canvas.random(), grainPixels * 0.08);
    Field &field = canvas.field();
    field.fill(0.85f);
    kit::shadeGrains(field, *picture.m_grains, canvas.random(), 0.03);
    kit::darkenBoundaries(field, *picture.m_grains, 0.9, 0.75);
    picture.m_image = photographed(field, canvas.random(), 0.025);
    return picture;
}

AtlasGeneratorPicture AtlasGeneratorPicture::ferritePearlite(QSize size, double grainPixels, double micrometresPerPixel,
                                                             double pearliteShare, quint32 seed)
{
    Canvas canvas(size.width(), size.height(), magnificationFor(micrometresPerPixel), seed);
    AtlasGeneratorPicture picture;
    picture.m_grains = std::make_unique<Voronoi>(size.width(), size.height(), grainPixels, canvas.random());
    const Voronoi &grains = *picture.m_grains;
    // The choice of pearlite grains is ours, made before the generator draws, so the truth is known: the kit asks
    // for a probability per site and gets 0 or 1.
    Random choice(seed ^ 0x5eedu);
    std::vector<char> chosen(std::size_t(grains.cellCount()));
    for (char &p : chosen) {
        p = choice.chance(pearliteShare) ? 1 : 0;
    }
    const auto cellOfSite = [&grains](QPointF site) {
        return std::size_t(grains.cell(std::clamp(int(site.x()), 0, grains.width() - 1),
                                       std::clamp(int(site.y()), 0, grains.height() - 1)));
    };
    picture.m_pearlite.resize(chosen.size());
    for (int c = 0; c < grains.cellCount(); ++c) {
        picture.m_pearlite[std::size_t(c)] = chosen[cellOfSite(grains.site(c))];
    }
    // Fine lamellae far below a pixel: the unresolved dark mottle of pearlite at low magnification.
    const Field pearlite = kit::pearlite(canvas, grainPixels * micrometresPerPixel * 0.6, micrometresPerPixel * 0.3);
    Field field = kit::ferritePearlite(
        canvas, grains, [&](QPointF site) { return chosen[cellOfSite(site)] ? 1.0 : 0.0; }, pearlite);
    picture.m_image = photographed(field, canvas.random(), 0.025);
    return picture;
}

int AtlasGeneratorPicture::trueIntercepts(const QList<QLineF> &lines) const
{
    const Voronoi &grains = *m_grains;
    const auto cellAt = [&grains](QPointF p) {
        return grains.cell(std::clamp(int(p.x()), 0, grains.width() - 1),
                           std::clamp(int(p.y()), 0, grains.height() - 1));
    };
    return test::cellCrossings(lines, cellAt);
}

double AtlasGeneratorPicture::truePearliteFraction() const
{
    qint64 pearlite = 0;
    for (int y = 0; y < m_grains->height(); ++y) {
        for (int x = 0; x < m_grains->width(); ++x) {
            pearlite += m_pearlite[std::size_t(m_grains->cell(x, y))] ? 1 : 0;
        }
    }
    return double(pearlite) / (double(m_grains->width()) * m_grains->height());
}

void AtlasGeneratorPicture::trueGrainCount(const CountingRegion &region, int *inside, int *cut) const
{
    const Voronoi &grains = *m_grains;
    std::vector<char> in(std::size_t(grains.cellCount()), 0);
    std::vector<char> out(std::size_t(grains.cellCount()), 0);
    for (int y = 0; y < grains.height(); ++y) {
        for (int x = 0; x < grains.width(); ++x) {
            const auto cell = std::size_t(grains.cell(x, y));
            const bool edge = x == 0 || y == 0 || x + 1 == grains.width() || y + 1 == grains.height();
            const bool within = region.contains(QPointF(x + 0.5, y + 0.5));
            in[cell] = in[cell] || within;
            out[cell] = out[cell] || !within || edge;
        }
    }
    *inside = 0;
    *cut = 0;
    for (std::size_t c = 0; c < in.size(); ++c) {
        if (in[c]) {
            ++(out[c] ? *cut : *inside);
        }
    }
}

} // namespace tevrolan
