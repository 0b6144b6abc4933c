#pragma once

#include "measure/CountingRegion.h"
#include "measure/FieldStatistics.h"
#include "measure/GrainMap.h"
#include "measure/GrainMapEdit.h"
#include "measure/GrainSize.h"
#include "measure/PhaseFraction.h"
#include "measure/PlanimetricCount.h"
#include "measure/PointGrid.h"

#include <QFutureWatcher>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QObject>
#include <QPicture>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QUndoStack;

namespace tevrolan {

// What is drawn over a picture, in picture pixels.
struct MicrographOverlay
{
    QList<QLineF> lengths;   // measured lines
    QList<QLineF> testLines; // test lines of the intercept method
    QList<QPointF> intercepts;
    // Intercepts where a test line passes through a triple point of the grain map's network: each counts 1½.
    QList<QPointF> triplePoints;
    std::optional<QLineF> calibrationLine;
    // The planimetric (Jeffries) count: its region and a mark in each grain counted whole or cut.
    std::optional<CountingRegion> region;
    QList<QPointF> grainsInside;
    QList<QPointF> grainsCut;
    // The point count: each point on the phase or off it.
    QList<GridPoint> gridPoints;
    // The phase at the threshold, tinted over the picture; null when not shown.
    QImage phaseTint;
    // The grain map's network and what it left out, drawn over the picture; null when not shown.
    QImage grainMap;
    // The cast-iron panel's particles, each coloured by its class; null when not shown.
    QImage particleTint;
};

// One field of view's results, as added to the list of fields; a method not used on it has no value.
struct FieldRecord
{
    std::optional<double> interceptGrainNumber;   // G by intercepts, ASTM E112
    std::optional<double> planimetricGrainNumber; // G by the Jeffries count
    std::optional<double> areaFraction;           // phase by threshold, 0..1
    std::optional<double> pointFraction;          // phase by points, 0..1
    // What the grain numbers come from, which ASTM E112 averages over fields rather than the numbers themselves.
    std::optional<double> interceptMicrometres;
    std::optional<double> grainsPerSquareMillimetre;
};

bool operator==(const FieldRecord &a, const FieldRecord &b);
bool operator==(const CountingRegion &a, const CountingRegion &b);
bool operator==(const GridPoint &a, const GridPoint &b);

// The cast-iron rating as the user asked for it: whether the graphite is rated (and the matrix with it, on an etched
// picture), the lines that part touching particles and a point inside each particle left out. The particles and their
// ratings are made again from these and the picture.
struct CastIronState
{
    bool rated = false;
    bool matrix = false;
    QList<QLineF> cuts;
    QList<QPointF> leftOut;

    bool operator==(const CastIronState &other) const = default;
};

// Everything a user has measured on one picture, without what is made from the picture (the tint, the grey copy):
// what undo restores and a measurement file keeps, compared whole to tell an edit from a click that changed nothing.
struct MeasurementState
{
    std::optional<double> calibration;
    QString calibrationSource;
    QList<QLineF> lengths;
    QList<QLineF> testLines;
    QList<QPointF> intercepts;
    std::optional<QLineF> calibrationLine;
    std::optional<CountingRegion> region;
    QList<QPointF> grainsInside;
    QList<QPointF> grainsCut;
    QList<GridPoint> gridPoints;
    // None until the picture's threshold was looked at: Otsu's is then found anew.
    std::optional<int> threshold;
    Phase phase = Phase::Dark;
    bool tintShown = false;
    QList<FieldRecord> fields;
    CastIronState castIron;
    // The user says the picture is of an annealed or normalised hypoeutectoid carbon steel.
    bool carbonSteel = false;
    QList<QPointF> triplePoints;
    // The user's corrections of the grain map, in the order made; applied again to a map built anew.
    QList<GrainMapCorrection> grainMapCorrections;
    // The intercepts were found on the grain map: a correction of it finds them again.
    bool interceptsFromMap = false;

