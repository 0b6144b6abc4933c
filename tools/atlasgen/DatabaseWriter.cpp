#include "tools/atlasgen/DatabaseWriter.h"

#include "content/AtlasError.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

void run(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement)) {
        throw DatabaseError(u"%1: %2"_s.arg(statement, query.lastError().text()));
    }
}

void fill(QSqlDatabase &db, const AtlasSource &source)
{
    QSqlQuery query(db);
    // The file stays byte-for-byte the same for the same sources: no journal left
    // behind, no free pages.
    run(query, u"PRAGMA journal_mode = OFF"_s);
    run(query, u"CREATE TABLE main (Ni INTEGER NOT NULL, files TEXT NOT NULL, names TEXT NOT NULL, "
               "opis TEXT NOT NULL)"_s);
    if (!db.transaction()) {
        throw DatabaseError(db.lastError().text());
    }
    if (!query.prepare(u"INSERT INTO main (Ni, files, names, opis) VALUES (?, ?, ?, ?)"_s)) {
        throw DatabaseError(query.lastError().text());
    }
    for (const AtlasEntry &entry : source.entries()) {
        query.addBindValue(entry.id);
        query.addBindValue(entry.files);
        query.addBindValue(entry.names);
        query.addBindValue(entry.opis);
        if (!query.exec()) {
            throw DatabaseError(u"%1: %2"_s.arg(entry.sourceFile, query.lastError().text()));
        }
    }
    if (!db.commit()) {
        throw DatabaseError(db.lastError().text());
    }
}

} // namespace

void DatabaseWriter::write(const AtlasSource &source, const QString &databasePath)
{
    if (QFile::exists(databasePath) && !QFile::remove(databasePath)) {
        throw DatabaseError(u"%1: cannot replace the old file"_s.arg(databasePath));
    }
    const QString connection = u"atlasgen"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            const QString message = db.lastError().text();
            db = {};
            QSqlDatabase::removeDatabase(connection);
            throw DatabaseError(u"%1: %2"_s.arg(databasePath, message));
        }
        try {
            fill(db, source);
        } catch (...) {
            db.close();
            db = {};
            QSqlDatabase::removeDatabase(connection);
            QFile::remove(databasePath);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace tevrolan
