#include "app/StatusClock.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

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
