#include "measure/GraphiteRating.h"

#include "measure/GreyImage.h"
#include "measure/PhaseFraction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Lower limits of ISO 945-1's size classes 1..7 in micrometres of the specimen (class 8 is below 15).
constexpr std::array<double, 7> kSizeFloors{1000.0, 500.0, 250.0, 120.0, 60.0, 30.0, 15.0};

// The pearlite's lamellae and the ferrite's boundaries are finer than this many pixels; the matrix is parted on
// the picture smoothed over a square of this side.
constexpr int kMatrixSmoothing = 5;

} // namespace

GraphiteForm graphiteForm(double roundness)
{
    if (roundness >= 0.8) {
        return GraphiteForm::VI;
    }
    if (roundness >= 0.6) {
        return GraphiteForm::V;
    }
    if (roundness >= 0.4) {
        return GraphiteForm::IV;
    }
    if (roundness >= 0.15) {
        return GraphiteForm::III;
    }
    return GraphiteForm::I;
}

GraphiteForm graphiteForm(const Particle &particle)
{
    const GraphiteForm byRoundness = graphiteForm(particle.roundness);
    if (isNodule(byRoundness) || particle.maxFeret <= 0.0 || particle.perimeter <= 0.0) {
        return byRoundness;
    }
    const double calipers = particle.minFeret / particle.maxFeret;
    const double meanWidth = 2.0 * particle.area / particle.perimeter;
    if (calipers >= kCrabCalipers && particle.solidity < kCrabSolidity &&
        particle.maxFeret <= kCrabLength * meanWidth) {
        return GraphiteForm::II;
    }
    return byRoundness;
}

bool isNodule(GraphiteForm form)
{
    return form == GraphiteForm::V || form == GraphiteForm::VI;
}

QString isoFormName(GraphiteForm form)
{
    static const std::array<QString, 7> names{u""_s, u"I"_s, u"II"_s, u"III"_s, u"IV"_s, u"V"_s, u"VI"_s};
    return names[size_t(form)];
}

QString gostFormName(GraphiteForm form)
{
    static const std::array<QString, 7> names{
        u""_s, u"ПГф1"_s, u"в ГОСТ 3443-87 не выделена"_s, u"ВГф"_s, u"ШГф1"_s, u"ШГф3"_s, u"ШГф4"_s};
    return names[size_t(form)];
}

int isoSizeClass(double micrometres)
{
    for (size_t i = 0; i < kSizeFloors.size(); ++i) {
        if (micrometres >= kSizeFloors[i]) {
            return int(i) + 1;
        }
    }
    return 8;
}

double isoSizeClassFloor(int sizeClass)
{
    return sizeClass >= 1 && sizeClass <= 7 ? kSizeFloors[size_t(sizeClass - 1)] : 0.0;
}

QString gostSizeName(int isoClass, bool nodular)
{
    static const std::array<int, 9> flakes{0, 1000, 750, 350, 180, 90, 45, 25, 15};
    static const std::array<int, 9> nodules{0, 360, 360, 360, 180, 90, 45, 25, 15};
    if (isoClass < 1 || isoClass > 8) {
        return {};
    }
    return (nodular ? u"ШГд"_s : u"ПГд"_s) + QString::number((nodular ? nodules : flakes)[size_t(isoClass)]);
}

QString gostAmountName(double sharePercent, bool nodular)
{
    const int number = sharePercent < 3.0    ? 2
                       : sharePercent < 5.0  ? 4
                       : sharePercent < 8.0  ? 6
                       : sharePercent < 12.0 ? 10
                                             : 12;
    return (nodular ? u"ШГ"_s : u"ПГ"_s) + QString::number(number);
}

QString gostPearliteName(double pearliteShare)
{
    const double percent = pearliteShare * 100.0;
    struct Step
    {
        double floor;
        const char16_t *name;
    };
    static constexpr std::array<Step, 8> steps{{{98.0, u"П"},
                                                {94.0, u"П96"},
                                                {90.0, u"П92"},
                                                {80.0, u"П85"},
                                                {60.0, u"П70"},
                                                {30.0, u"П45"},
                                                {10.0, u"П20"},
                                                {2.0, u"П6"}}};
    for (const Step &step : steps) {
        if (percent >= step.floor) {
            return QString::fromUtf16(step.name);
        }
    }
    return u"Ф"_s;
}

