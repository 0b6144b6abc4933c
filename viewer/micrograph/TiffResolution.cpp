#include "viewer/micrograph/TiffResolution.h"

#include <QIODevice>

#include <cmath>

namespace tevrolan {

namespace {

constexpr quint16 kXResolution = 282;
constexpr quint16 kYResolution = 283;
constexpr quint16 kResolutionUnit = 296;
constexpr quint16 kTypeShort = 3;
constexpr quint16 kTypeRational = 5;
// More entries than any real directory holds: a damaged count is not walked.
constexpr quint16 kMostEntries = 1024;

class TiffReader final
{
public:
    explicit TiffReader(QIODevice &device) : m_device(device) {}

    bool open()
    {
        const QByteArray head = bytesAt(0, 4);
        if (head == QByteArrayLiteral("II*\0")) {
            m_littleEndian = true;
        } else if (head == QByteArrayLiteral("MM\0*")) {
            m_littleEndian = false;
        } else {
            return false;
        }
        return true;
    }

    // Reads `size` bytes at `offset`, or nothing when they do not all lie in the device.
    QByteArray bytesAt(qint64 offset, qint64 size)
    {
        if (offset < 0 || size < 0 || offset > m_device.size() - size || !m_device.seek(offset)) {
            return {};
        }
        QByteArray bytes = m_device.read(size);
        return bytes.size() == size ? bytes : QByteArray();
    }

    std::optional<quint32> number(qint64 offset, int size)
    {
        const QByteArray bytes = bytesAt(offset, size);
        if (bytes.isEmpty()) {
            return std::nullopt;
        }
        quint32 value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = quint32(uchar(bytes[m_littleEndian ? size - 1 - i : i]));
            value = (value << 8) | byte;
        }
        return value;
    }

    std::optional<double> rational(qint64 offset)
    {
        const std::optional<quint32> numerator = number(offset, 4);
        const std::optional<quint32> denominator = number(offset + 4, 4);
        if (!numerator || !denominator || *denominator == 0) {
            return std::nullopt;
        }
        return double(*numerator) / double(*denominator);
    }

private:
    QIODevice &m_device;
    bool m_littleEndian = true;
};

} // namespace

std::optional<double> tiffMicrometresPerPixel(QIODevice &device)
{
    if (!device.isOpen() || device.isSequential()) {
        return std::nullopt;
    }
    TiffReader reader(device);
    if (!reader.open()) {
        return std::nullopt;
    }
    const std::optional<quint32> directory = reader.number(4, 4);
    const std::optional<quint32> entries = directory ? reader.number(*directory, 2) : std::nullopt;
    if (!entries || *entries > kMostEntries) {
        return std::nullopt;
    }
    std::optional<double> x;
    std::optional<double> y;
    // The format's default unit is the inch.
    quint32 unit = 2;
    for (quint32 i = 0; i < *entries; ++i) {
        const qint64 entry = qint64(*directory) + 2 + 12 * qint64(i);
        const std::optional<quint32> tag = reader.number(entry, 2);
        const std::optional<quint32> type = reader.number(entry + 2, 2);
        if (!tag || !type) {
            return std::nullopt;
        }
        if ((*tag == kXResolution || *tag == kYResolution) && *type == kTypeRational) {
            const std::optional<quint32> at = reader.number(entry + 8, 4);
            (*tag == kXResolution ? x : y) = at ? reader.rational(*at) : std::nullopt;
        } else if (*tag == kResolutionUnit && *type == kTypeShort) {
            unit = reader.number(entry + 8, 2).value_or(0);
        }
    }
    if (!x || !y || !(*x > 0.0) || !(*y > 0.0) || std::abs(*x - *y) > 0.01 * *x) {
        return std::nullopt;
    }
    // 72 and 96 per inch are what software writes when nobody told it a scale: a printing default, not a
    // microscope's.
    if (unit == 2 && (std::abs(*x - 72.0) < 0.01 || std::abs(*x - 96.0) < 0.01)) {
        return std::nullopt;
    }
    if (unit == 2) {
        return 25400.0 / *x;
    }
    if (unit == 3) {
        return 10000.0 / *x;
    }
    return std::nullopt;
}

} // namespace tevrolan
