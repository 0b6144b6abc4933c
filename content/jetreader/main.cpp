// tevrolan-jetreader <database file> <table>
//
// Sends one table of a Microsoft Jet database to stdout in the frame format of
// content/jet/JetReaderProtocol.h. The viewer starts it as a child process with
// time and memory limits; see content/jet/JetImport.cpp.

#include "DumpFailure.h"
#include "FrameWriter.h"
#include "JetTableDumper.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    using namespace tevrolan;
    using namespace tevrolan::jetprotocol;

    // The viewer decides the conversions; a caller's environment must not.
    ::unsetenv("MDBICONV");
    ::unsetenv("MDB_ICONV");
    ::unsetenv("MDBOPTS");
    ::unsetenv("MDB_JET3_CHARSET");

    FrameWriter out(stdout);
    out.writeMagic();
    if (argc != 3) {
        out.writeFailure(FailureCode::Usage, "usage: tevrolan-jetreader <database file> <table>");
        out.finish();
        return exitFailure;
    }
    try {
        JetTableDumper dumper(argv[1], argv[2], out);
        dumper.run();
    } catch (const DumpFailure &failure) {
        out.writeFailure(failure.code, failure.detail);
        out.finish();
        return exitFailure;
    }
    return out.finish() ? exitSuccess : EXIT_FAILURE + 2;
}
