#pragma once

#include <QImage>
#include <QLineF>
#include <QList>
#include <QRect>

#include <memory>
#include <vector>

namespace tevrolan {

class Voronoi;
struct CountingRegion;

// A test picture of known truth drawn by the atlas's own generator (tools/micrograph): ferrite grains with etched
// boundaries, or ferrite and unresolved pearlite at a chosen share, with the optics' blur and grain noise. The
// generator's tessellation is kept, so the truth is read from its cell of every pixel.
class AtlasGeneratorPicture final
{
public:
    // Ferrite grains `grainPixels` apart (the generator's site spacing) at `micrometresPerPixel`.
    static AtlasGeneratorPicture ferrite(QSize size, double grainPixels, double micrometresPerPixel, quint32 seed);
    // Ferrite and pearlite, each grain pearlite with probability `pearliteShare`.
    static AtlasGeneratorPicture ferritePearlite(QSize size, double grainPixels, double micrometresPerPixel,
                                                 double pearliteShare, quint32 seed);

    AtlasGeneratorPicture(AtlasGeneratorPicture &&) noexcept;
    ~AtlasGeneratorPicture();

    const QImage &image() const { return m_image; }
    // Label changes of the pixel cells walked along the lines in steps of a twentieth of a pixel.
    int trueIntercepts(const QList<QLineF> &lines) const;
    double truePearliteFraction() const;
    void trueGrainCount(const CountingRegion &region, int *inside, int *cut) const;

private:
    AtlasGeneratorPicture();

    std::unique_ptr<Voronoi> m_grains;
    std::vector<char> m_pearlite;
    QImage m_image;
};

} // namespace tevrolan