    bool operator==(const MeasurementState &other) const = default;
};

// A column of the list of fields: its title, the value it shows, and whether that is a fraction.
struct FieldMethod
{
    QString title;
    std::optional<double> FieldRecord::*value;
    bool fraction;
};
// The methods in the order the window and the report list them.
const QList<FieldMethod> &fieldMethods();

// Everything measured on one picture: its calibration and where it came
// from, the lines and marks, and what they add up to. The window's views,
// side panel and report all show this one object and repaint on changed();
// whoever edits it calls one of its operations and nothing else. Each
// operation that changes what was measured is one step on its undo stack,
// named for the Undo and Redo of the window's menu; a new picture starts a
// new history.
class Measurements final : public QObject
{
    Q_OBJECT

public:
    explicit Measurements(QObject *parent = nullptr);
    ~Measurements() override;

    // The history of edits; clean when what is measured is saved.
    QUndoStack *undoStack() const { return m_undo; }
    // Something measured here is not yet saved to a file.
    bool isModified() const;
    // What is measured now has been saved (or was just opened from a file).
    void markSaved();
    // Starts a new history from what is here now, as a new picture does; still modified while unsaved fields stay.
    void forgetHistory();
    MeasurementState state() const;
    // Takes a state as opened from a file: a new history, nothing modified.
    void open(const MeasurementState &state);

    // Micrometres per picture pixel; none until calibrated.
    std::optional<double> calibration() const { return m_calibration; }
    // How the calibration was found: "по странице атласа", …
    QString calibrationSource() const { return m_calibrationSource; }
    void setCalibration(std::optional<double> micrometresPerPixel, const QString &source);
    // The scale found along the calibration line, which goes with it.
    void calibrateFromLine(double micrometresPerPixel, const QString &source);
    // The calibration a picture comes with (its page's, its file's): part of opening it, not a step to undo.
    void adoptCalibration(std::optional<double> micrometresPerPixel, const QString &source);

    const MicrographOverlay &overlay() const { return m_overlay; }
    void setCalibrationLine(std::optional<QLineF> line);
    void addLength(const QLineF &line);
    void removeLength(qsizetype index);
    void addTestLine(const QLineF &line);
    // Four horizontal and three vertical lines across a picture of `pictureSize`.
    void addTestPattern(QSize pictureSize);
    void addIntercept(QPointF point);
    void clearGrainSize();
    // Everything but the calibration, as for a new picture.
    void clearMarks();

    // The picture the automatic counts read; its grey copy and threshold are made when first needed.
    void setPicture(const QImage &picture);
    // The whole picture, come in for the one measured so far from its size alone while it was decoded: the marks
    // made meanwhile stay, and what reads pixels reads these.
    void fillInPicture(const QImage &picture);
    // Replaces the intercepts with those found along the test lines: the crossings of the grain map's network where
    // there is a map (triple points counted 1½), else dark valleys along the lines. False while the map is being
    // built: the intercepts are found when it is.
    bool findIntercepts();

    // The grain map of the picture, the user's corrections applied; null until built. Built when first asked for:
    // a small picture's at once, a larger one's off the window's thread, its progress told by grainMapProgress.
    const GrainMap &grainMap() const { return m_map; }
    void requestGrainMap();
    bool isGrainMapBuilding() const { return m_mapBuilding != 0; }
    // Whether a map can be built for the picture at all (its size is within what grainMap takes).
    bool isGrainMapPossible() const;
    const QList<GrainMapCorrection> &grainMapCorrections() const { return m_mapCorrections; }
    // A correction of the map, one step to undo: the intercepts found on the map and the grains of the region are
    // counted again. False when it changed nothing.
    bool correctGrainMap(const GrainMapCorrection &correction);
    // The network drawn over the picture (built first if need be).
    void setGrainMapShown(bool shown);
    bool isGrainMapShown() const { return m_mapShown; }
    // Whether annealing twins (bands between two parallel straight borders inside a grain) are taken as part of
    // their grain rather than as boundaries. A change builds the map again, and the intercepts found on it and the
    // region's grains are counted again on the new one, one step to undo.
    void setTwinsLeftOut(bool leftOut);
    bool areTwinsLeftOut() const { return m_mapOptions.leaveOutTwins; }
    // Removes the intercept within `reach` picture pixels of `point`; false when there is none.
    bool removeInterceptNear(QPointF point, double reach);

