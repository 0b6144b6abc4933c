#pragma once

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSize>

#include <vector>

namespace tevrolan {

struct CountingRegion;

// A test picture of known truth, drawn unlike the atlas's generator: grains are the cells of a Poisson–Voronoi
// tessellation (sites scattered uniformly, no jitter grid), boundaries antialiased lines of a given width, every
// grain its own shade, and Gaussian noise over all. Some cells may be a dark second phase with no boundary lines
// of their own, as pearlite among ferrite grains.
class PoissonVoronoiPicture final
{
public:
    struct Settings
    {
        QSize size{800, 800};
        double meanCellAreaPixels = 1000.0;
        double boundaryWidthPixels = 2.0;
        double noise = 6.0;
        double darkShare = 0.0;
        quint32 seed = 1;
    };

    explicit PoissonVoronoiPicture(const Settings &settings);

    const QImage &image() const { return m_image; }
    int cellAt(QPointF point) const;
    bool isDark(int cell) const { return m_dark[std::size_t(cell)] != 0; }

    // How many boundaries the lines cross: label changes walked in steps of a twentieth of a pixel.
    int trueIntercepts(const QList<QLineF> &lines) const;
    // Share of the picture's pixels whose cell is dark.
    double trueDarkFraction() const;
    // Cells wholly inside the region and cells its edge (or the picture's) cuts, by pixel centres.
    void trueGrainCount(const CountingRegion &region, int *inside, int *cut) const;

private:
    struct Nearest
    {
        int cell;
        double edgeDistance;
    };
    Nearest nearest(QPointF point) const;

    QSize m_size;
    double m_bucket;
    int m_columns;
    int m_rows;
    std::vector<QPointF> m_sites;
    std::vector<char> m_dark;
    std::vector<std::vector<int>> m_buckets;
    QImage m_image;
};

} // namespace tevrolan
