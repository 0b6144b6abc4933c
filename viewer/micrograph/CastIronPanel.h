#pragma once

#include "measure/GraphiteRating.h"
#include "measure/ParticleAnalysis.h"
#include "viewer/micrograph/Measurements.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPicture>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;

namespace tevrolan {

class Measurements;
class ParticleHistogram;

// The cast-iron bench: the graphite of the picture found particle by particle and rated by ISO 945-1, ISO 945-4,
// ASTM E2567 and ГОСТ 3443-87; the particles drawn over the picture coloured by form, a legend, the size and
// roundness histograms, and on an etched picture the matrix's pearlite. What was asked for and the user's
// corrections (particles left out, touching particles parted by a line) are the model's, undone and saved with the
// other measurements; the panel makes the particles and their rating from them.
class CastIronPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit CastIronPanel(Measurements *measurements, QWidget *parent = nullptr);

    // A figure is a cast iron by its caption (no carbon estimate is offered for it).
    static bool isCastIronCaption(const QString &caption);
    // The atlas's figures of graphite that the panel rates as they open: 30, 31, 36, 37 and 39.
    static bool ratesOnOpening(const QString &caption);
    // The next picture shown is rated as soon as the whole of it is there.
    void rateWhenShown(bool rate) { m_rateWhenShown = rate; }
    // The colour a particle is drawn in, by what the rating made of it.
    static QColor particleColour(ParticleStatus status, GraphiteForm form);

    void rate();
    void rateMatrix();
    // A click on the picture: the particle under it is left out of the rating, or put back, as one step to undo.
    // False when there is no particle there.
    bool toggleParticleAt(QPointF picturePoint);
    // A line drawn across touching particles parts them.
    void partAlong(const QLineF &pictureLine);
    // The last rating, for tests and the report.
    const GraphiteRating &rating() const { return m_rating; }
    const ParticleAnalysis &analysis() const { return m_analysis; }
    // Fits the panel to the model; run on its changed(): a new picture drops the last rating.
    void refresh();

Q_SIGNALS:
    void message(const QString &text);

private:
    void analyse();
    void present();
    void clearRating();
    QImage particleTint() const;
    QPicture plots() const;
    QStringList reportLines() const;

    Measurements *m_measurements = nullptr;
    qint64 m_pictureKey = 0;
    std::optional<double> m_scale;
    ParticleAnalysis m_analysis;
    GraphiteRating m_rating;
    // The model's state the particles and the rating shown were made from.
    std::optional<CastIronState> m_madeFrom;
    double m_pearlite = -1.0;
    bool m_rateWhenShown = false;
    QCheckBox *m_shown = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_matrix = nullptr;
    ParticleHistogram *m_sizes = nullptr;
    ParticleHistogram *m_roundness = nullptr;
};

} // namespace tevrolan