GraphiteRating rateGraphite(const ParticleAnalysis &analysis, double micrometresPerPixel,
                            const QSet<qsizetype> &excluded, const GraphiteRules &rules)
{
    GraphiteRating rating;
    const double fieldPixels = double(analysis.size.width()) * double(analysis.size.height());
    if (micrometresPerPixel <= 0.0 || fieldPixels <= 0.0) {
        rating.status = QList<ParticleStatus>(analysis.particles.size(), ParticleStatus::TooSmall);
        rating.form = QList<GraphiteForm>(analysis.particles.size(), GraphiteForm::I);
        return rating;
    }
    double graphitePixels = 0.0;
    double countedArea = 0.0;
    double noduleArea = 0.0;
    double sizedArea = 0.0;
    double fusedArea = 0.0;
    for (qsizetype i = 0; i < analysis.particles.size(); ++i) {
        const Particle &particle = analysis.particles[i];
        const double feret = particle.maxFeret * micrometresPerPixel;
        const GraphiteForm form = graphiteForm(particle);
        ParticleStatus status = ParticleStatus::Counted;
        if (excluded.contains(i)) {
            status = ParticleStatus::Excluded;
        } else if (particle.touchesEdge) {
            // What the edge leaves of a particle says nothing of its size: a nodule whose centre lies outside may
            // show a sliver only, and dropping the slivers would bias the count low (by 4 % on 40 µm nodules).
            status = ParticleStatus::Edge;
        } else if (feret < rules.smallestMicrometres) {
            status = ParticleStatus::TooSmall;
        }
        rating.status.append(status);
        rating.form.append(form);
        if (status == ParticleStatus::Excluded) {
            ++rating.excluded;
            continue;
        }
        if (status == ParticleStatus::TooSmall) {
            ++rating.tooSmall;
            continue;
        }
        graphitePixels += particle.area;
        if (status == ParticleStatus::Edge) {
            ++rating.edge;
            continue;
        }
        ++rating.counted;
        countedArea += particle.area;
        ++rating.formCount[size_t(form)];
        rating.formArea[size_t(form)] += particle.area;
        // A crab's outline runs out and back along each of its arms, as long as crossed flakes' for its size; its
        // largest Feret diameter is its own size all the same.
        if (!isNodule(form) && form != GraphiteForm::II &&
            particle.perimeter > 2.0 * kFusedFlakes * particle.maxFeret) {
            // Flakes that cross are one particle whose outline runs round several flakes' lengths: its largest
            // Feret diameter is no flake's length, and the size class is the flakes' (on the atlas's grey iron such
            // networks of 330–440 µm put the class at 3 for flakes of 140 µm drawn). Their area stays in the share.
            ++rating.fused;
            fusedArea += particle.area;
            rating.roundness.append(particle.roundness);
            continue;
        }
        const int sizeClass = isoSizeClass(feret);
        ++rating.sizeCount[size_t(sizeClass)];
        rating.sizeArea[size_t(sizeClass)] += particle.area;
        sizedArea += particle.area;
        rating.feretMicrometres.append(feret);
        rating.roundness.append(particle.roundness);
        if (isNodule(form)) {
            ++rating.nodules;
            noduleArea += particle.area;
        }
    }
    const double fieldSquareMillimetres = fieldPixels * micrometresPerPixel * micrometresPerPixel * 1e-6;
    rating.graphiteSharePercent = 100.0 * graphitePixels / fieldPixels;
    rating.darkGround = double(analysis.darkPixels) > 0.5 * fieldPixels;
    if (rating.counted == 0 || rating.darkGround) {
        return rating;
    }
    for (size_t i = 0; i < rating.formArea.size(); ++i) {
        rating.formArea[i] /= countedArea;
    }
    for (size_t i = 0; i < rating.sizeArea.size(); ++i) {
        rating.sizeArea[i] = sizedArea > 0.0 ? rating.sizeArea[i] / sizedArea : 0.0;
    }
    rating.fusedAreaShare = fusedArea / countedArea;
    rating.nodularityByNumber = 100.0 * rating.nodules / rating.counted;
    rating.nodularityByArea = 100.0 * noduleArea / countedArea;
    const double particles = rating.counted + 0.5 * rating.edge;
    rating.particlesPerSquareMillimetre = particles / fieldSquareMillimetres;
    rating.nodulesPerSquareMillimetre = particles * (double(rating.nodules) / rating.counted) / fieldSquareMillimetres;
    rating.sizeClass =
        sizedArea > 0.0
            ? int(std::max_element(rating.sizeArea.begin() + 1, rating.sizeArea.end()) - rating.sizeArea.begin())
            : 0;
    rating.mainForm =
        GraphiteForm(std::max_element(rating.formArea.begin() + 1, rating.formArea.end()) - rating.formArea.begin());
    rating.nodular = rating.nodularityByArea >= 50.0;
    rating.valid = true;
    return rating;
}

