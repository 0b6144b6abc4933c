#pragma once

#include "measure/PhaseFraction.h"

#include <QWidget>

#include <optional>

namespace tevrolan {

// The picture's grey levels as bars, the part counted as the phase shaded, and a line at the threshold that moves
// with it: where the threshold sits between the peaks is what a student judges it by.
class HistogramView final : public QWidget
{
    Q_OBJECT

public:
    explicit HistogramView(QWidget *parent = nullptr);

    void setHistogram(const GreyHistogram &histogram);
    void setThreshold(std::optional<int> threshold, Phase phase);
    std::optional<int> threshold() const { return m_threshold; }

    QSize sizeHint() const override { return {256, 70}; }
    QSize minimumSizeHint() const override { return {128, 50}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GreyHistogram m_histogram{};
    std::optional<int> m_threshold;
    Phase m_phase = Phase::Dark;
};

} // namespace tevrolan
