/*
 * Copies one table of a Jet file into an SQLite database: the file is checked, a child process
 * reads it, its output is parsed, and the rows are written. The whole table is in memory before
 * the target is touched, so a failed read leaves the target as it was. What goes wrong on the way
 * is thrown with a message for the user that names the file, while the reader's own detail text
 * goes only to the debug log.
 */
#include "JetImport.h"

#include "content/AtlasError.h"
#include "content/jet/AtlasFileFormat.h"
#include "content/jet/JetLogging.h"
#include "content/jet/JetReaderOutput.h"
#include "content/jet/JetReaderProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Names cannot be bound as parameters, so table and column names pass through here on their way
// into a statement. Doubling the inner quotes keeps the name in one piece: a"b becomes "a""b".
QString quotedIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString declaredType(jetprotocol::ColumnType type)
{
    switch (type) {
    case jetprotocol::ColumnType::Integer:
        return u"INTEGER"_s;
    case jetprotocol::ColumnType::Real:
        return u"REAL"_s;
    case jetprotocol::ColumnType::Text:
        return u"TEXT"_s;
    case jetprotocol::ColumnType::Numeric:
        return u"NUMERIC"_s;
    case jetprotocol::ColumnType::Blob:
        break;
    }
    return u"BLOB"_s;
}

// The reader repeats these checks; making them here too keeps the message
// exact and spares a process start for what is plainly not a Jet file.
void requireJetFile(const QString &mdbPath)
{
    const QFileInfo info(mdbPath);
    if (!info.exists()) {
        throw DatabaseError(u"Файл базы данных «%1» не найден"_s.arg(shown(mdbPath)));
    }
    // Size counts only for a regular file. A directory goes on to the format check, comes back as
    // Unknown and is reported as not being a Jet database.
    if (info.isFile() && info.size() == 0) {
        throw DatabaseError(u"Файл базы данных «%1» пуст"_s.arg(shown(mdbPath)));
    }
    switch (detectAtlasFileFormat(mdbPath)) {
    case AtlasFileFormat::Jet3:
    case AtlasFileFormat::Jet4:
        return;
    case AtlasFileFormat::Ace:
        throw DatabaseError(u"Файл «%1» сохранён в формате Access 2007 или новее; читаются только базы "
                            "Microsoft Jet 3 и Jet 4"_s.arg(shown(mdbPath)));
    case AtlasFileFormat::Sqlite:
    case AtlasFileFormat::Unknown:
        break;
    }
    throw DatabaseError(u"Файл «%1» не является базой данных Microsoft Jet"_s.arg(shown(mdbPath)));
}

// A missing table gets an exception type of its own, so a caller can tell it from a file that
// could not be read. NotJet and Unsupported use the same words as requireJetFile(), whichever
// check notices first.
[[noreturn]] void throwReaderFailure(const JetReaderOutput::Failure &failure, const QString &mdbPath,
                                     const QString &table)
{
    qCDebug(lcJet) << "reader failed on" << mdbPath << ":" << failure.detail;
    using jetprotocol::FailureCode;
    switch (failure.code) {
    case FailureCode::NoTable:
        throw MissingTableError(u"В базе данных «%1» нет таблицы «%2»"_s.arg(shown(mdbPath), table));
    case FailureCode::NotJet:
        throw DatabaseError(u"Файл «%1» не является базой данных Microsoft Jet"_s.arg(shown(mdbPath)));
    case FailureCode::Unsupported:
        throw DatabaseError(u"Файл «%1» сохранён в формате Access 2007 или новее; читаются только базы "
                            "Microsoft Jet 3 и Jet 4"_s.arg(shown(mdbPath)));
    case FailureCode::CannotOpen:
        throw DatabaseError(u"Не удалось открыть файл базы данных «%1»"_s.arg(shown(mdbPath)));
    case FailureCode::Damaged:
        throw DatabaseError(u"Файл базы данных «%1» повреждён"_s.arg(shown(mdbPath)));
    case FailureCode::Usage:
        break;
    }
    throw DatabaseError(u"Программа чтения базы данных отвергла вызов для файла «%1»"_s.arg(shown(mdbPath)));
}

// Expects a target without a table of this name, since CREATE TABLE fails on an existing one, and
// with no transaction open, since one is begun here.
void writeTable(const JetReaderOutput &data, const QString &table, QSqlDatabase &target, const QString &mdbPath)
{
    // Only builds the exception; the caller throws it, after a rollback where one is due.
    auto sqlFailure = [&](const QSqlError &error) {
        return DatabaseError(
            u"Не удалось перенести таблицу «%1» из базы данных «%2»: %3"_s.arg(table, shown(mdbPath), error.text()));
    };
    if (!target.isOpen()) {
        throw DatabaseError(u"Не удалось перенести таблицу «%1» из базы данных «%2»: база для копии не открыта"_s.arg(
            table, shown(mdbPath)));
    }
    // Both lists grow together, so the INSERT has one placeholder per column. Columns A (Integer)
    // and B (Text) give "A" INTEGER, "B" TEXT and ?, ?. The parser lets no successful output
    // through without a column, so neither list is empty.
    QStringList definitions;
    QStringList placeholders;
    for (const JetReaderOutput::Column &column : data.columns()) {
        definitions.append(quotedIdentifier(column.name) + u' ' + declaredType(column.type));
        placeholders.append(u"?"_s);
    }
    QSqlQuery query(target);
    if (!query.exec(u"CREATE TABLE "_s + quotedIdentifier(table) + u" ("_s + definitions.join(u", "_s) + u')')) {
        throw sqlFailure(query.lastError());
    }
    // One transaction for all rows: otherwise SQLite would commit each INSERT by itself, which is
    // much slower, and an error halfway would leave part of the rows behind.
    if (!target.transaction()) {
        throw sqlFailure(target.lastError());
    }
    if (!query.prepare(u"INSERT INTO "_s + quotedIdentifier(table) + u" VALUES ("_s + placeholders.join(u", "_s) +
                       u')')) {
        // Taken before the rollback, so that the message tells of the statement that failed.
        const QSqlError error = query.lastError();
        target.rollback();
        throw sqlFailure(error);
    }
    for (const QVariantList &row : data.rows()) {
        // The parser gives every row exactly one cell per column, so each pass binds all
        // placeholders anew and no value of the previous row remains.
        for (qsizetype i = 0; i < row.size(); ++i) {
            query.bindValue(static_cast<int>(i), row[i]);
        }
        if (!query.exec()) {
            const QSqlError error = query.lastError();
            target.rollback();
            throw sqlFailure(error);
        }
    }
    if (!target.commit()) {
        throw sqlFailure(target.lastError());
    }
}

} // namespace

void importJetTable(const QString &mdbPath, const QString &table, QSqlDatabase &target, const QString &readerPath)
{
    requireJetFile(mdbPath);
    // The exit code travels with the output because parse() checks one against the other.
    const JetReaderProcess::Result result = JetReaderProcess(readerPath).run(mdbPath, table);
    const JetReaderOutput data = JetReaderOutput::parse(result.output, result.exitCode, mdbPath);
    // Malformed output has already thrown in parse(); a failure found here is one the reader
    // reported in proper form. It must be handled before the rows are used.
    if (data.failure()) {
        throwReaderFailure(*data.failure(), mdbPath, table);
    }
    writeTable(data, table, target, mdbPath);
    qCDebug(lcJet) << "imported" << data.rows().size() << "rows of" << table << "from" << mdbPath;
}

} // namespace tevrolan
