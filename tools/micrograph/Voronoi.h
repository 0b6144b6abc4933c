#pragma once

#include <QPointF>
#include <QRect>

#include <vector>

namespace tevrolan {

class Random;

// A tessellation of the picture into cells around jittered sites: grains, colonies, eutectic cells. Besides the
// cell of each pixel it keeps the distance to the nearest cell edge, which is what boundaries and films are drawn from.
class Voronoi final
{
public:
    // `spacing` is the mean distance between sites in pixels; `warp` bends the edges by up to that many pixels;
    // `stretch` elongates the cells along x, as rolling does.
    Voronoi(int width, int height, double spacing, Random &random, double warp = 0.0, double stretch = 1.0);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int cellCount() const { return int(m_sites.size()); }
    int cell(int x, int y) const { return m_cells[std::size_t(y * m_width + x)]; }
    // Distance in pixels from the pixel to the edge of its cell.
    float edge(int x, int y) const { return m_edges[std::size_t(y * m_width + x)]; }
    // Distance in pixels from the pixel to its site.
    float centre(int x, int y) const { return m_centres[std::size_t(y * m_width + x)]; }
    QPointF site(int cell) const;
    // The pixels a cell covers; empty for cells wholly outside the picture.
    QRect bounds(int cell) const { return m_bounds[std::size_t(cell)]; }
    double spacing() const { return m_spacing; }

private:
    int m_width;
    int m_height;
    double m_spacing;
    double m_stretch;
    std::vector<QPointF> m_sites;
    std::vector<int> m_cells;
    std::vector<float> m_edges;
    std::vector<float> m_centres;
    std::vector<QRect> m_bounds;
};

} // namespace tevrolan