double pearliteShareOfMatrix(const QImage &image, const ParticleAnalysis &graphite)
{
    const QImage grey = greyForAnalysis(image);
    if (grey.isNull() || grey.size() != graphite.size) {
        return -1.0;
    }
    const int w = grey.width();
    const int h = grey.height();
    std::vector<uint8_t> left(size_t(w) * size_t(h), 0);
    constexpr int rim = 2;
    for (const Particle &particle : graphite.particles) {
        for (const ParticleRun &run : particle.runs) {
            for (int y = std::max(0, run.y - rim); y <= std::min(h - 1, run.y + rim); ++y) {
                std::fill(left.begin() + qsizetype(y) * w + std::max(0, run.begin - rim),
                          left.begin() + qsizetype(y) * w + std::min(w, run.end + rim), 1);
            }
        }
    }
    // A label's box is neither ferrite nor pearlite.
    for (const QRect &box : graphite.labelBoxes) {
        const QRect inside = box.intersected(QRect(0, 0, w, h));
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            std::fill(left.begin() + qsizetype(y) * w + inside.left(),
                      left.begin() + qsizetype(y) * w + inside.right() + 1, 1);
        }
    }
    // A box mean by summed-area table, so that lamellae and their gaps read as one pearlite grey.
    std::vector<qint64> table(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *line = grey.constScanLine(y);
        qint64 row = 0;
        for (int x = 0; x < w; ++x) {
            row += line[x];
            table[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] =
                table[size_t(y) * size_t(w + 1) + size_t(x + 1)] + row;
        }
    }
    GreyHistogram histogram{};
    const int r = kMatrixSmoothing / 2;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r);
        const int y1 = std::min(h, y + r + 1);
        for (int x = 0; x < w; ++x) {
            if (left[size_t(y) * size_t(w) + size_t(x)] != 0) {
                continue;
            }
            const int x0 = std::max(0, x - r);
            const int x1 = std::min(w, x + r + 1);
            const qint64 total =
                table[size_t(y1) * size_t(w + 1) + size_t(x1)] - table[size_t(y0) * size_t(w + 1) + size_t(x1)] -
                table[size_t(y1) * size_t(w + 1) + size_t(x0)] + table[size_t(y0) * size_t(w + 1) + size_t(x0)];
            ++histogram[size_t(total / ((y1 - y0) * (x1 - x0)))];
        }
    }
    qint64 metal = 0;
    for (const qint64 n : histogram) {
        metal += n;
    }
    if (metal == 0) {
        return -1.0;
    }
    // Ferrite and pearlite are parted at Kittler and Illingworth's minimum-error level: two normal classes, each
    // of its own size and spread. Otsu's level leans into the larger class where the two are far from equal: on
    // figure 38's П96 it took the lightest pearlite colonies for ferrite and read 0,90 for the 0,95 drawn.
    double all = 0.0;
    for (const qint64 n : histogram) {
        all += double(n);
    }
    double best = std::numeric_limits<double>::max();
    int level = otsuThreshold(histogram);
    double n1 = 0.0;
    double s1 = 0.0;
    double q1 = 0.0;
    double totalSum = 0.0;
    double totalSquares = 0.0;
    for (int g = 0; g < 256; ++g) {
        totalSum += double(g) * double(histogram[size_t(g)]);
        totalSquares += double(g) * double(g) * double(histogram[size_t(g)]);
    }
    for (int t = 0; t < 255; ++t) {
        const auto n = double(histogram[size_t(t)]);
        n1 += n;
        s1 += n * t;
        q1 += n * t * t;
        const double n2 = all - n1;
        if (n1 < 1.0 || n2 < 1.0) {
            continue;
        }
        const double m1 = s1 / n1;
        const double m2 = (totalSum - s1) / n2;
        const double v1 = q1 / n1 - m1 * m1;
        const double v2 = (totalSquares - q1) / n2 - m2 * m2;
        if (v1 <= 0.25 || v2 <= 0.25) {
            continue;
        }
        const double p1 = n1 / all;
        const double p2 = n2 / all;
        const double error = p1 * std::log(v1) + p2 * std::log(v2) - 2.0 * (p1 * std::log(p1) + p2 * std::log(p2));
        if (error < best) {
            best = error;
            level = t;
        }
    }
    return areaFraction(histogram, level, Phase::Dark);
}

} // namespace tevrolan
