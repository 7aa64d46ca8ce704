// Fuzz target: smd files loaded by a model script as the mesh and as its animation, and drawn frame by frame as the game draws them.
#include "tests/fuzz/fuzzmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    writefuzzmodelfile(dir, "fuzz.smd", std::string((const char *)data, size));
    // one smd file serves as both: its skeleton block is the bind pose and the frames
    writefuzzmodelfile(dir, "smd.cfg", "smdload fuzz.smd\nsmdbumpmap * normal.png\nsmdanim idle fuzz.smd\n");
    fuzzmodel("fuzz");
    return 0;
}
