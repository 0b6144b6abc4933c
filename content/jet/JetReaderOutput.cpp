/*
 * Turns the bytes written by the reader process into columns and rows, or into the failure it
 * reported, and accepts only a complete and consistent stream. After a magic line come frames,
 * each a tag byte, a four-byte little-endian length and a payload. Columns precede rows, and one
 * End or Failure frame closes the stream. Cursor checks the bounds of every read; bad input throws
 * Garbage, which parse() catches and replaces with a DatabaseError.
 */
#include "JetReaderOutput.h"

#include "content/AtlasError.h"
#include "content/jet/JetLogging.h"

#include <QDir>
#include <QSet>
#include <QStringDecoder>

#include <bit>

using namespace Qt::StringLiterals;

namespace tevrolan {

using namespace jetprotocol;

namespace {

// Thrown inside the parser only; parse() turns it into the user's message.
struct Garbage
{
    const char *why;
};

// Moves forward over bytes it does not own. The views it hands out point into the same buffer,
// which must outlive them.
class Cursor final
{
public:
    explicit Cursor(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos == m_bytes.size(); }

    QByteArrayView take(qsizetype count)
    {
        // Compared with what is left, since m_pos + count could overflow. With 10 bytes and m_pos
        // at 8, a count of 2 passes and 3 throws, leaving the position unchanged.
        if (count < 0 || count > m_bytes.size() - m_pos) {
            throw Garbage{"truncated"};
        }
        const QByteArrayView part = m_bytes.sliced(m_pos, count);
        m_pos += count;
        return part;
    }

    char byte() { return take(1).front(); }

    quint64 littleEndian(int width)
    {
        const QByteArrayView part = take(width);
        quint64 value = 0;
        // The last byte is the highest, so it goes in first: 2C 01 gives 0x01, then 0x012C, which
        // is 300.
        for (int i = width - 1; i >= 0; --i) {
            value = value << 8 | static_cast<uchar>(part[i]);
        }
        return value;
    }