    // Counts the grains of `region` (picture pixels), on the grain map where one can be built (when it comes in, if
    // it is being built); needs a calibration for the area.
    void setRegion(const CountingRegion &region);
    // The region waits for the grain map to count its grains.
    bool isRegionWaitingForMap() const { return m_countWhenBuilt != 0; }
    // A click in the region: the mark within `reach` turns from whole to cut, from cut to none; elsewhere
    // inside the region a grain counted whole is added.
    void correctGrain(QPointF point, double reach);
    PlanimetricResult planimetricResult() const;

    int threshold() const;
    Phase phase() const { return m_phase; }
    void setThreshold(int threshold, Phase phase);
    // Otsu's threshold of the picture, the one used until another is set.
    void useOtsuThreshold();
    void setTintShown(bool shown);
    // The phase's area fraction at the threshold (0..1), lighting evened and thin boundary lines left out as the
    // command line's phaseShare does; the tint shows the same pixels.
    double areaFraction() const;
    bool isTintShown() const { return m_tintShown; }
    // The user says the picture is of an annealed or normalised hypoeutectoid carbon steel: only then is the
    // carbon estimated from the dark phase's share.
    bool isCarbonSteel() const { return m_carbonSteel; }
    void setCarbonSteel(bool carbonSteel);
    // A grid of `across` × `down` points over the picture, each classified at the threshold.
    void addPointGrid(int across, int down);
    void flipPointNear(QPointF point, double reach);
    PointCountResult pointCount() const;

    const QList<FieldRecord> &fields() const { return m_fields; }
    // The results of this field as addField() would add them.
    FieldRecord currentField() const;
    // The number (from 1) of a field in the list with just these results; none when it is new.
    std::optional<int> takenAs(const FieldRecord &field) const;
    // The results of this field added to the list of fields.
    void addField();
    void removeField(qsizetype index);
    void clearFields();
    // Per-method statistics over the fields that have a value of it.
    FieldStatistics fieldStatistics(std::optional<double> FieldRecord::*value) const;
    // The summary of a method over the fields, in words, as the panel and the report show it: for the grain
    // numbers, G of the mean ℓ (or N_A) with the spread of ℓ (or N_A) (ASTM E112); for the shares their own mean and
    // spread (E562); with a warning when too few fields stand behind the interval.
    QString fieldSummary(const FieldMethod &method) const;

    InterceptResult grainSize() const;
    // The measured lengths as tab-separated text, a heading row first.
    QString lengthsText() const;
    // The list of fields and, below it, each method's statistics, as tab-separated text.
    QString fieldsText() const;
    // The grey levels of the picture as the phase share reads them (lines too thin for a phase left out).
    GreyHistogram phaseHistogram() const;

