/*
 * Keeps one header for the whole run, dated at the first call in day.month.year form.
 */
#include "viewer/micrograph/ReportHeader.h"

#include <QDate>
#include <QLocale>

namespace tevrolan {

ReportHeader &ReportHeader::session()
{
    static ReportHeader header{
        {}, {}, {}, {}, {}, QLocale(QLocale::Russian).toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy"))};
    return header;
}

} // namespace tevrolan
