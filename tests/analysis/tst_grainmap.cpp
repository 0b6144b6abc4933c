#include "CellCrossings.h"
#include "PoissonVoronoiPicture.h"

#include "common/RealSpecimens.h"
#include "measure/CountingRegion.h"
#include "measure/GrainMap.h"
#include "measure/GrainMapLines.h"
#include "measure/GrainSize.h"
#include "measure/PhaseFraction.h"
#include "measure/PhaseShare.h"
#include "measure/TestPattern.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

using realspecimens::folder;

double astmFromPixels(double interceptPixels, double micrometresPerPixel)
{
    return astmGrainNumber(interceptPixels * micrometresPerPixel / 1000.0);
}

double cellAreaForIntercept(double interceptPixels)
{
    return std::pow(4.0 * interceptPixels / std::numbers::pi, 2.0);
}

// What a picture is spoilt with beyond its grains.
enum Spoil
{
    Clean = 0,
    UnevenLight = 1,
    Inclusions = 2,
    ScaleBar = 4
};

// Light falling off from one corner to the other by `share` of its brightness.
void darkenAcross(QImage &image, double share)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const double fall = 1.0 - share * (double(x) / image.width() + double(y) / image.height()) / 2.0;
            line[x] = uchar(std::clamp(std::lround(line[x] * fall), 0L, 255L));
        }
    }
}

void spoil(QImage &image, int spoils, double interceptPixels, quint32 seed)
{
    if (spoils & UnevenLight) {
        darkenAcross(image, 0.45);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (spoils & Inclusions) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(25, 25, 25));
        for (int i = 0; i < 60; ++i) {
            const double radius = interceptPixels * (0.06 + 0.1 * unit(random));
            painter.drawEllipse(QPointF(unit(random) * image.width(), unit(random) * image.height()), radius, radius);
        }
    }
    if (spoils & ScaleBar) {
        const QRect bar(image.width() - 260, image.height() - 50, 200, 10);
        painter.fillRect(bar, Qt::black);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(18);
        painter.setFont(font);
        painter.drawText(QRect(bar.left(), bar.top() - 28, bar.width(), 24), Qt::AlignCenter, u"50 мкм"_s);
    }
}

// Grains told only by colour: Voronoi cells of random hues, no boundary line, a little noise.
QImage colourGrains(QSize size, double interceptPixels, quint32 seed, const PoissonVoronoiPicture &cells)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> channel(60, 220);
    std::normal_distribution<double> noise(0.0, 5.0);
    QList<QRgb> colours;
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int cell = cells.cellAt(QPointF(x + 0.5, y + 0.5));
            while (colours.size() <= cell) {
                colours.append(qRgb(channel(random), channel(random), channel(random)));
            }
            const QRgb c = colours[cell];
            const auto n = [&](int v) { return std::clamp(int(std::lround(v + noise(random))), 0, 255); };
            line[x] = qRgb(n(qRed(c)), n(qGreen(c)), n(qBlue(c)));
        }
    }
    Q_UNUSED(interceptPixels);
    return image;
}

qint64 pixelsLeftOutAs(const GrainMap &map, LeftOut reason)
{
    return std::count(map.leftOut.cbegin(), map.leftOut.cend(), reason);
}

// G of the map along the picture's test lines, on the scale where the picture's cells are of `grainNumber`.
double mapGrainNumber(const GrainMap &map, const PoissonVoronoiPicture &cells, double grainNumber)
{
    const QList<QLineF> lines = networkTestLines(QSize(map.width, map.height), networkMeanIntercept(map));
    const double trueIntercept = totalLineLength(lines) / double(cells.trueIntercepts(lines));
    const NetworkIntercepts counted = networkIntercepts(map, lines);
    const double micrometresPerPixel = 1000.0 * std::pow(10.0, (-3.288 - grainNumber) / 6.6439) / trueIntercept;
    return astmFromPixels(counted.lengthPixels / counted.crossings, micrometresPerPixel);
}

// Straight scratches across the whole picture, as dark and about as wide as the boundaries.
QList<QLineF> drawScratches(QImage &image, int count, double width, quint32 seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QList<QLineF> out;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(75, 75, 75), width, Qt::SolidLine, Qt::FlatCap));
    const double w = image.width();
    const double h = image.height();
    for (int i = 0; i < count; ++i) {
        // From the left or top edge to the opposite one, at least half the picture's size across.
        const QLineF line = i % 2 == 0 ? QLineF(0.0, h * (0.1 + 0.8 * unit(random)), w, h * (0.1 + 0.8 * unit(random)))
                                       : QLineF(w * (0.1 + 0.8 * unit(random)), 0.0, w * (0.1 + 0.8 * unit(random)), h);
        painter.drawLine(line);
        out.append(line);
    }
    return out;
}

double distanceToLine(QPointF p, const QLineF &line)
{
    const QPointF d = line.p2() - line.p1();
    const double length = std::hypot(d.x(), d.y());
    const QPointF v = p - line.p1();
    return std::abs(v.x() * d.y() - v.y() * d.x()) / length;
}

