#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace tevrolan {

// The locale's long time format without its time zone name.
QString longTimeFormat(const QLocale &locale);

QString timePanelText(const QTime &time, const QString &format, const QLocale &locale);
QString datePanelText(const QDate &date, const QString &format, const QLocale &locale);

} // namespace tevrolan
