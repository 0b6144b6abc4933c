/*
 * Reduces per-field values to a mean and a 95 % interval, with fieldStatistics taking its Student
 * factor from studentT975 at one degree of freedom fewer than there are values.
 */
#include "measure/FieldStatistics.h"

#include <array>
#include <cmath>

namespace tevrolan {

double studentT975(int degreesOfFreedom)
{
    static constexpr std::array<double, 30> table = {
        12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
        2.120,  2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    if (degreesOfFreedom < 1) {
        return 0.0;
    }
    if (degreesOfFreedom <= 30) {
        // Index 0 holds one degree of freedom, so 30 reads the last element.
        return table[std::size_t(degreesOfFreedom - 1)];
    }
    // Between the table's rows the lower row's value is taken: the interval errs on the wide side.
    if (degreesOfFreedom < 40) {
        return 2.042;
    }
    if (degreesOfFreedom < 60) {
        return 2.021;
    }
    if (degreesOfFreedom < 120) {
        return 2.000;
    }
    return degreesOfFreedom < 1000 ? 1.980 : 1.960;
}

FieldStatistics fieldStatistics(const QList<double> &values)
{
    FieldStatistics statistics;
    statistics.count = int(values.size());
    if (values.isEmpty()) {
        return statistics;
    }
    double sum = 0.0;
    for (double value : values) {
        sum += value;
    }
    statistics.mean = sum / double(values.size());
    if (values.size() < 2) {
        return statistics;
    }
    double squares = 0.0;
    for (double value : values) {
        squares += (value - statistics.mean) * (value - statistics.mean);
    }
    const auto n = double(values.size());
    // Dividing by n − 1 relies on the return above for fewer than two values; 4, 6 and 8 give
    // squares of 8 and a deviation of 2.
    statistics.standardDeviation = std::sqrt(squares / (n - 1.0));
    // For those three values the factor is 4.303, so the half-width is 4.303 · 2 / √3 ≈ 4.97.
    statistics.confidenceHalfWidth = studentT975(statistics.count - 1) * statistics.standardDeviation / std::sqrt(n);
    // A zero mean would divide by zero, so 0 then stands for an undefined percentage, not a
    // perfect one.
    statistics.relativeAccuracyPercent =
        statistics.mean != 0.0 ? statistics.confidenceHalfWidth / std::abs(statistics.mean) * 100.0 : 0.0;
    statistics.hasSpread = true;
    return statistics;
}

} // namespace tevrolan
