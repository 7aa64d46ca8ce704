// Fuzz target: UTF-8 text; decoding in pieces equals decoding whole, internal text encodes and decodes back the same, and the text stream agrees in every read size.
#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/utf8stream.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/streamtesting.h"

static std::string decodewhole(const std::string &src, int *consumed)
{
    std::string out(src.size(), '\0');
    *consumed = 0;
    int n = utf8tointernal((uint8_t *)&out[0], int(out.size()), (const uint8_t *)src.data(), int(src.size()), consumed);
    out.resize(size_t(n));
    return out;
}

// Pieces of the source fed one after another, an incomplete sequence at the
// end of one carried into the next, as a stream reading in blocks does.
static std::string decodepieces(const std::string &src, size_t piece, int *consumed)
{
    std::string out, pending;
    *consumed = 0;
    for(size_t at = 0; at < src.size(); at += piece)
    {
        pending += src.substr(at, piece);
        std::string chunk(pending.size(), '\0');
        int used = 0;
        int n = utf8tointernal((uint8_t *)&chunk[0], int(chunk.size()), (const uint8_t *)pending.data(), int(pending.size()), &used);
        out.append(chunk.data(), size_t(n));
        *consumed += used;
        pending.erase(0, size_t(used));
    }
    return out;
}

static std::string readstream(const std::string &src, int piece)
{
    memorystream mem;
    mem.data = src;
    utf8textstream *s = openutf8textfile("", "r", &mem);
    FUZZCHECK(s);
    std::string out = readstreamall(s, piece);
    delete s;
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string src((const char *)data, size);
    int consumed = 0;
    std::string internal = decodewhole(src, &consumed);
    const size_t pieces[] = {1, 2, 3, 5, 64};
    for(size_t piece : pieces)
    {
        int used = 0;
        FUZZCHECK(decodepieces(src, piece, &used) == internal);
        FUZZCHECK(used == consumed);
    }
    // each internal character takes at most 2 bytes of UTF-8
    std::string utf8(2 * internal.size() + 1, '\0');
    int taken = 0;
    int n = internaltoutf8((uint8_t *)&utf8[0], int(utf8.size()), (const uint8_t *)internal.data(), int(internal.size()), &taken);
    FUZZCHECK(taken == int(internal.size()));
    utf8.resize(size_t(n));
    int again = 0;
    FUZZCHECK(decodewhole(utf8, &again) == internal);
    FUZZCHECK(again == n);
    std::string streamed = readstream(src, 4096);
    FUZZCHECK(readstream(src, 1) == streamed);
    FUZZCHECK(readstream(src, 3) == streamed);
    return 0;
}
