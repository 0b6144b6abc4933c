#pragma once

#include "viewer/micrograph/MicrographView.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tevrolan {

class Measurements;

// The grain map of the whole picture (Measurements builds it when first asked for): drawn over the picture while
// its box is checked, counted (the mean intercept from its network's crossings and the grains it parts, with the
// warnings that apply) and corrected with the four tools of its buttons.
class GrainMapPanel final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GrainMapPanel)

public:
    explicit GrainMapPanel(Measurements *measurements, QWidget *parent = nullptr);

    // The tool on the picture now, so that the button of a correction tool shows it chosen.
    void showTool(MicrographView::Tool tool);

Q_SIGNALS:
    void toolAsked(tevrolan::MicrographView::Tool tool);

private:
    void refresh();
    void showProgress(int percent);

    Measurements *m_measurements = nullptr;
    QCheckBox *m_show = nullptr;
    QCheckBox *m_twins = nullptr;
    QLabel *m_result = nullptr;
    QList<std::pair<QPushButton *, MicrographView::Tool>> m_tools;
};

} // namespace tevrolan
