#pragma once

#include "content/ListRecord.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tevrolan {

// The atlas database basa.mdb of an atlas folder, opened read-only for the
// life of the main window. Every query fetches all its rows and finishes its
// statement at once, so no read lock is held between queries and other
// programs may write the file while we run.
class AtlasDatabase final
{
public:
    static inline const QString fileName = QStringLiteral("basa.mdb");

    // Throws DatabaseError when the file cannot be opened as an atlas database.
    explicit AtlasDatabase(const QString &atlasFolder);
    ~AtlasDatabase();
    Q_DISABLE_COPY_MOVE(AtlasDatabase)

    QString filePath() const { return m_filePath; }

    // Receives each row's description as it is read, as the UTF-8 the engine
    // stores (nullptr for NULL); the bytes are valid only during the call.
    using DescriptionSink = std::function<void(const QByteArrayView *description)>;

    // Runs a list query text and returns every row. With a sink, descriptions
    // go to it instead of into the rows, and are never copied. Throws DatabaseError.
    ListRows fetchList(const QString &queryText, const DescriptionSink &sink = {}) const;
    // fetchList() to be run later, on any thread, while this database lives.
    // Throws DatabaseError when the database is not open.
    using ListReader = std::function<ListRows(const DescriptionSink &sink)>;
    ListReader listReader(const QString &queryText) const;

    // Whether a list reader may run on another thread while this one goes on
    // using the database; the two take turns on the one connection.
    bool canReadInBackground() const;

    // The item query: the row of `main` whose Ni equals `id` (the first one
    // found when there are several), or no row. Throws DatabaseError.
    ListRows fetchItem(int id) const;

    // The document path of entry `id`: field `files` of the first row the item
    // query finds. Throws like documentPathOf() when there is none.
    QString documentPathOf(int id) const;

private:
    void openJetCopy();

    QString m_connectionName;
    QString m_filePath;
    // Held by whichever thread uses the connection: a list reader for the
    // whole reading, the item query for its lookup.
    std::shared_ptr<std::mutex> m_engineLock = std::make_shared<std::mutex>();
};

} // namespace tevrolan
