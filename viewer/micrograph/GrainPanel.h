#pragma once

#include "measure/CountingRegion.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace tevrolan {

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

Q_SIGNALS:
    void testPatternAsked();
    void findInterceptsAsked();
    void regionShapeChanged(tevrolan::CountingRegion::Shape shape);

private:
    QWidget *buildInterceptBox();
    QWidget *buildJeffriesBox();
    void refresh();

    Measurements *m_measurements;
    QLabel *m_grain = nullptr;
    QPushButton *m_find = nullptr;
    QComboBox *m_shape = nullptr;
    QLabel *m_jeffries = nullptr;
};

} // namespace tevrolan