// Annealing twins: in about `share` of the cells away from the picture's edge, a band a fifth of the grain wide
// through the cell's middle, of another shade, between two boundary lines like the cells' own. Returns how many.
int drawTwins(QImage &image, const PoissonVoronoiPicture &cells, double interceptPixels, double boundaryWidth,
              double share, quint32 seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int w = image.width();
    const int h = image.height();
    std::vector<int> cellOf(std::size_t(w) * std::size_t(h));
    struct Cell
    {
        double sx = 0.0, sy = 0.0, n = 0.0;
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        std::vector<int> greys;
    };
    std::map<int, Cell> found;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int c = cells.cellAt(QPointF(x + 0.5, y + 0.5));
            cellOf[std::size_t(y) * std::size_t(w) + std::size_t(x)] = c;
            Cell &cell = found[c];
            cell.sx += x + 0.5;
            cell.sy += y + 0.5;
            cell.n += 1.0;
            cell.left = std::min(cell.left, x);
            cell.right = std::max(cell.right, x);
            cell.top = std::min(cell.top, y);
            cell.bottom = std::max(cell.bottom, y);
            cell.greys.push_back(image.constScanLine(y)[x]);
        }
    }
    const double bandHalf = interceptPixels / 10.0;
    const double lineHalf = std::max(0.75, boundaryWidth / 2.0);
    std::normal_distribution<double> noise(0.0, 5.0);
    int twins = 0;
    for (auto it = found.begin(); it != found.end(); ++it) {
        Cell &cell = it->second;
        if (cell.left == 0 || cell.top == 0 || cell.right == w - 1 || cell.bottom == h - 1 || unit(random) >= share) {
            continue;
        }
        std::nth_element(cell.greys.begin(), cell.greys.begin() + std::ptrdiff_t(cell.greys.size() * 3 / 4),
                         cell.greys.end());
        const double parent = cell.greys[cell.greys.size() * 3 / 4];
        const double twin = parent > 200.0 ? parent - 35.0 : parent + 30.0;
        const QPointF centre(cell.sx / cell.n, cell.sy / cell.n);
        const double angle = unit(random) * std::numbers::pi;
        const QPointF normal(std::cos(angle), std::sin(angle));
        for (int y = cell.top; y <= cell.bottom; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = cell.left; x <= cell.right; ++x) {
                if (cellOf[std::size_t(y) * std::size_t(w) + std::size_t(x)] != it->first) {
                    continue;
                }
                const double across =
                    std::abs(QPointF::dotProduct(QPointF(x + 0.5, y + 0.5) - centre, normal)) - bandHalf;
                const double cover = std::clamp(lineHalf - std::abs(across) + 0.5, 0.0, 1.0);
                double grey = line[x];
                if (across < 0.0 && grey > parent - 20.0) {
                    grey = twin + noise(random);
                }
                grey = std::min(grey, grey * (1.0 - cover) + 75.0 * cover);
                line[x] = uchar(std::clamp(std::lround(grey), 0L, 255L));
            }
        }
        ++twins;
    }
    return twins;
}

// What lies across a small picture of four grains (a lighter pair above a darker pair, parted by a horizontal
// boundary), slanted by one in five: a twin band between two thin lines, darker than its grain, which is of one
// shade on both sides of it; a thin grain of its own between grains of two shades; or one boundary line.
enum class Across
{
    TwinBand,
    ThinGrain,
    OneLine
};

QImage bandAcrossGrains(Across kind, double lineWidth, double bandWidth)
{
    QImage image(240, 160, QImage::Format_Grayscale8);
    std::mt19937 random(7u);
    std::normal_distribution<double> noise(0.0, 4.0);
    const auto drawnLine = [&](double grey, double distance) {
        const double cover = std::clamp(lineWidth / 2.0 - distance + 0.5, 0.0, 1.0);
        return grey * (1.0 - cover) + 75.0 * cover;
    };
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const QPointF p(x + 0.5, y + 0.5);
            const double across = (p.x() - 120.0 - (p.y() - 80.0) * 0.2) / std::sqrt(1.04);
            const double left = p.y() < 80.0 ? 205.0 : 190.0;
            const double right = kind == Across::ThinGrain ? left - 40.0 : left;
            double grey = across < 0.0 ? left : right;
            if (kind == Across::OneLine) {
                grey = drawnLine(grey, std::abs(across));
            } else {
                if (std::abs(across) < bandWidth / 2.0) {
                    grey = left - (kind == Across::TwinBand ? 35.0 : 20.0);
                }
                grey = drawnLine(grey, std::abs(std::abs(across) - bandWidth / 2.0));
            }
            grey = drawnLine(grey, std::abs(p.y() - 80.0));
            line[x] = uchar(std::clamp(std::lround(grey + noise(random)), 0L, 255L));
        }
    }
    return image;
}

// A secondary-electron picture of γ′ cuboids of known share, the hard case of the superalloy pictures: dark
// cuboids of random size on a jittered grid, parted by light channels at least `channel` pixels wide, every edge
// soft (a Gaussian of `softness` pixels), so that a thin channel never reaches the light phase's full grey, and
// Gaussian noise over all. The true share is that of the pixel centres inside the cuboids: a tracer draws the
// outline halfway up the soft edge.
struct CuboidPicture
{
    QImage image;
    double truth = 0.0;
};

CuboidPicture cuboidPicture(QSize size, int pitch, double channel, double spread, double softness, double noise,
                            quint32 seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int width = size.width();
    const int height = size.height();
    constexpr double kLight = 135.0;
    constexpr double kDark = 95.0;
    std::vector<double> ideal(std::size_t(width) * std::size_t(height), kLight);
    for (int top = 0; top < height; top += pitch) {
        for (int left = 0; left < width; left += pitch) {
            const double side = pitch - channel - spread * pitch * unit(random);
            const double x0 = left + (pitch - side) * unit(random);
            const double y0 = top + (pitch - side) * unit(random);
            for (int y = std::max(0, int(std::ceil(y0 - 0.5))); y < height && y + 0.5 < y0 + side; ++y) {
                for (int x = std::max(0, int(std::ceil(x0 - 0.5))); x < width && x + 0.5 < x0 + side; ++x) {
                    ideal[std::size_t(y) * std::size_t(width) + std::size_t(x)] = kDark;
                }
            }
        }
    }
    CuboidPicture picture;
    qint64 dark = 0;
    for (const double v : ideal) {
        dark += v == kDark ? 1 : 0;
    }
    picture.truth = double(dark) / double(ideal.size());
    // The soft edge: a Gaussian, rows then columns, the picture's edge held.
    const int reach = int(std::ceil(3.0 * softness));
    std::vector<double> kernel;
    double total = 0.0;
    for (int k = -reach; k <= reach; ++k) {
        kernel.push_back(std::exp(-0.5 * k * k / (softness * softness)));
        total += kernel.back();
    }
    for (double &k : kernel) {
        k /= total;
    }
    const auto blur = [&](const std::vector<double> &in, bool rows) {
        std::vector<double> out(in.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double sum = 0.0;
                for (int k = -reach; k <= reach; ++k) {
                    const int sx = rows ? std::clamp(x + k, 0, width - 1) : x;
                    const int sy = rows ? y : std::clamp(y + k, 0, height - 1);
                    sum += kernel[std::size_t(k + reach)] * in[std::size_t(sy) * std::size_t(width) + std::size_t(sx)];
                }
                out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = sum;
            }
        }
        return out;
    };
    const std::vector<double> soft = blur(blur(ideal, true), false);
    std::normal_distribution<double> grain(0.0, noise);
    picture.image = QImage(size, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *line = picture.image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double v = soft[std::size_t(y) * std::size_t(width) + std::size_t(x)] + grain(random);
            line[x] = uchar(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return picture;
}

} // namespace

