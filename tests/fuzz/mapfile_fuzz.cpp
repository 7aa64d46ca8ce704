// Fuzz target: map files through the gzip layer; every map that loads saves to a file that loads the same and saves the same bytes.
#include "engine/world/mapfile.h"
#include "tests/fuzz/fuzzmap.h"
#include "tests/support/maproundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    savebak = 0;
    writefuzzmap(data, size, "fuzz");
    FUZZCHECKTEXT(checkmaproundtrip(fuzzhome(), "fuzz"));
    return 0;
}
