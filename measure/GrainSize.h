#pragma once

namespace tevrolan {

// The linear intercept method of grain size: test lines of a known total
// length laid over the picture, and the points where they cross a grain
// boundary counted.
//
// ASTM E112 (equation for the mean lineal intercept, Table 4):
//     G = −6.6439·log₁₀ ℓ − 3.288, ℓ in mm.
//
// ГОСТ 5639-82 numbers grains by the mean count of grains in 1 mm² at ×1,
// m = 8·2^G, and its table of grain numbers gives beside it the mean
// conditional diameter d_m (средний условный диаметр), the mean chord that
// the intercept method measures, as d_m = 0.886/√m mm (√(π/4)/√m). Solving
// for G:
//     G_ГОСТ = −6.6439·log₁₀ d_m − 3.349,
// so a ГОСТ number is 0.061 below the ASTM number of the same intercept.
// ASTM's own base is 15.50·2^(G−1) = 7.75·2^G grains per mm², not 8·2^G,
// with ℓ·√N_A = 0.891: the two scales are close but not the same. The factor
// 0.886 is the table's as we read it; no copy of the standard was at hand to
// check its d_m column, so a difference there moves every ГОСТ number alike.
struct InterceptResult
{
    double totalLengthMicrometres = 0.0;
    int intercepts = 0;
    // Of the intercepts, those where the line passes through a triple point: each counts 1½ (ASTM E112).
    int triplePoints = 0;
    double meanInterceptMicrometres = 0.0;
    double astmGrainNumber = 0.0;
    double gostGrainNumber = 0.0;
    // False until there is a line length and at least one intercept.
    bool valid = false;

    // N, the intercepts as counted.
    double counted() const { return intercepts + 0.5 * triplePoints; }
};

double astmGrainNumber(double meanInterceptMillimetres);
double gostGrainNumber(double meanInterceptMillimetres);
InterceptResult interceptResult(double totalLengthMicrometres, int intercepts, int triplePoints = 0);

} // namespace tevrolan