class TestGrainMap final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void realGrainPictures_data();
    void realGrainPictures();
    void syntheticGrainPictures_data();
    void syntheticGrainPictures();
    void scratchesLeftOut_data();
    void scratchesLeftOut();
    void scratchPutBack();
    void gridOfGrainsHasNoScratch();
    void twinsLeftOutWhenAsked_data();
    void twinsLeftOutWhenAsked();
    void twinBandDrawnAsOneLine_data();
    void twinBandDrawnAsOneLine();
    void pictureOutsideTheMapsSizes_data();
    void pictureOutsideTheMapsSizes();
    void flatPictureHasOneGrain();
    void realPhasePictures_data();
    void realPhasePictures();
    void syntheticPhasePictures_data();
    void syntheticPhasePictures();
    void particlesApartFromLines_data();
    void particlesApartFromLines();
    void countedGreyGivesTheShare_data();
    void countedGreyGivesTheShare();
    void linesOnSmallPictures_data();
    void linesOnSmallPictures();
    void twoHumpedPhasePicture();
    void softEdgedParticles_data();
    void softEdgedParticles();
};

void TestGrainMap::realGrainPictures_data()
{
    QTest::addColumn<QString>("file");
    // With a scale the answer is ASTM G (tolerance in G numbers), without one the mean intercept in pixels
    // (tolerance as a share of it).
    QTest::addColumn<double>("micrometresPerPixel");
    QTest::addColumn<double>("answer");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("ферритная сталь NIST, G 10,21") << u"grain_nist_ferrite_steel.png"_s << 0.2252 << 10.21 << 0.3;
    QTest::newRow("цветное травление TBM 11, ℓ 32,4 пкс") << u"grain_tbm11_colour_etched.png"_s << 0.0 << 32.44 << 0.15;
    QTest::newRow("цветное травление TBM 27, ℓ 33,6 пкс") << u"grain_tbm27_colour_etched.png"_s << 0.0 << 33.63 << 0.15;
}

void TestGrainMap::realGrainPictures()
{
    QFETCH(QString, file);
    QFETCH(double, micrometresPerPixel);
    QFETCH(double, answer);
    QFETCH(double, tolerance);
    const QString path = folder() + u'/' + file;
    if (!QFileInfo::exists(path)) {
        QSKIP("the real specimens folder ../shared/specimens/real is absent");
    }
    const QImage image(path);
    QVERIFY(!image.isNull());
    const GrainMap map = grainMap(image);
    QVERIFY(!map.isNull());
    NetworkIntercepts counted;
    const double intercept = networkMeanIntercept(map, &counted);
    QVERIFY(intercept > 0.0);
    // None of these specimens is scratched: straight stretches of their boundaries are no scratch.
    QCOMPARE(pixelsLeftOutAs(map, LeftOut::Scratch), 0);
    if (micrometresPerPixel > 0.0) {
        const double g = astmFromPixels(intercept, micrometresPerPixel);
        qInfo("%s: l %.2f px, G %.2f (answer %.2f), %.0f crossings, %d triple, width %d", qPrintable(file), intercept,
              g, answer, counted.crossings, counted.triplePoints, map.boundaryWidthPixels);
        QVERIFY2(std::abs(g - answer) <= tolerance, qPrintable(u"G %1, answer %2"_s.arg(g).arg(answer)));
    } else {
        qInfo("%s: l %.2f px (answer %.2f), %.0f crossings", qPrintable(file), intercept, answer, counted.crossings);
        QVERIFY2(std::abs(intercept / answer - 1.0) <= tolerance,
                 qPrintable(u"ℓ %1 px, answer %2 px"_s.arg(intercept).arg(answer)));
    }
}

void TestGrainMap::syntheticGrainPictures_data()
{
    QTest::addColumn<double>("grainNumber");
    QTest::addColumn<double>("interceptPixels");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<int>("spoils");
    QTest::addColumn<bool>("colourOnly");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("G2, 60 px, граница 3 px") << 2.0 << 60.0 << 3.0 << 0 << false << 41u;
    QTest::newRow("G5, 30 px, граница 1 px") << 5.0 << 30.0 << 1.0 << 0 << false << 42u;
    QTest::newRow("G8, 20 px, граница 2 px") << 8.0 << 20.0 << 2.0 << 0 << false << 43u;
    QTest::newRow("G11,5, 24 px, граница 3 px") << 11.5 << 24.0 << 3.0 << 0 << false << 44u;
    QTest::newRow("G12, 14 px, граница 1,5 px") << 12.0 << 14.0 << 1.5 << 0 << false << 45u;
    QTest::newRow("G6, 45 px, граница в десятую зерна") << 6.0 << 45.0 << 5.0 << 0 << false << 46u;
    QTest::newRow("G9, 30 px, неровный свет") << 9.0 << 30.0 << 2.0 << int(UnevenLight) << false << 47u;
    QTest::newRow("G7, 35 px, включения") << 7.0 << 35.0 << 2.0 << int(Inclusions) << false << 48u;
    QTest::newRow("G10, 28 px, масштабная линейка") << 10.0 << 28.0 << 2.0 << int(ScaleBar) << false << 49u;
    QTest::newRow("G8, 30 px, всё сразу")
        << 8.0 << 30.0 << 2.5 << int(UnevenLight | Inclusions | ScaleBar) << false << 50u;
    QTest::newRow("G6, 35 px, только цвет") << 6.0 << 35.0 << 0.0 << 0 << true << 51u;
}