    // The picture as the automatic counts read it (null while it is still decoding).
    const QImage &picture() const { return m_picture; }
    // A cast iron, by its figure's caption or by its graphite rated: the lever rule of steel gives no carbon for it,
    // so none is offered.
    bool isCastIron() const { return m_castIronByCaption || m_castIron.rated; }
    // The caption a picture comes with says it is a cast iron: part of opening it, not a step to undo.
    void adoptCastIronCaption(bool castIron);
    // The graphite rating asked for and the user's corrections of it; the cast-iron panel rates by these.
    const CastIronState &castIron() const { return m_castIron; }
    // The graphite rated, with the matrix's pearlite when `matrix`; the corrections made so far stay.
    void rateGraphite(bool matrix);
    // The graphite of a figure rated as it opens: part of opening it, not a step to undo.
    void adoptGraphiteRating();
    // The particles left out of the rating, each by a point inside it.
    void setParticlesLeftOut(const QList<QPointF> &points);
    // A line drawn across touching particles parts them.
    void partParticles(const QLineF &line);
    // What the cast-iron panel made of the rating: its particles over the picture, its lines and plotted histograms
    // (painted as vectors) for the report. Made from the state above, so not part of it.
    void setCastIronRating(const QImage &particleTint, const QStringList &lines, const QPicture &plots);
    const QStringList &castIronLines() const { return m_castIronLines; }
    const QPicture &castIronPlots() const { return m_castIronPlots; }

Q_SIGNALS:
    void changed();
    // The grain map is being built, `percent` of it done; then built (grainMap() may still be null, for a picture
    // of a size it is not built for).
    void grainMapProgress(int percent);
    void grainMapBuilt();

private:
    class StateCommand;
    // Runs `change` and, when it changed what is measured, records it as one undoable step named `text`; steps of
    // the same nonzero `mergeId` in a row fold into one (a threshold dragged along).
    template <typename Change> void edit(const QString &text, Change change, int mergeId = 0);
    // Sets the state without a step of the history.
    void apply(const MeasurementState &state);

    std::optional<double> m_calibration;
    QString m_calibrationSource;
    void ensureGrey() const;
    // phaseShareGrey of the picture for m_phase, and its histogram.
    const QImage &ensurePhaseGrey() const;
    void retint();
    void startGrainMap();
    void grainMapDone();
    void adoptGrainMap(GrainMap found);
    // The map as built with `corrections` applied: those applied now beyond the ones both share taken back, and the
    // rest made.
    void correctMapTo(const QList<GrainMapCorrection> &corrections);
    void dropGrainMap();
    void marksFromMap();
    void countFromMap();
    void redrawGrainMap();
    void redrawGrainMap(const QRect &touched);

    MicrographOverlay m_overlay;
    QImage m_picture;
    // Made from the picture when first needed, and kept until the next one.
    mutable QImage m_grey;
    mutable GreyHistogram m_histogram{};
    mutable QImage m_phaseGrey;
    mutable Phase m_phaseGreyPhase = Phase::Dark;
    mutable GreyHistogram m_phaseHistogram{};
    mutable std::optional<int> m_threshold;
    Phase m_phase = Phase::Dark;
    bool m_tintShown = false;
    bool m_carbonSteel = false;
    mutable int m_phaseOtsu = 127;
    QList<FieldRecord> m_fields;
    CastIronState m_castIron;
    bool m_castIronByCaption = false;
    QStringList m_castIronLines;
    QPicture m_castIronPlots;
    std::shared_ptr<const GrainMap> m_foundMap;
    GrainMap m_map;
    QList<GrainMapCorrection> m_mapCorrections;
    // What each of m_mapCorrections changed on m_map, to take it back; as many while there is a map.
    std::vector<GrainMapChanges> m_mapChanges;
    bool m_interceptsFromMap = false;
    GrainTally m_tally;
    bool m_mapShown = false;
    // The picture (its cache key) whose map is being built; 0: none.
    qint64 m_mapBuilding = 0;
    QFutureWatcher<GrainMap> m_mapWatcher;
    std::shared_ptr<std::atomic<bool>> m_mapCancel;
    bool m_findWhenBuilt = false;
    bool m_recountWhenBuilt = false;
    GrainMapOptions m_mapOptions;
    // The undo step the region was set by, to fold its count into when the map comes in; 0: no region waits.
    int m_countWhenBuilt = 0;
    int m_nextMergeId = 1000;
    QUndoStack *m_undo = nullptr;
    // Measured before the history last started over and not saved since.
    bool m_modifiedBefore = false;
};

} // namespace tevrolan
