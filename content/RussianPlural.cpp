#include "content/RussianPlural.h"

#include <QLocale>

namespace tevrolan {

QString pluralForm(qint64 count, const QString &one, const QString &few, const QString &many)
{
    const quint64 magnitude = count < 0 ? 0 - quint64(count) : quint64(count);
    const quint64 lastTwo = magnitude % 100;
    const quint64 last = magnitude % 10;
    if (lastTwo >= 11 && lastTwo <= 14) {
        return many;
    }
    if (last == 1) {
        return one;
    }
    if (last >= 2 && last <= 4) {
        return few;
    }
    return many;
}

QString countedNoun(qint64 count, const QString &one, const QString &few, const QString &many)
{
    return QLocale(QLocale::Russian).toString(count) + QChar(u' ') + pluralForm(count, one, few, many);
}

} // namespace tevrolan
