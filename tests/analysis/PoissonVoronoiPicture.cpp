/*
 * Scatters random sites, sorts them into a grid of square buckets and paints each pixel by its
 * nearest site and its distance from that site's cell boundary. The painting and all the truth
 * methods go through the same nearest search, so the truth follows the geometry that was drawn and
 * not the noisy greys. The constructor has to fill the sites and buckets before it paints, since
 * the search reads them. Nothing changes after construction.
 */
#include "PoissonVoronoiPicture.h"
#include "CellCrossings.h"

#include "measure/CountingRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tevrolan {

PoissonVoronoiPicture::PoissonVoronoiPicture(const Settings &settings) : m_size(settings.size)
{
    // One generator feeds the count, then the place, phase and shade of each site, then the noise.
    // An extra draw anywhere shifts everything after it, and the same seed gives another picture.
    std::mt19937 random(settings.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Sites also beyond the picture by a few cells, so that cells at the edge are as large as inside.
    const double margin = 3.0 * std::sqrt(settings.meanCellAreaPixels);
    const double areaWidth = m_size.width() + 2.0 * margin;
    const double areaHeight = m_size.height() + 2.0 * margin;
    // The number of sites is itself random, as a Poisson process demands. With the default 800 ×
    // 800 pixels and cells of 1000, the widened area is about 990 on a side and holds some 980
    // sites on average.
    std::poisson_distribution<int> count(areaWidth * areaHeight / settings.meanCellAreaPixels);
    // At least one site must exist, or the search would have no cell to return.
    const int sites = std::max(1, count(random));
    // A bucket has the area of a mean cell and so holds about one site on average. The margin is
    // exactly three buckets, and nearest() relies on that to work it out again.
    m_bucket = std::sqrt(settings.meanCellAreaPixels);
    m_columns = int(std::ceil(areaWidth / m_bucket));
    m_rows = int(std::ceil(areaHeight / m_bucket));
    m_buckets.resize(std::size_t(m_columns) * std::size_t(m_rows));
    std::vector<double> shade;
    for (int i = 0; i < sites; ++i) {
        const QPointF site(unit(random) * areaWidth - margin, unit(random) * areaHeight - margin);
        m_sites.push_back(site);
        m_dark.push_back(unit(random) < settings.darkShare ? 1 : 0);
        shade.push_back(185.0 + 40.0 * unit(random));
        // Sites begin at minus the margin, so it is added back before dividing. The clamp keeps a
        // site at the far border in the last bucket.
        const int bx = std::clamp(int((site.x() + margin) / m_bucket), 0, m_columns - 1);
        const int by = std::clamp(int((site.y() + margin) / m_bucket), 0, m_rows - 1);
        m_buckets[std::size_t(by * m_columns + bx)].push_back(i);
    }
    std::normal_distribution<double> noise(0.0, settings.noise);
    m_image = QImage(m_size, QImage::Format_Grayscale8);
    const double half = settings.boundaryWidthPixels / 2.0;
    for (int y = 0; y < m_size.height(); ++y) {
        uchar *line = m_image.scanLine(y);
        for (int x = 0; x < m_size.width(); ++x) {
            const Nearest n = nearest(QPointF(x + 0.5, y + 0.5));
            double grey;
            if (m_dark[std::size_t(n.cell)]) {
                // The dark phase is a ripple between 58 and 82 that ignores the distance to the
                // edge, so a boundary line beside it is drawn only on the light grain's side.
                grey = 70.0 + 12.0 * std::sin(x * 0.9) * std::cos(y * 0.7);
            } else {
                // Antialiased: the share of the pixel the boundary line covers.
                const double cover = std::clamp(half - n.edgeDistance + 0.5, 0.0, 1.0);
                grey = shade[std::size_t(n.cell)] * (1.0 - cover) + 75.0 * cover;
            }
            line[x] = uchar(std::clamp(std::lround(grey + noise(random)), 0L, 255L));
        }
    }
}

// Returns the cell that holds the point and the point's distance to the nearest side of that cell.
// Every site met on the way is kept, because the second step compares the winner with all of them.
PoissonVoronoiPicture::Nearest PoissonVoronoiPicture::nearest(QPointF point) const
{
    const double margin = 3.0 * m_bucket;
    const int bx = int((point.x() + margin) / m_bucket);
    const int by = int((point.y() + margin) / m_bucket);
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    std::vector<int> candidates;
    // Rings of buckets until no unsearched bucket can hold a nearer site, and one ring more for the second
    // nearest, which the distance to the boundary needs.
    for (int ring = 0; ring < std::max(m_columns, m_rows); ++ring) {
        for (int j = by - ring; j <= by + ring; ++j) {
            for (int i = bx - ring; i <= bx + ring; ++i) {
                // Only the outline of the square is visited: ring 0 is the point's own bucket,
                // ring 1 the eight around it. Each bucket is thus read once and no site becomes a
                // candidate twice.
                if (std::max(std::abs(i - bx), std::abs(j - by)) != ring || i < 0 || j < 0 || i >= m_columns ||
                    j >= m_rows) {
                    continue;
                }
                for (int s : m_buckets[std::size_t(j * m_columns + i)]) {
                    candidates.push_back(s);
                    const QPointF d = m_sites[std::size_t(s)] - point;
                    // Squared distances are enough to compare by. The root is taken only for the
                    // stopping test.
                    const double distance = d.x() * d.x() + d.y() * d.y();
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = s;
                    }
                }
            }
        }
        // After ring r, every site within r buckets of the point has been seen. With buckets of 10
        // and a best distance of 12, ring 2 already settles the nearest site, but the search ends
        // after ring 3, when 12 is less than 20.
        if (best >= 0 && std::sqrt(bestDistance) < (ring - 1) * m_bucket) {
            break;
        }
    }
    // With a single site there is no boundary, and the distance keeps this huge value, so no line
    // is drawn.
    double edge = std::numeric_limits<double>::max();
    const QPointF own = m_sites[std::size_t(best)];
    for (int s : candidates) {
        if (s == best) {
            continue;
        }
        const QPointF other = m_sites[std::size_t(s)];
        const QPointF a = other - point;
        const QPointF b = own - point;
        const QPointF apart = other - own;
        // With the own site at 0, the other at 10 and the point at 3, the squares 49 and 9 differ
        // by 40. Divided by twice the separation that gives 2, the way from 3 to the midpoint 5.
        const double separation = std::sqrt(apart.x() * apart.x() + apart.y() * apart.y());
        // Distance from the point to the bisector of its own site and the other.
        edge = std::min(edge, (a.x() * a.x() + a.y() * a.y() - b.x() * b.x() - b.y() * b.y()) / (2.0 * separation));
    }
    return {best, edge};
}

