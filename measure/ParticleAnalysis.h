#pragma once

#include "measure/PhaseFraction.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRect>

namespace tevrolan {

// One horizontal run of a particle's pixels: row y, columns [begin, end).
struct ParticleRun
{
    int y = 0;
    int begin = 0;
    int end = 0;
};

// One dark particle and what is measured on it, in picture pixels.
struct Particle
{
    QList<ParticleRun> runs; // by row, then by column
    QRect bounds;
    QPointF centre;           // centre of area
    double area = 0.0;        // pixels, holes filled
    double perimeter = 0.0;   // Crofton's estimate from crossings in four directions
    double maxFeret = 0.0;    // largest caliper diameter
    double minFeret = 0.0;    // smallest caliper diameter
    double roundness = 0.0;   // area / (π·maxFeret²/4), the shape factor of ISO 945-4 and ASTM E2567
    double compactness = 0.0; // 4π·area / perimeter²
    double solidity = 0.0;    // area / area of the convex hull
    bool touchesEdge = false; // cut by the picture's edge: its true shape and size are unknown
    bool parted = false;      // parted automatically from a touching neighbour
};

// No unetched cast iron holds this much graphite (a grey iron of 4 % C holds some 12 % by area).
constexpr double kEtchedDarkShare = 0.3;
// Nor more than this: a grey iron of 4 % C holds some 12 % graphite by area.
constexpr double kMostGraphite = 0.15;

struct ParticleOptions
{
    // Dark is grey ≤ threshold on the picture with its lighting evened out. -1: Otsu's threshold, or, where that
    // makes more than kEtchedDarkShare of the picture dark (an etched matrix: pearlite as dark as the graphite
    // nearly), the lower of the two thresholds that part graphite, pearlite and ferrite.
    int threshold = -1;
    // An etched picture: graphite is parted from the matrix by the lower of the three-class thresholds whatever
    // share the dark takes (pearlite under 30 % of the field passes the rule above unseen).
    bool etched = false;
    // Dark lines thinner than this (an opening with a square of this side) are left out: the etched boundaries
    // of ferrite grains, scratches; as the phase share leaves them out.
    int thinnestPixels = 3;
    // Lines the user drew to part touching particles, in picture pixels.
    QList<QLineF> cuts;
    // Touching round particles are parted automatically where each part is round on its own.
    bool partTouching = true;
};

struct ParticleAnalysis
{
    QSize size;
    int threshold = 0;
    // Every dark particle found, the smallest specks and those cut by the edge among them; which of them a
    // rating counts is the rating's rule.
    QList<Particle> particles;
    // Dark pixels in all, holes filled.
    qint64 darkPixels = 0;
    // Light boxes drawn over the picture (a scale bar's, a panel's tag): the dark particles inside them are their
    // writing, not the specimen's, and are left out.
    QList<QRect> labelBoxes;
};

// The lower of the two thresholds that best part three classes of grey (Otsu's between-class variance).
int lowerOfThreeClassThresholds(const QImage &grey);
// The same over a histogram of greys: those of the specimen alone, a label's left out.
int lowerOfThreeClassThresholds(const GreyHistogram &histogram);

// The dark particles of a picture (8-connected, holes filled), each measured. A picture that is not valid gives
// no particles.
ParticleAnalysis analyseParticles(const QImage &image, const ParticleOptions &options = {});

// The measurements of one particle given by its runs (sorted by row, then column, 8-connected).
Particle measureParticle(QList<ParticleRun> runs, QSize pictureSize);

// The index of the particle holding the picture pixel, or -1.
qsizetype particleAt(const ParticleAnalysis &analysis, QPoint pixel);

} // namespace tevrolan