    quint32 uint32() { return static_cast<quint32>(littleEndian(4)); }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

QString strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder puts a replacement character in place of bad bytes and carries on, so only this
    // flag reveals them.
    if (decoder.hasError()) {
        throw Garbage{"text is not UTF-8"};
    }
    return text;
}

// A byte that matches no listed type falls out of the switch, so a new column type is refused
// until it is added here.
bool isColumnType(char c)
{
    switch (static_cast<ColumnType>(c)) {
    case ColumnType::Integer:
    case ColumnType::Real:
    case ColumnType::Text:
    case ColumnType::Numeric:
    case ColumnType::Blob:
        return true;
    }
    return false;
}

bool isFailureCode(char c)
{
    switch (static_cast<FailureCode>(c)) {
    case FailureCode::Usage:
    case FailureCode::CannotOpen:
    case FailureCode::NotJet:
    case FailureCode::Unsupported:
    case FailureCode::Damaged:
    case FailureCode::NoTable:
        return true;
    }
    return false;
}

// Gives a NULL cell the type of its column. Numeric is kept as text, so its digits do not pass
// through a double.
QMetaType metaTypeOf(ColumnType type)
{
    switch (type) {
    case ColumnType::Integer:
        return QMetaType::fromType<qlonglong>();
    case ColumnType::Real:
        return QMetaType::fromType<double>();
    case ColumnType::Text:
    case ColumnType::Numeric:
        return QMetaType::fromType<QString>();
    case ColumnType::Blob:
        break;
    }
    return QMetaType::fromType<QByteArray>();
}

// A cell is a kind byte, then eight bytes for an integer or real, or a four-byte count and that
// many bytes for text or a blob. Null fits every column; the other kinds must match the column's
// type.
QVariant readCell(Cursor &cells, ColumnType type)
{
    const auto kind = static_cast<CellKind>(cells.byte());
    switch (kind) {
    case CellKind::Null:
        return QVariant(metaTypeOf(type));
    case CellKind::Integer:
        if (type == ColumnType::Integer) {
            // The cast restores the sign: eight FF bytes become -1.
            return QVariant(static_cast<qlonglong>(cells.littleEndian(8)));
        }
        break;
    case CellKind::Real:
        if (type == ColumnType::Real) {
            // The same 64 bits are reread as a double; a plain conversion would turn the bit
            // pattern into a huge number.
            return QVariant(std::bit_cast<double>(cells.littleEndian(8)));
        }
        break;
    case CellKind::Text:
        if (type == ColumnType::Text || type == ColumnType::Numeric) {
            return QVariant(strictUtf8(cells.take(cells.uint32())));
        }
        break;
    case CellKind::Blob:
        if (type == ColumnType::Blob) {
            return QVariant(cells.take(cells.uint32()).toByteArray());
        }
        break;
    }
    throw Garbage{"cell kind does not fit its column"};
}

} // namespace

JetReaderOutput JetReaderOutput::parse(const QByteArray &bytes, int exitCode, const QString &mdbPath)
{
    JetReaderOutput output;
    try {
        Cursor input(bytes);
        if (input.take(static_cast<qsizetype>(magic.size())) != QByteArrayView(magic.data(), magic.size())) {
            throw Garbage{"no magic line"};
        }
        bool ended = false;
        QSet<QString> foldedNames;
        while (!input.atEnd()) {
            // Tested before the next frame is read, so even a well-formed frame after the closing
            // one is refused.
            if (ended) {
                throw Garbage{"data after the last frame"};
            }
            const auto tag = static_cast<FrameTag>(input.byte());
            const quint32 length = input.uint32();
            if (length > maxFrameLength) {
                throw Garbage{"frame too long"};
            }
            // The frame gets its own cursor, so a wrong count inside it cannot reach into the next
            // frame.
            Cursor payload(input.take(length));
            switch (tag) {
            case FrameTag::Column: {
                // Rows are read against the column list, so a late column would leave the earlier
                // rows one cell short.
                if (!output.m_rows.isEmpty()) {
                    throw Garbage{"column after rows"};
                }
                const char type = payload.byte();
                // An empty payload has already thrown in byte(), so length - 1 cannot wrap below
                // zero. A length of 3 means the type and a two-byte name.
                const QString name = strictUtf8(payload.take(length - 1));
                if (!isColumnType(type) || name.isEmpty()) {
                    throw Garbage{"bad column"};
                }
                // SQLite column names ignore case, as Jet's do.
                if (foldedNames.contains(name.toCaseFolded())) {
                    throw Garbage{"duplicate column"};
                }
                foldedNames.insert(name.toCaseFolded());
                output.m_columns.append({name, static_cast<ColumnType>(type)});
                break;
            }
            case FrameTag::Row: {
                if (output.m_columns.isEmpty()) {
                    throw Garbage{"row before columns"};
                }
                QVariantList row;
                row.reserve(output.m_columns.size());
                // The frame holds no cell count: the columns, in order, say what to read. Too few
                // cells throw in the cursor, too many at the check below.
                for (const Column &column : std::as_const(output.m_columns)) {
                    row.append(readCell(payload, column.type));
                }
                if (!payload.atEnd()) {
                    throw Garbage{"row longer than its cells"};
                }
                output.m_rows.append(std::move(row));
                break;
            }
            case FrameTag::End:
                // The reader's row count must agree with the rows received: 5 announced after 4 is
                // refused. A table without rows passes with 0, but one without columns does not.
                if (output.m_columns.isEmpty() || payload.uint32() != quint32(output.m_rows.size()) ||
                    !payload.atEnd()) {
                    throw Garbage{"bad end frame"};
                }
                ended = true;
                break;
            case FrameTag::Failure: {
                const char code = payload.byte();
                if (!isFailureCode(code)) {
                    throw Garbage{"unknown failure code"};
                }
                // Columns and rows received before the failure stay in the output, so a caller
                // must look at failure() first.
                output.m_failure = Failure{static_cast<FailureCode>(code), strictUtf8(payload.take(length - 1))};
                ended = true;
                break;
            }
            default:
                throw Garbage{"unknown frame"};
            }
        }
        // A stream cut off exactly between two frames shows no other sign of being incomplete.
        if (!ended) {
            throw Garbage{"no end frame"};
        }
        // The two sides are equal just when they contradict each other: success with a Failure
        // frame, or an error code with an End frame.
        if ((exitCode == exitSuccess) == output.m_failure.has_value()) {
            throw Garbage{"exit code does not match the last frame"};
        }
    } catch (const Garbage &garbage) {
        qCDebug(lcJet) << "reader output rejected:" << garbage.why << "after" << bytes.size() << "bytes";
        throw DatabaseError(u"Программа чтения базы данных вернула неверные данные для файла «%1»"_s.arg(
            QDir::toNativeSeparators(mdbPath)));
    }
    return output;
}

} // namespace tevrolan
