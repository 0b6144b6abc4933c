/*
 * Turns a test line's length and boundary crossings into a mean intercept, then into grain numbers
 * on two scales, each fed millimetres.
 */
#include "measure/GrainSize.h"

#include <algorithm>

#include <cmath>

namespace tevrolan {

double astmGrainNumber(double meanInterceptMillimetres)
{
    return -6.6439 * std::log10(meanInterceptMillimetres) - 3.288;
}

double gostGrainNumber(double meanInterceptMillimetres)
{
    // d_m = 0.886/√(8·2^G)  ⇔  G = −2·log₂ d_m + 2·log₂ 0.886 − 3.
    return -2.0 * std::log2(meanInterceptMillimetres) + 2.0 * std::log2(0.886) - 3.0;
}

InterceptResult interceptResult(double totalLengthMicrometres, int intercepts, int triplePoints)
{
    InterceptResult result;
    result.totalLengthMicrometres = totalLengthMicrometres;
    result.intercepts = intercepts;
    // A triple point is one of the intercepts, so more of them than intercepts would inflate
    // counted().
    result.triplePoints = std::clamp(triplePoints, 0, std::max(0, intercepts));
    // Written as a negation so that NaN also returns here, with valid still false.
    if (!(totalLengthMicrometres > 0.0) || intercepts <= 0) {
        return result;
    }
    // 1000 µm with 9 intercepts, 2 of them triple, gives 1000 / 10 = 100 µm, ASTM 3.36.
    result.meanInterceptMicrometres = totalLengthMicrometres / result.counted();
    const double millimetres = result.meanInterceptMicrometres / 1000.0;
    result.astmGrainNumber = astmGrainNumber(millimetres);
    result.gostGrainNumber = gostGrainNumber(millimetres);
    result.valid = true;
    return result;
}

} // namespace tevrolan
