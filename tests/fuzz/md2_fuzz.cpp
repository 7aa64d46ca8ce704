// Fuzz target: md2 files as a model's default mesh, loaded by name and drawn frame by frame as the game draws them.
#include "tests/fuzz/fuzzmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    writefuzzmodelfile(dir, "tris.md2", std::string((const char *)data, size));
    fuzzmodel("fuzz");
    return 0;
}
