#include "FrameWriter.h"

#include <bit>
#include <cstring>

namespace tevrolan {

using namespace jetprotocol;

FrameWriter::FrameWriter(std::FILE *out) : m_out(out) {}

void FrameWriter::writeMagic()
{
    m_ok = m_ok && std::fwrite(magic.data(), 1, magic.size(), m_out) == magic.size();
}

void FrameWriter::writeColumn(ColumnType type, std::string_view name)
{
    std::string payload(1, static_cast<char>(type));
    payload.append(name);
    writeFrame(FrameTag::Column, payload);
}

void FrameWriter::beginRow()
{
    m_row.clear();
}

void FrameWriter::addNull()
{
    m_row.push_back(static_cast<char>(CellKind::Null));
}

void FrameWriter::addInteger(std::int64_t value)
{
    m_row.push_back(static_cast<char>(CellKind::Integer));
    appendUint64(m_row, static_cast<std::uint64_t>(value));
}

void FrameWriter::addReal(double value)
{
    m_row.push_back(static_cast<char>(CellKind::Real));
    appendUint64(m_row, std::bit_cast<std::uint64_t>(value));
}

void FrameWriter::addText(std::string_view utf8)
{
    m_row.push_back(static_cast<char>(CellKind::Text));
    appendUint32(m_row, static_cast<std::uint32_t>(utf8.size()));
    m_row.append(utf8);
}

void FrameWriter::addBlob(std::string_view bytes)
{
    m_row.push_back(static_cast<char>(CellKind::Blob));
    appendUint32(m_row, static_cast<std::uint32_t>(bytes.size()));
    m_row.append(bytes);
}

void FrameWriter::endRow()
{
    writeFrame(FrameTag::Row, m_row);
}

void FrameWriter::writeEnd(std::uint32_t rowCount)
{
    std::string payload;
    appendUint32(payload, rowCount);
    writeFrame(FrameTag::End, payload);
}

void FrameWriter::writeFailure(FailureCode code, std::string_view detail)
{
    std::string payload(1, static_cast<char>(code));
    payload.append(detail);
    writeFrame(FrameTag::Failure, payload);
}

bool FrameWriter::finish()
{
    m_ok = m_ok && std::fflush(m_out) == 0 && !std::ferror(m_out);
    return m_ok;
}

void FrameWriter::writeFrame(FrameTag tag, std::string_view payload)
{
    std::string header(1, static_cast<char>(tag));
    appendUint32(header, static_cast<std::uint32_t>(payload.size()));
    m_ok = m_ok && std::fwrite(header.data(), 1, header.size(), m_out) == header.size();
    m_ok = m_ok && std::fwrite(payload.data(), 1, payload.size(), m_out) == payload.size();
}

void FrameWriter::appendUint32(std::string &to, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        to.push_back(static_cast<char>((value >> shift) & 0xffu));
    }
}

void FrameWriter::appendUint64(std::string &to, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) {
        to.push_back(static_cast<char>((value >> shift) & 0xffu));
    }
}

} // namespace tevrolan
