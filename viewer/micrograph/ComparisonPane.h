#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;

namespace tevrolan {

class Measurements;
class MicrographView;

// A standard of the atlas beside the picture measured: opened whole and centred, the two views linked at one scale
// (micrometres per screen pixel) while «Связать увеличение и сдвиг» is checked, both magnifications said above it,
// and a button that closes it. It follows the first view and its model; it measures nothing itself.
class ComparisonPane final : public QWidget
{
    Q_OBJECT

public:
    ComparisonPane(MicrographView *first, Measurements *firstModel, QWidget *parent = nullptr);

    MicrographView *view() const { return m_second; }
    // The first picture's magnification, as its caption states it; none for a picture of one's own.
    void setFirstMagnification(std::optional<double> magnification) { m_firstMagnification = magnification; }
    // Shows the figure of an atlas page beside the first. Throws AtlasError, changing nothing, when it cannot.
    void compareWith(const QString &pageFile);
    // Takes the standard away; the first view zooms out no further than its own whole picture again.
    void closeComparison();
    void setLinked(bool linked);
    // «снимок ×500, эталон ×100» and the common scale on screen; empty with nothing compared.
    QString comparisonText() const;
    // Fits the linked views to each other after a change of either model.
    void refresh();

Q_SIGNALS:
    void closed();
    // The first view was moved to follow the standard.
    void firstFollowed();

private:
    void fitComparison();
    void followFirst();
    void followSecond();
    // The second picture's micrometres per pixel over the first's, when both are known.
    std::optional<double> comparisonRatio() const;

    MicrographView *m_first;
    Measurements *m_firstModel;
    std::optional<double> m_firstMagnification;
    std::optional<double> m_secondMagnification;
    MicrographView *m_second = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_comparison = nullptr;
    QCheckBox *m_linked = nullptr;
    bool m_following = false;
};

} // namespace tevrolan
