#include "app/StatusClock.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

QLocale clockLocale(const QLocale &desktop)
{
    return desktop.language() == QLocale::Russian ? desktop : QLocale(QLocale::Russian, QLocale::Russia);
}

QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
        }
        if (!quoted && c == u't') {
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

QString timePanelText(const QTime &time, const QString &format, const QLocale &locale)
{
    return u"Текущее время "_s + locale.toString(time, format);
}

QString datePanelText(const QDate &date, const QString &format, const QLocale &locale)
{
    return u"Дата "_s + locale.toString(date, format) + u"     "_s;
}

} // namespace tevrolan
