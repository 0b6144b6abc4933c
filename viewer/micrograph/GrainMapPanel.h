#pragma once

#include "measure/GrainMap.h"

#include <QFutureWatcher>
#include <QGroupBox>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;

namespace tevrolan {

class Measurements;

// The grain map of the whole picture: built off the window's thread when first asked for (its progress shown
// meanwhile), drawn over the picture while its box is checked, and counted: the mean intercept from its network's
// crossings and the grains it parts, with the warnings that apply.
class GrainMapPanel final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GrainMapPanel)

public:
    explicit GrainMapPanel(Measurements *measurements, QWidget *parent = nullptr);
    ~GrainMapPanel() override;

    // The map of the picture shown, once built (null before, and after the picture changes).
    const GrainMap &grainMap() const { return m_map; }

private:
    void setShown(bool shown);
    void twinsChosen();
    void build();
    void built();
    void pictureMaybeChanged();
    void showResult();

    Measurements *m_measurements = nullptr;
    QCheckBox *m_show = nullptr;
    QCheckBox *m_twins = nullptr;
    QLabel *m_result = nullptr;
    GrainMap m_map;
    qint64 m_mapOf = 0;
    qint64 m_building = 0;
    QFutureWatcher<GrainMap> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace tevrolan
