#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace tevrolan {

// The locale the clock writes in: the desktop's own when it is Russian, else
// Russian, so that a desktop in another language never puts its month names or
// day periods into the program's texts (a C locale wrote «Дата 16 Dec 2026»).
QLocale clockLocale(const QLocale &desktop);

// The locale's long time format without its time zone name.
QString longTimeFormat(const QLocale &locale);

QString timePanelText(const QTime &time, const QString &format, const QLocale &locale);
QString datePanelText(const QDate &date, const QString &format, const QLocale &locale);

} // namespace tevrolan
