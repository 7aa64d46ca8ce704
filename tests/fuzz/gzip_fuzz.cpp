// Fuzz target: gzip members; every read size gives the same bytes, positions and checksum.
#include <cstring>
#include <string>

#include <zlib.h>

#include "base/gzipstream.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/streamtesting.h"

// Reads the member whole in pieces of that size, checking the position and
// the checksum on the way; "<none>" when it does not open.
static std::string readmember(const uint8_t *data, size_t size, int piece)
{
    memorystream src;
    src.data.assign((const char *)data, size);
    gzipstream *gz = opengzipfile("", "rb", &src, 9);
    if(!gz)
        return "<none>";
    std::string out;
    std::string buf(size_t(piece), '\0');
    int n;
    // deflate expands at most about a thousandfold; a bound keeps runs short
    while(out.size() < (size_t(64) << 20) && (n = gz->readbytes(&buf[0], piece)) > 0)
    {
        out.append(buf.data(), size_t(n));
        if(!gz->atend())
            FUZZCHECK(gz->position() == int64_t(out.size()));
    }
    uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), (const Bytef *)out.data(), uInt(out.size())));
    FUZZCHECK(gz->checksum() == crc);
    delete gz;
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string whole = readmember(data, size, 1 << 20);
    const int pieces[] = {1, 7, 4096, 16384};
    for(int piece : pieces)
        FUZZCHECK(readmember(data, size, piece) == whole);
    return 0;
}
