#pragma once

#include <QList>

namespace tevrolan {

// Statistics over per-field values (grain numbers, intercepts, phase fractions) as ASTM E112 and E562 state
// them: mean, sample standard deviation s, 95 % confidence interval CI = t(0.975, n−1)·s/√n and relative accuracy
// %RA = CI/mean·100. With one field there is no spread: hasSpread is false and the spread figures are 0.
struct FieldStatistics
{
    int count = 0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    double confidenceHalfWidth = 0.0;
    double relativeAccuracyPercent = 0.0;
    bool hasSpread = false;

    double low() const { return mean - confidenceHalfWidth; }
    double high() const { return mean + confidenceHalfWidth; }
};

FieldStatistics fieldStatistics(const QList<double> &values);

// Student's t at 0.975 for `degreesOfFreedom` ≥ 1 (table to 30, then 40, 60, 120 and 1.96 beyond).
double studentT975(int degreesOfFreedom);

} // namespace tevrolan
