#pragma once

#include <QString>

namespace tevrolan {

// Who measured what, as the head of a report names it; filled in once and kept for every report until the program
// ends, so that a student's series of specimens is not typed anew each time.
struct ReportHeader
{
    QString student;
    QString group;
    QString specimen;
    QString material;
    QString etchant;
    QString date;

    // The header of this session's reports; its date is today's until one is typed.
    static ReportHeader &session();
};

} // namespace tevrolan