void TestGrainMap::syntheticGrainPictures()
{
    QFETCH(double, grainNumber);
    QFETCH(double, interceptPixels);
    QFETCH(double, boundaryWidth);
    QFETCH(int, spoils);
    QFETCH(bool, colourOnly);
    QFETCH(quint32, seed);
    const QSize size(800, 800);
    const PoissonVoronoiPicture cells({size, cellAreaForIntercept(interceptPixels), boundaryWidth, 5.0, 0.0, seed});
    QImage image = colourOnly ? colourGrains(size, interceptPixels, seed, cells) : cells.image();
    spoil(image, spoils, interceptPixels, seed);
    const GrainMap map = grainMap(image);
    QVERIFY(!map.isNull());
    const double measured = networkMeanIntercept(map);
    // The truth along the same lines, the scale bar's corner left out of both.
    QList<QLineF> lines = networkTestLines(size, measured);
    if (spoils & ScaleBar) {
        QList<QLineF> clear;
        for (const QLineF &line : lines) {
            clear.append(line.p1().y() == line.p2().y() && line.p1().y() > size.height() - 100
                             ? QLineF(line.p1(), QPointF(size.width() - 300, line.p1().y()))
                             : (line.p1().x() > size.width() - 300
                                    ? QLineF(line.p1(), QPointF(line.p1().x(), size.height() - 100))
                                    : line));
        }
        lines = clear;
    }
    const double trueIntercept = totalLineLength(lines) / double(cells.trueIntercepts(lines));
    const double found = networkIntercepts(map, lines).lengthPixels / networkIntercepts(map, lines).crossings;
    const double micrometresPerPixel = 1000.0 * std::pow(10.0, (-3.288 - grainNumber) / 6.6439) / trueIntercept;
    const double g = astmFromPixels(found, micrometresPerPixel);
    int in = 0;
    int cutCells = 0;
    cells.trueGrainCount({CountingRegion::Shape::Rectangle, QRectF(QPointF(0, 0), QSizeF(size))}, &in, &cutCells);
    qInfo("true l %.2f, found %.2f (whole %.2f), G %.2f vs %.2f; grains %d vs %d", trueIntercept, found, measured, g,
          grainNumber, map.grainCount, in + cutCells);
    QVERIFY2(std::abs(g - grainNumber) <= 0.3, qPrintable(u"G %1, answer %2"_s.arg(g).arg(grainNumber)));
    // Unscratched: the straight boundaries of Voronoi cells are no scratch.
    QCOMPARE(pixelsLeftOutAs(map, LeftOut::Scratch), 0);
}

void TestGrainMap::scratchesLeftOut_data()
{
    QTest::addColumn<double>("grainNumber");
    QTest::addColumn<double>("interceptPixels");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<int>("scratches");
    QTest::addColumn<double>("scratchWidth");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("G7, 30 px, одна царапина") << 7.0 << 30.0 << 2.0 << 1 << 2.0 << 71u;
    QTest::newRow("G9, 20 px, две царапины") << 9.0 << 20.0 << 1.5 << 2 << 2.0 << 72u;
    QTest::newRow("G5, 45 px, три царапины шире границ") << 5.0 << 45.0 << 3.0 << 3 << 4.0 << 73u;
    QTest::newRow("G11, 16 px, три царапины") << 11.0 << 16.0 << 1.5 << 3 << 2.0 << 74u;
    QTest::newRow("G10, 18 px, две царапины тонкие, как границы") << 10.0 << 18.0 << 1.5 << 2 << 1.5 << 77u;
}

void TestGrainMap::scratchesLeftOut()
{
    QFETCH(double, grainNumber);
    QFETCH(double, interceptPixels);
    QFETCH(double, boundaryWidth);
    QFETCH(int, scratches);
    QFETCH(double, scratchWidth);
    QFETCH(quint32, seed);
    const QSize size(800, 800);
    const PoissonVoronoiPicture cells({size, cellAreaForIntercept(interceptPixels), boundaryWidth, 5.0, 0.0, seed});
    QImage image = cells.image();
    const QList<QLineF> drawn = drawScratches(image, scratches, scratchWidth, seed);
    const GrainMap map = grainMap(image);
    QVERIFY(!map.isNull());
    const double g = mapGrainNumber(map, cells, grainNumber);
    GrainMapOptions kept;
    kept.leaveOutScratches = false;
    const double counted = mapGrainNumber(grainMap(image, kept), cells, grainNumber);
    // Along each scratch its pixels are marked; away from them none are.
    qint64 along = 0;
    qint64 marked = 0;
    for (const QLineF &line : drawn) {
        for (double t = 0.02; t < 0.98; t += 0.005) {
            const QPoint p = line.pointAt(t).toPoint();
            if (p.x() >= 0 && p.y() >= 0 && p.x() < size.width() && p.y() < size.height()) {
                ++along;
                marked +=
                    map.leftOut[std::size_t(p.y()) * std::size_t(size.width()) + std::size_t(p.x())] == LeftOut::Scratch
                        ? 1
                        : 0;
            }
        }
    }
    qint64 astray = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (map.leftOut[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)] != LeftOut::Scratch) {
                continue;
            }
            const QPointF p(x + 0.5, y + 0.5);
            const bool near = std::any_of(drawn.cbegin(), drawn.cend(), [&](const QLineF &line) {
                return distanceToLine(p, line) <= scratchWidth / 2.0 + 4.0;
            });
            astray += near ? 0 : 1;
        }
    }
    qInfo("G %.2f (answer %.2f; %.2f with the scratches counted), %lld of %lld points along marked, %lld astray", g,
          grainNumber, counted, qlonglong(marked), qlonglong(along), qlonglong(astray));
    QVERIFY2(std::abs(g - grainNumber) <= 0.3, qPrintable(u"G %1, answer %2"_s.arg(g).arg(grainNumber)));
    QVERIFY2(double(marked) >= 0.85 * double(along), qPrintable(u"%1 of %2 marked"_s.arg(marked).arg(along)));
    QCOMPARE(astray, 0);
}

