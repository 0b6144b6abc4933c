#pragma once

#include "content/jet/JetReaderProtocol.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tevrolan {

// Writes the reader's frames to a stream. A row is assembled in memory and
// written as one frame, so a reader killed halfway leaves a short frame that the
// importer rejects rather than a row that looks complete.
class FrameWriter final
{
public:
    explicit FrameWriter(std::FILE *out);
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    void writeMagic();
    void writeColumn(jetprotocol::ColumnType type, std::string_view name);

    void beginRow();
    void addNull();
    void addInteger(std::int64_t value);
    void addReal(double value);
    void addText(std::string_view utf8);
    void addBlob(std::string_view bytes);
    void endRow();

    void writeEnd(std::uint32_t rowCount);
    void writeFailure(jetprotocol::FailureCode code, std::string_view detail);

    // False when any write failed (for example a closed pipe).
    bool finish();

private:
    void writeFrame(jetprotocol::FrameTag tag, std::string_view payload);
    static void appendUint32(std::string &to, std::uint32_t value);
    static void appendUint64(std::string &to, std::uint64_t value);

    std::FILE *m_out;
    std::string m_row;
    bool m_ok = true;
};

} // namespace tevrolan
