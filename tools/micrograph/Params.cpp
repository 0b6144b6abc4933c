/*
 * Reads a setting as a number: the fallback serves only a missing key, while a value that is
 * present but not numeric throws an error naming both.
 */
#include "tools/micrograph/Params.h"

#include "content/AtlasError.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

double Params::number(const QString &key, double fallback) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd()) {
        return fallback;
    }
    bool ok = false;
    const double value = found->toDouble(&ok);
    if (!ok) {
        throw AtlasError(u"Параметр %1 должен быть числом, а не «%2»"_s.arg(key, *found));
    }
    return value;
}

} // namespace tevrolan