void TestGrainMap::scratchPutBack()
{
    const QSize size(800, 800);
    const PoissonVoronoiPicture cells({size, cellAreaForIntercept(30.0), 2.0, 5.0, 0.0, 75u});
    QImage image = cells.image();
    const QList<QLineF> drawn = drawScratches(image, 1, 2.0, 75u);
    GrainMap map = grainMap(image);
    const qint64 scratched = pixelsLeftOutAs(map, LeftOut::Scratch);
    QVERIFY(scratched > 0);
    const int grains = map.grainCount;
    const NetworkIntercepts before = networkIntercepts(map, networkTestLines(size, 30.0));
    // Nowhere near the scratch there is nothing to put back.
    const QLineF scratch = drawn.first();
    const QPointF away = scratch.pointAt(0.5) + QPointF(-scratch.dy(), scratch.dx()) * (100.0 / scratch.length());
    QVERIFY(!putBackLine(map, away.toPoint()));
    QCOMPARE(map.grainCount, grains);
    QVERIFY(putBackLine(map, drawn.first().pointAt(0.5).toPoint()));
    QCOMPARE(pixelsLeftOutAs(map, LeftOut::Scratch), 0);
    // The scratch parts again every grain it runs through, some twenty-five across 800 px of 30 px grains.
    const NetworkIntercepts after = networkIntercepts(map, networkTestLines(size, 30.0));
    qInfo("grains %d → %d, crossings %.1f → %.1f", grains, map.grainCount, before.crossings, after.crossings);
    QVERIFY(map.grainCount >= grains + 15);
    QVERIFY(after.crossings > before.crossings);
}

void TestGrainMap::gridOfGrainsHasNoScratch()
{
    // Square grains in rows and columns: every boundary a straight line across the picture, crossed by the others,
    // with grains of one grey on both sides, as a scratch would be; but they are all the network there is.
    QImage image(400, 320, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.scanLine(y)[x] = x % 40 < 2 || y % 40 < 2 ? 60 : 210;
        }
    }
    const GrainMap map = grainMap(image);
    QCOMPARE(map.grainCount, 80);
    QCOMPARE(pixelsLeftOutAs(map, LeftOut::Scratch), 0);
}

void TestGrainMap::twinsLeftOutWhenAsked_data()
{
    QTest::addColumn<double>("grainNumber");
    QTest::addColumn<double>("interceptPixels");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<double>("share");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("G6, 40 px, двойники в трети зерен") << 6.0 << 40.0 << 2.0 << 0.33 << 81u;
    QTest::newRow("G8, 30 px, двойники в половине зерен") << 8.0 << 30.0 << 1.5 << 0.5 << 82u;
    QTest::newRow("G4, 60 px, двойники в половине зерен") << 4.0 << 60.0 << 3.0 << 0.5 << 83u;
    QTest::newRow("G9, 25 px, двойники в половине зерен") << 9.0 << 25.0 << 1.5 << 0.5 << 93u;
    QTest::newRow("G7, 35 px, без двойников") << 7.0 << 35.0 << 2.0 << 0.0 << 84u;
}

void TestGrainMap::twinsLeftOutWhenAsked()
{
    QFETCH(double, grainNumber);
    QFETCH(double, interceptPixels);
    QFETCH(double, boundaryWidth);
    QFETCH(double, share);
    QFETCH(quint32, seed);
    const QSize size(800, 800);
    const PoissonVoronoiPicture cells({size, cellAreaForIntercept(interceptPixels), boundaryWidth, 5.0, 0.0, seed});
    QImage image = cells.image();
    const int twins = drawTwins(image, cells, interceptPixels, boundaryWidth, share, seed);
    GrainMapOptions asked;
    asked.leaveOutTwins = true;
    const GrainMap without = grainMap(image, asked);
    const GrainMap with = grainMap(image);
    const double g = mapGrainNumber(without, cells, grainNumber);
    const double counted = mapGrainNumber(with, cells, grainNumber);
    qInfo("%d twins: G %.2f with twins left out, %.2f counted (answer %.2f); grains %d and %d, twin pixels %lld", twins,
          g, counted, grainNumber, without.grainCount, with.grainCount,
          qlonglong(pixelsLeftOutAs(without, LeftOut::Twin)));
    QVERIFY2(std::abs(g - grainNumber) <= 0.3, qPrintable(u"G %1, answer %2"_s.arg(g).arg(grainNumber)));
    QCOMPARE(pixelsLeftOutAs(with, LeftOut::Twin), 0);
    if (twins == 0) {
        // Cells with two nearly parallel sides and neighbours of one grey there may be, but few.
        QVERIFY2(without.grainCount >= 0.96 * with.grainCount,
                 qPrintable(u"%1 grains, %2 with twins counted"_s.arg(without.grainCount).arg(with.grainCount)));
        return;
    }
    // Counted as boundaries, the twins' two lines add crossings a grain number's worth and more.
    QVERIFY2(counted - grainNumber >= 0.5, qPrintable(u"G %1, answer %2"_s.arg(counted).arg(grainNumber)));
    QVERIFY(pixelsLeftOutAs(without, LeftOut::Twin) > 0);
}

void TestGrainMap::twinBandDrawnAsOneLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<double>("bandWidth");
    QTest::addColumn<bool>("joined");
    // A band a few pixels across reads to the watershed as one wide boundary: the map draws one line along it.
    QTest::newRow("двойник 5 px, линии 1,5 px") << int(Across::TwinBand) << 1.5 << 5.0 << true;
    QTest::newRow("двойник 8 px, линии 3 px") << int(Across::TwinBand) << 3.0 << 8.0 << true;
    QTest::newRow("тонкое зерно между зернами разного тона") << int(Across::ThinGrain) << 1.5 << 5.0 << false;
    QTest::newRow("одна граница между зернами одного тона") << int(Across::OneLine) << 1.5 << 0.0 << false;
}