int PoissonVoronoiPicture::cellAt(QPointF point) const
{
    return nearest(point).cell;
}

int PoissonVoronoiPicture::trueIntercepts(const QList<QLineF> &lines) const
{
    return test::cellCrossings(lines, [this](QPointF p) { return cellAt(p); });
}

double PoissonVoronoiPicture::trueDarkFraction() const
{
    qint64 dark = 0;
    for (int y = 0; y < m_size.height(); ++y) {
        for (int x = 0; x < m_size.width(); ++x) {
            // Asks at the pixel centre, the same point the constructor painted from. Each pixel
            // costs a new search.
            dark += isDark(cellAt(QPointF(x + 0.5, y + 0.5))) ? 1 : 0;
        }
    }
    return double(dark) / (double(m_size.width()) * m_size.height());
}

void PoissonVoronoiPicture::trueGrainCount(const CountingRegion &region, int *inside, int *cut) const
{
    // There is one pair of flags for each site, including those scattered beyond the picture. A
    // site whose cell shows no pixel in the region keeps in at 0 and is passed over.
    std::vector<char> in(m_sites.size(), 0);
    std::vector<char> out(m_sites.size(), 0);
    for (int y = 0; y < m_size.height(); ++y) {
        for (int x = 0; x < m_size.width(); ++x) {
            const auto cell = std::size_t(cellAt(QPointF(x + 0.5, y + 0.5)));
            const bool edge = x == 0 || y == 0 || x + 1 == m_size.width() || y + 1 == m_size.height();
            const bool within = region.contains(QPointF(x + 0.5, y + 0.5));
            in[cell] = in[cell] || within;
            // One pixel outside the region or on the picture's border is enough to make the cell
            // cut for good.
            out[cell] = out[cell] || !within || edge;
        }
    }
    *inside = 0;
    *cut = 0;
    for (std::size_t c = 0; c < m_sites.size(); ++c) {
        if (in[c]) {
            ++(out[c] ? *cut : *inside);
        }
    }
}

} // namespace tevrolan
