// dat_writer TABLE.json OUT.dat: writes the DAT file a JSON table describes.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "dat_writer/dat_writer.h"

namespace {

constexpr const char* Usage =
    "usage: dat_writer TABLE.json OUT.dat\n"
    "\n"
    "TABLE is an object:\n"
    "  \"signature\": number, \"version\": client version (1000),\n"
    "  \"features\": [18 32-bit sprite ids, 59 animation blocks, 71 creature frame groups],\n"
    "  \"counts\": [four header counts, null for the highest id],\n"
    "  \"items\", \"creatures\", \"effects\", \"missiles\": arrays of records (items from id 100).\n"
    "A record: \"attributes\": [{\"code\": n, \"u16\": [..], \"bytes\": [..], \"market\": {..}}],\n"
    "  \"groupCount\": n, \"groups\": [{\"type\", \"width\", \"height\", \"exactSize\", \"layers\",\n"
    "  \"patterns\": [x, y, z], \"phases\", \"animation\": {\"synchronous\", \"loopCount\", \"startPhase\",\n"
    "  \"durations\": [[min, max], ..]}, \"sprites\": [..]}].\n";

} // namespace

int main(int argc, char** argv)
{
    // The exit code tells the cases apart: 2 for a wrong argument count, 1 for a failure thrown as
    // an exception, 0 once the file is written.
    if (argc != 3) {
        std::fputs(Usage, stderr);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::ostringstream text;
        // An empty input sets text's failbit, but str() still returns an empty string, so
        // datFileFromJson gets to judge it.
        text << in.rdbuf();
        const std::string dat = datwriter::writeDat(datwriter::datFileFromJson(text.str()));
        // Opened only after the conversion has succeeded, because trunc empties an existing file:
        // a bad table leaves the old output as it was.
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(dat.data(), static_cast<std::streamsize>(dat.size()));
        // The stream buffers, so a full disk may show only at the flush. A failed open is caught
        // here too, as the stream stays failed.
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dat_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
