#pragma once

// The wire format between the Jet reader child process and the importer. The
// reader is a separate program because libmdb trusts the file it reads: a
// damaged file can make it loop or allocate without end, and only a process
// boundary lets the importer stop that. Everything here is plain C++ so that the
// reader needs nothing but libmdb.
//
// Output on stdout: the magic line, then frames. A frame is one tag byte, a
// 32-bit little-endian payload length and the payload.
//   Column  payload: column type byte, then the column name in UTF-8.
//   Row     payload: one cell per column, in column order. A cell is a kind byte
//                    and, by kind: nothing (null); 8 bytes little-endian (integer,
//                    IEEE double); a 32-bit little-endian length and that many
//                    bytes (text in UTF-8, blob).
//   End     payload: the number of rows sent, 32-bit little-endian. Nothing may
//                    follow it; the reader exits with 0.
//   Failure payload: failure code byte, then a detail in UTF-8 for the log. The
//                    reader exits with 1 after it.

#include <cstdint>
#include <string_view>

namespace tevrolan::jetprotocol {

inline constexpr std::string_view magic = "TEVROLAN-JET-READER 1\n";

// A frame longer than this is taken for garbage rather than buffered.
inline constexpr std::uint32_t maxFrameLength = 256u * 1024u * 1024u;

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;

enum class FrameTag : char
{
    Column = 'C',
    Row = 'R',
    End = 'E',
    Failure = 'X',
};

enum class ColumnType : char
{
    Integer = 'I',
    Real = 'F',
    Text = 'T',
    // Exact decimals (currency, numeric) travel as text and are stored with
    // numeric affinity.
    Numeric = 'N',
    Blob = 'B',
};

enum class CellKind : char
{
    Null = 'n',
    Integer = 'i',
    Real = 'f',
    Text = 's',
    Blob = 'b',
};

enum class FailureCode : char
{
    Usage = 'U',
    CannotOpen = 'O',
    NotJet = 'J',
    Unsupported = 'A',
    Damaged = 'D',
    NoTable = 'T',
};

} // namespace tevrolan::jetprotocol
