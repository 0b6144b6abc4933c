#pragma once

#include "content/jet/JetReaderProtocol.h"

#include <string>

namespace tevrolan {

// Why the reader gave up; main() turns it into the Failure frame.
struct DumpFailure
{
    jetprotocol::FailureCode code;
    std::string detail;
};

} // namespace tevrolan
