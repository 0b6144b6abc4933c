#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tevrolan {

// Copies table `table` of the Jet 3 / Jet 4 database `mdbPath` into `target`,
// an open SQLite database, as a table of the same name with the same columns
// and all rows: integers as INTEGER, texts as UTF-8 TEXT (memos whole), NULL
// apart from the empty string. The file is read by tevrolan-jetreader in a
// child process (`readerPath`, or where JetReaderProcess::locateReader() finds
// it). Throws DatabaseError saying what went wrong.
void importJetTable(const QString &mdbPath, const QString &table, QSqlDatabase &target, const QString &readerPath = {});

} // namespace tevrolan