void TestGrainMap::twinBandDrawnAsOneLine()
{
    QFETCH(int, kind);
    QFETCH(double, lineWidth);
    QFETCH(double, bandWidth);
    QFETCH(bool, joined);
    const QImage image = bandAcrossGrains(Across(kind), lineWidth, bandWidth);
    GrainMapOptions asked;
    asked.leaveOutTwins = true;
    const GrainMap without = grainMap(image, asked);
    const GrainMap with = grainMap(image);
    qInfo("grains %d with twins left out, %d counted; twin pixels %lld", without.grainCount, with.grainCount,
          qlonglong(pixelsLeftOutAs(without, LeftOut::Twin)));
    // What runs across parts both grains it crosses.
    QVERIFY(with.grainCount >= 4);
    if (joined) {
        // Each of the two grains the band crosses is one grain again.
        QCOMPARE(without.grainCount, with.grainCount - 2);
        QVERIFY(pixelsLeftOutAs(without, LeftOut::Twin) > 0);
    } else {
        QCOMPARE(without.grainCount, with.grainCount);
        QCOMPARE(pixelsLeftOutAs(without, LeftOut::Twin), 0);
    }
}

void TestGrainMap::pictureOutsideTheMapsSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("пустой") << QSize(0, 0);
    QTest::newRow("5 × 5") << QSize(5, 5);
    QTest::newRow("4100 × 4097") << QSize(4100, 4097);
}

void TestGrainMap::pictureOutsideTheMapsSizes()
{
    QFETCH(QSize, size);
    QImage image;
    if (!size.isEmpty()) {
        image = QImage(size, QImage::Format_Grayscale8);
        image.fill(128);
    }
    const GrainMap map = grainMap(image);
    QVERIFY(map.isNull());
    QCOMPARE(networkMeanIntercept(map), 0.0);
    QVERIFY(!grainMapCount(map, {CountingRegion::Shape::Rectangle, QRectF(0, 0, 4, 4)}, 1.0).valid);
}

void TestGrainMap::flatPictureHasOneGrain()
{
    QImage image(200, 150, QImage::Format_Grayscale8);
    image.fill(180);
    const GrainMap map = grainMap(image);
    QVERIFY(!map.isNull());
    QCOMPARE(map.grainCount, 1);
    NetworkIntercepts counted;
    QCOMPARE(networkMeanIntercept(map, &counted), 0.0);
    QCOMPARE(counted.crossings, 0.0);
}

void TestGrainMap::realPhasePictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("answerPercent");
    // ImageJ 1.53t on the same file (8-bit, Otsu, Measure's area fraction), which ours must come at least as close as.
    QTest::addColumn<double>("imageJPercent");
    QTest::newRow("суперсплав spot1, 56,1 %") << u"phase_superalloy_spot1_0d_0.png"_s << 56.10 << 58.73;
    QTest::newRow("суперсплав me3, 48,4 %") << u"phase_superalloy_me3_15kx_3kv_2.png"_s << 48.42 << 52.96;
    QTest::newRow("суперсплав pt2, 49,6 %") << u"phase_superalloy_pt2_15kx_3kv_7.png"_s << 49.56 << 53.86;
    // Small bright cementite particles in a darker matrix: the hand mask's particles are 12,86 % of the picture.
    // ImageJ's Otsu level on it is 163.
    QTest::newRow("сфероидит UHCS 0075, 87,1 %")
        << u"particles_uhcs0075_spheroidite.png"_s << (1.0 - 0.1286) * 100.0 << 87.95;
}

void TestGrainMap::realPhasePictures()
{
    QFETCH(QString, file);
    QFETCH(double, answerPercent);
    QFETCH(double, imageJPercent);
    const QString path = folder() + u'/' + file;
    if (!QFileInfo::exists(path)) {
        QSKIP("the real specimens folder ../shared/specimens/real is absent");
    }
    const QImage image(path);
    QVERIFY(!image.isNull());
    const PhaseShare share = phaseShare(image, Phase::Dark);
    QVERIFY(share.valid);
    const double percent = share.fraction * 100.0;
    const double old =
        areaFraction(image, otsuThreshold(greyHistogram(image)), Phase::Dark, kThinnestPhasePixels) * 100.0;
    qInfo("%s: %.2f %% (answer %.2f, ImageJ %.2f, opening %.2f), threshold %d, lines %.2f %%", qPrintable(file),
          percent, answerPercent, imageJPercent, old, share.threshold, share.linesLeftOut * 100.0);
    QVERIFY2(std::abs(percent - answerPercent) <= 3.0,
             qPrintable(u"%1 %, answer %2 %"_s.arg(percent).arg(answerPercent)));
    QVERIFY(std::abs(percent - answerPercent) <= std::abs(imageJPercent - answerPercent));
}

void TestGrainMap::syntheticPhasePictures_data()
{
    QTest::addColumn<double>("darkShare");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<int>("spoils");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("side");
    QTest::newRow("20 % тёмной, границы 1,5 px") << 0.2 << 1.5 << 0 << 61u << 800;
    QTest::newRow("40 % тёмной, границы 2 px") << 0.4 << 2.0 << 0 << 62u << 800;
    QTest::newRow("30 % тёмной, неровный свет") << 0.3 << 1.5 << int(UnevenLight) << 63u << 800;
    QTest::newRow("10 % тёмной, мелкие частицы") << 0.1 << 1.0 << int(Inclusions) << 64u << 800;
    // Another field of the same: with the lines along the dark grains counted it read 37.77 % for 35.37 %.
    QTest::newRow("40 % тёмной, границы 2 px, другое поле") << 0.4 << 2.0 << 0 << 68u << 800;
    QTest::newRow("15 % тёмной, неровный свет") << 0.15 << 1.5 << int(UnevenLight) << 69u << 800;
    QTest::newRow("50 % тёмной, границы 1 px") << 0.5 << 1.0 << 0 << 66u << 800;
    // Lines as wide as the 3 × 3 opening or wider outlast it: 3 px read 42.95 % for 33.44 %, 2.5 px 22.69 % for
    // 20.57 %, until the opening grew with the lines.
    QTest::newRow("30 % тёмной, границы 3 px") << 0.3 << 3.0 << 0 << 65u << 800;
    QTest::newRow("20 % тёмной, границы 2,5 px") << 0.2 << 2.5 << 0 << 67u << 800;
    // Large enough for the wider opening to be tried on blocks of rows before the whole picture.
    QTest::newRow("30 % тёмной, границы 3 px, большое поле") << 0.3 << 3.0 << 0 << 76u << 2100;
}

