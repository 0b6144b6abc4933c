#pragma once

#include "content/jet/JetReaderProtocol.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace tevrolan {

// What the Jet reader sent: a table, or the reason it could not read one.
class JetReaderOutput final
{
public:
    struct Column
    {
        QString name;
        jetprotocol::ColumnType type;
    };

    struct Failure
    {
        jetprotocol::FailureCode code;
        QString detail;
    };

    // Checks every byte against the protocol and the exit code against the
    // last frame; throws DatabaseError naming `mdbPath` on anything else.
    static JetReaderOutput parse(const QByteArray &bytes, int exitCode, const QString &mdbPath);

    const QList<Column> &columns() const { return m_columns; }
    const QList<QVariantList> &rows() const { return m_rows; }
    const std::optional<Failure> &failure() const { return m_failure; }

private:
    QList<Column> m_columns;
    QList<QVariantList> m_rows;
    std::optional<Failure> m_failure;
};

} // namespace tevrolan
