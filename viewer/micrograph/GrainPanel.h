#pragma once

#include "measure/CountingRegion.h"
#include "viewer/micrograph/MicrographView.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace tevrolan {

class GrainMapPanel;
class Measurements;

// The grain size, by the linear intercept method (test lines and their intercepts, marked by hand or found) and by
// the planimetric (Jeffries) count in a region, both by ASTM E112 and ГОСТ 5639-82.
class GrainPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit GrainPanel(Measurements *measurements, QWidget *parent = nullptr);

    CountingRegion::Shape regionShape() const;
    // What reads the picture's pixels waits for its whole decode.
    void setPixelWorkEnabled(bool enabled);
    // The tool on the picture now, shown on the grain map's correction buttons.
    void showTool(MicrographView::Tool tool);

Q_SIGNALS:
    void testPatternAsked();
    void findInterceptsAsked();
    void regionShapeChanged(tevrolan::CountingRegion::Shape shape);
    void toolAsked(tevrolan::MicrographView::Tool tool);

private:
    QWidget *buildInterceptBox();
    QWidget *buildJeffriesBox();
    void refresh();

    Measurements *m_measurements;
    QLabel *m_grain = nullptr;
    QPushButton *m_find = nullptr;
    QComboBox *m_shape = nullptr;
    QLabel *m_jeffries = nullptr;
    GrainMapPanel *m_map = nullptr;
};

} // namespace tevrolan