void TestGrainMap::syntheticPhasePictures()
{
    QFETCH(double, darkShare);
    QFETCH(double, boundaryWidth);
    QFETCH(int, spoils);
    QFETCH(quint32, seed);
    QFETCH(int, side);
    const QSize size(side, side);
    const PoissonVoronoiPicture cells({size, cellAreaForIntercept(30.0), boundaryWidth, 6.0, darkShare, seed});
    QImage image = cells.image();
    double truth = cells.trueDarkFraction();
    if (spoils & Inclusions) {
        // Small round particles, two to five pixels across, of the dark phase: they count, as the cells do.
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        QImage dots(size, QImage::Format_Grayscale8);
        dots.fill(255);
        QPainter painter(&dots);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int i = 0; i < 1500; ++i) {
            const double radius = 1.0 + 1.5 * unit(random);
            painter.drawEllipse(QPointF(unit(random) * size.width(), unit(random) * size.height()), radius, radius);
        }
        painter.end();
        qint64 added = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (dots.constScanLine(y)[x] < 128) {
                    if (!cells.isDark(cells.cellAt(QPointF(x + 0.5, y + 0.5)))) {
                        ++added;
                    }
                    image.scanLine(y)[x] = uchar(70);
                }
            }
        }
        truth += double(added) / (double(size.width()) * size.height());
    } else {
        spoil(image, spoils, 30.0, seed);
    }
    const PhaseShare share = phaseShare(image, Phase::Dark);
    qInfo("%.2f %% (truth %.2f), lines %.2f %%", share.fraction * 100.0, truth * 100.0, share.linesLeftOut * 100.0);
    QVERIFY2(std::abs(share.fraction - truth) * 100.0 <= 2.0,
             qPrintable(u"%1 %, truth %2 %"_s.arg(share.fraction * 100.0).arg(truth * 100.0)));
}

void TestGrainMap::particlesApartFromLines_data()
{
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<double>("radius");
    QTest::newRow("линии 2 px, частицы 10 px") << 2.0 << 10.0;
    QTest::newRow("линии 2 px, частицы 6 px") << 2.0 << 6.0;
    QTest::newRow("линии 1,5 px, частицы 10 px") << 1.5 << 10.0;
    // Lines that outlast the 3 × 3 opening, and particles small enough to vanish in the larger one that finds them.
    QTest::newRow("линии 3 px, частицы 6 px") << 3.0 << 6.0;
    QTest::newRow("линии 3 px, частицы 2,5 px") << 3.0 << 2.5;
}

// Dark round particles in the middle of the cells of a network of boundary lines, none touching one: the lines are
// left out and the particles keep their edges. Taking the edge off every dark piece would take 1 px of a radius of
// 6 to 10, a fifth to a third of their area.
void TestGrainMap::particlesApartFromLines()
{
    QFETCH(double, lineWidth);
    QFETCH(double, radius);
    constexpr int kSide = 480;
    constexpr int kPitch = 48;
    QImage image(kSide, kSide, QImage::Format_Grayscale8);
    image.fill(200);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(75, 75, 75), lineWidth));
    for (int at = kPitch / 2; at < kSide; at += kPitch) {
        painter.drawLine(QPointF(at, 0), QPointF(at, kSide));
        painter.drawLine(QPointF(0, at), QPointF(kSide, at));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 70, 70));
    int particles = 0;
    for (int y = kPitch; y < kSide; y += kPitch) {
        for (int x = kPitch; x < kSide; x += kPitch) {
            painter.drawEllipse(QPointF(x, y), radius, radius);
            ++particles;
        }
    }
    painter.end();
    const double truth = particles * std::numbers::pi * radius * radius / (double(kSide) * kSide);
    const PhaseShare share = phaseShare(image, Phase::Dark);
    QVERIFY(share.valid);
    qInfo("%.2f %% (truth %.2f), lines %.2f %%", share.fraction * 100.0, truth * 100.0, share.linesLeftOut * 100.0);
    QVERIFY(share.linesLeftOut > 0.03);
    QVERIFY2(std::abs(share.fraction - truth) * 100.0 <= 0.3,
             qPrintable(u"%1 %, truth %2 %"_s.arg(share.fraction * 100.0).arg(truth * 100.0)));
}

void TestGrainMap::countedGreyGivesTheShare_data()
{
    QTest::addColumn<double>("darkShare");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<bool>("darkPhase");
    QTest::addColumn<quint32>("seed");
    // Lines 2 px wide: a whole pixel along the dark grains taken; 1.5 px: three in four; 2.5 px: a second layer.
    QTest::newRow("тёмная, границы 2 px") << 0.4 << 2.0 << true << 62u;
    QTest::newRow("тёмная, границы 1,5 px") << 0.2 << 1.5 << true << 61u;
    QTest::newRow("тёмная, границы 2,5 px") << 0.2 << 2.5 << true << 67u;
    QTest::newRow("светлая, границы 2 px") << 0.4 << 2.0 << false << 62u;
}

