/*
 * Builds the Russian notes shown beside results that rest on too little data. Each check compares
 * its argument with a limit constant, prints that same constant in the text, and returns an empty
 * string when there is nothing to say.
 */
#include "measure/ResultWarnings.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

// The comparison is strict, so a count equal to the limit raises no warning.
QString fewInterceptsWarning(double intercepts)
{
    return intercepts < kFewestIntercepts
               ? u"Пересечений меньше %1: номер зерна ненадёжен, добавьте секущие или поля."_s.arg(kFewestIntercepts)
               : QString();
}

QString fewGrainsWarning(double grains)
{
    return grains < kFewestGrains
               ? u"Зёрен меньше %1: номер зерна ненадёжен, увеличьте область подсчёта."_s.arg(kFewestGrains)
               : QString();
}

// Zero or a negative length gives no warning.
QString smallGrainsWarning(double interceptPixels)
{
    return interceptPixels > 0.0 && interceptPixels < kSmallestInterceptPixels
               ? u"Зёрна мельче %1 пикселей: границы сливаются, снимите при большем увеличении."_s.arg(
                     kSmallestInterceptPixels)
               : QString();
}

QString fewFieldsWarning(int fields)
{
    return fields < kFewestFields
               ? u"Полей меньше %1: доверительный интервал лишь ориентировочный."_s.arg(kFewestFields)
               : QString();
}

// Makes no check itself; the caller decides when it applies.
QString carbonNotGiven()
{
    return u"Углерод не оценивается: отметьте, что снимок — отожжённая или нормализованная доэвтектоидная "
           "углеродистая сталь; для других сплавов и состояний правило рычага неверно."_s;
}

} // namespace tevrolan
