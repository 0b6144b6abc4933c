#pragma once

#include "measure/ParticleAnalysis.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <array>

namespace tevrolan {

// The graphite forms of ISO 945-1: I lamellar (flakes), II crab-like (a compact core with short thick arms), III
// vermicular, IV temper (irregular nodules), V imperfectly and VI perfectly spheroidal. Roundness orders I, III, IV,
// V and VI; form II spans the roundness of III and IV and is told by its outline (see graphiteForm(Particle)).
enum class GraphiteForm
{
    I = 1,
    II,
    III,
    IV,
    V,
    VI
};

// What a particle is to the rating.
enum class ParticleStatus
{
    Counted,  // rated for form and size
    Edge,     // cut by the picture's edge, whatever it shows of its size: its area counts, its form and size
              // do not, in the count it is half
    TooSmall, // shorter than the smallest size the standards count (10 µm): left out of everything
    Excluded  // left out by the user
};

// A flake's outline runs along it and back, some twice its length whatever its curl; one this many times longer
// than that goes round several flakes that cross.
constexpr double kFusedFlakes = 2.0;

struct GraphiteRules
{
    // ISO 945-4 and ASTM E2567 count no particle whose largest Feret diameter is under 10 µm.
    double smallestMicrometres = 10.0;
};

// The roundness limits of the forms: VI from 0.8, V from 0.6 (the nodules of ASTM E2567 and ISO 945-4),
// IV from 0.4, III from 0.15; below, flakes.
GraphiteForm graphiteForm(double roundness);

// Form II, the crab: arms on every side, so its two calipers are near alike where a worm's or a flake's are not;
// deep bays between the arms, so it fills its hull less than a lumpy nodule of form IV; and the arms short and
// thick, so its largest Feret diameter is a few times its mean width (2·area / perimeter), where a rosette of
// crossed flakes, as spread and as hollow, is many times longer than thick. Drawn crabs of 4–8 arms (noise, blur
// and uneven light among them) measure a caliper ratio of 0.62–0.93, a solidity of 0.45–0.73 and a length of
// 4.6–8.5 widths; drawn worms a caliper ratio under 0.3, flakes 18–43 widths, ellipses of form IV a solidity of 1.
// A particle of roundness 0.6 and over is a nodule by ISO 945-4's measure whatever its outline. ISO 945-1 draws
// the crab but states no measure of it: the limits are ours, set on the drawn shapes, and what a crab is on a
// real specimen is the metallographer's to confirm.
constexpr double kCrabCalipers = 0.6;  // smallest over largest Feret diameter, at least
constexpr double kCrabSolidity = 0.75; // area over convex hull area, under
constexpr double kCrabLength = 9.0;    // largest Feret diameter in mean widths, at most
// A particle's form: a non-nodule that passes the three limits is a crab, the rest go by roundness.
GraphiteForm graphiteForm(const Particle &particle);
bool isNodule(GraphiteForm form);
QString isoFormName(GraphiteForm form);
// ГОСТ 3443-87's name of the form: ПГф1 (пластинчатый), ВГф (вермикулярный), ШГф1…ШГф4 (шаровидный, от
// неправильной до правильной формы). The standard's tables of form (plates of flakes ПГф1–ПГф4 by their
// layout — straight, curled, in nests, in rosettes — of vermicular and of spheroidal graphite, as we read them)
// hold no compact particle with arms: ISO 945-1's form II has no name there, and is said to have none rather than
// given a flake's name (ПГф2 is curled flakes).
QString gostFormName(GraphiteForm form);

// ISO 945-1's size class 1–8 of a particle's largest dimension in micrometres (at ×100: over 100 mm is class 1,
// 50–100 mm class 2, …, under 1.5 mm class 8).
int isoSizeClass(double micrometres);
// The class's lower limit in micrometres (0 for class 8).
double isoSizeClassFloor(int sizeClass);
// ГОСТ 3443-87: ПГд15…ПГд1000 for flakes' length, ШГд15…ШГд360 for nodules' diameter, on the same limits.
QString gostSizeName(int isoClass, bool nodular);
// ГОСТ 3443-87's amount of graphite: ПГ2 (up to 3 %), ПГ4 (3–5), ПГ6 (5–8), ПГ10 (8–12), ПГ12 (over 12);
// ШГ… for nodular graphite.
QString gostAmountName(double sharePercent, bool nodular);
// ГОСТ 3443-87's matrix: П (pearlite over 98 %), П96, П92, П85, П70, П45, П20, П6, Ф (pearlite under 2 %).
QString gostPearliteName(double pearliteShare);

struct GraphiteRating
{
    QList<ParticleStatus> status; // one per particle of the analysis
    QList<GraphiteForm> form;     // one per particle; meaningful for the counted ones
    int counted = 0;
    int nodules = 0;
    int edge = 0;
    int tooSmall = 0;
    int excluded = 0;
    double nodularityByNumber = 0.0; // %
    double nodularityByArea = 0.0;   // %
    double nodulesPerSquareMillimetre = 0.0;
    double particlesPerSquareMillimetre = 0.0;
    double graphiteSharePercent = 0.0;
    std::array<int, 7> formCount{};   // by form 1..6
    std::array<double, 7> formArea{}; // share of the counted graphite's area, by form 1..6
    std::array<int, 9> sizeCount{};   // by ISO 945-1 class 1..8
    std::array<double, 9> sizeArea{}; // share of the sized graphite's area, by class 1..8
    // Counted flakes fused where they cross (an outline longer than twice kFusedFlakes largest Feret diameters):
    // rated for form and amount, not for size.
    int fused = 0;
    double fusedAreaShare = 0.0;             // of the counted graphite's area
    int sizeClass = 0;                       // the class holding most of the counted graphite; 0: none
    GraphiteForm mainForm = GraphiteForm::I; // the form holding most of the counted graphite
    bool nodular = false;                    // nodularity by area is at least half
    QList<double> feretMicrometres;          // of the counted particles, for the size histogram
    QList<double> roundness;                 // of the counted particles, for the roundness histogram
    // Dark over more than half the field: not graphite on a light ground (an etched matrix, light particles on a
    // dark one); nothing is rated.
    bool darkGround = false;
    bool valid = false; // a scale, a light ground and at least one counted particle
};

// The graphite of a ductile, vermicular, malleable or grey iron rated by ISO 945-1, ISO 945-4, ASTM E2567 and
// ГОСТ 3443-87 from its particles. Nodularity by number is the nodules' share of the counted particles, by area
// their share of the counted particles' area. The count per mm² takes each particle cut by the edge as half (as
// the planimetric count does, so that the count of a field is not biased low), shared between nodules and the
// rest as the whole particles are. The graphite share is all particles not too small, edge ones with them.
GraphiteRating rateGraphite(const ParticleAnalysis &analysis, double micrometresPerPixel,
                            const QSet<qsizetype> &excluded = {}, const GraphiteRules &rules = {});

// On an etched picture: the pearlite share (0..1) of the metal, graphite left out. Graphite pixels and a rim of
// two pixels round them are left out; the rest, smoothed over the pearlite's lamellae, is parted into dark
// (pearlite) and light (ferrite) by Otsu's threshold. -1 when no metal is left.
double pearliteShareOfMatrix(const QImage &image, const ParticleAnalysis &graphite);

} // namespace tevrolan