// The window tints and counts at its own threshold the grey phaseShareGrey gives; at the share's threshold that
// grey counts the share's pixels, the lines and the edges along them left out, to the pixel.
void TestGrainMap::countedGreyGivesTheShare()
{
    QFETCH(double, darkShare);
    QFETCH(double, boundaryWidth);
    QFETCH(bool, darkPhase);
    QFETCH(quint32, seed);
    // Tall enough to be counted in bands of rows side by side, whose edges the walk along the lines crosses.
    const PoissonVoronoiPicture cells({{500, 800}, cellAreaForIntercept(30.0), boundaryWidth, 6.0, darkShare, seed});
    const Phase phase = darkPhase ? Phase::Dark : Phase::Light;
    const PhaseShare share = phaseShare(cells.image(), phase);
    QVERIFY(share.valid);
    int threshold = -1;
    const QImage grey = phaseShareGrey(cells.image(), phase, &threshold);
    QCOMPARE(threshold, share.threshold);
    QCOMPARE(grey.size(), cells.image().size());
    qint64 counted = 0;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            counted += (grey.constScanLine(y)[x] <= threshold) == darkPhase ? 1 : 0;
        }
    }
    const double total = double(grey.width()) * grey.height();
    QCOMPARE(counted, qint64(std::llround(share.fraction * total)));
    if (darkPhase) {
        QVERIFY(share.linesLeftOut > 0.01);
    }
}

void TestGrainMap::linesOnSmallPictures_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1 × 1") << QSize(1, 1);
    QTest::newRow("1 × 40") << QSize(1, 40);
    QTest::newRow("40 × 1") << QSize(40, 1);
    QTest::newRow("65 × 3") << QSize(65, 3);
    QTest::newRow("129 × 70") << QSize(129, 70);
    // Two bands of rows, the walk crossing from one to the other.
    QTest::newRow("130 × 520") << QSize(130, 520);
}

// A picture of a few rows or columns, or one as wide as a word of pixels and one more, with boundary lines and dark
// grains at its edges: the walk along the edges stays within it, and what is counted is what the counted grey shows.
void TestGrainMap::linesOnSmallPictures()
{
    QFETCH(QSize, size);
    const QImage image = PoissonVoronoiPicture({size, cellAreaForIntercept(12.0), 2.0, 6.0, 0.4, 71u}).image();
    for (const Phase phase : {Phase::Dark, Phase::Light}) {
        const PhaseShare share = phaseShare(image, phase);
        QVERIFY(share.valid);
        QVERIFY(share.fraction >= 0.0 && share.fraction <= 1.0);
        QVERIFY(share.linesLeftOut >= 0.0 && share.fraction + share.linesLeftOut <= 1.0 + 1e-12);
        int threshold = -1;
        const QImage grey = phaseShareGrey(image, phase, &threshold);
        qint64 counted = 0;
        for (int y = 0; y < grey.height(); ++y) {
            for (int x = 0; x < grey.width(); ++x) {
                counted += (grey.constScanLine(y)[x] <= threshold) == (phase == Phase::Dark) ? 1 : 0;
            }
        }
        QCOMPARE(counted, qint64(std::llround(share.fraction * size.width() * size.height())));
    }
}

// Dark graphite nodules, a tenth of an optical ductile iron: a histogram of two humps, parted at Otsu's level. The
// reference share is itself a threshold's, so the check is the range its maker found over thresholds from 30 below
// Otsu's to 15 above it; the edges' halfway grey, averaged mostly over the ground, counted 13.5 %.
void TestGrainMap::twoHumpedPhasePicture()
{
    const QString path = folder() + u"/particles_ductile_iron_graphite.png"_s;
    if (!QFileInfo::exists(path)) {
        QSKIP("the real specimens folder ../shared/specimens/real is absent");
    }
    const QImage image(path);
    QVERIFY(!image.isNull());
    const PhaseShare share = phaseShare(image, Phase::Dark);
    QVERIFY(share.valid);
    qInfo("%.2f %%, threshold %d, lines %.2f %%", share.fraction * 100.0, share.threshold, share.linesLeftOut * 100.0);
    QVERIFY2(share.fraction >= 0.0853 && share.fraction <= 0.1025, qPrintable(u"%1 %"_s.arg(share.fraction * 100.0)));
}

void TestGrainMap::softEdgedParticles_data()
{
    QTest::addColumn<int>("pitch");
    QTest::addColumn<double>("channel");
    QTest::addColumn<double>("spread");
    QTest::addColumn<double>("softness");
    QTest::addColumn<double>("noise");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("кубоиды γ′, каналы 3 px, края 1 px") << 40 << 3.0 << 0.15 << 1.0 << 8.0 << 75u;
    QTest::newRow("кубоиды γ′, каналы 5 px, сильный шум") << 50 << 5.0 << 0.2 << 1.5 << 14.0 << 72u;
    QTest::newRow("мелкие частицы в широких каналах") << 30 << 6.0 << 0.5 << 2.5 << 8.0 << 73u;
}

void TestGrainMap::softEdgedParticles()
{
    QFETCH(int, pitch);
    QFETCH(double, channel);
    QFETCH(double, spread);
    QFETCH(double, softness);
    QFETCH(double, noise);
    QFETCH(quint32, seed);
    const CuboidPicture picture = cuboidPicture(QSize(512, 512), pitch, channel, spread, softness, noise, seed);
    const PhaseShare share = phaseShare(picture.image, Phase::Dark);
    QVERIFY(share.valid);
    const double otsu = areaFraction(picture.image, otsuThreshold(greyHistogram(picture.image)), Phase::Dark, 0);
    qInfo("%.2f %% (truth %.2f, Otsu %.2f), threshold %d, lines %.2f %%", share.fraction * 100.0, picture.truth * 100.0,
          otsu * 100.0, share.threshold, share.linesLeftOut * 100.0);
    QVERIFY2(std::abs(share.fraction - picture.truth) * 100.0 <= 2.0,
             qPrintable(u"%1 %, truth %2 %"_s.arg(share.fraction * 100.0).arg(picture.truth * 100.0)));
}

QTEST_MAIN(TestGrainMap)

#include "tst_grainmap.moc"
