// Fuzz target: iqm files loaded by a model script as the mesh and its animations, and drawn frame by frame as the game draws them.
#include "tests/fuzz/fuzzmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    writefuzzmodelfile(dir, "fuzz.iqm", std::string((const char *)data, size));
    writefuzzmodelfile(dir, "iqm.cfg", "iqmload fuzz.iqm\niqmbumpmap * normal.png\niqmanim idle fuzz.iqm\n");
    fuzzmodel("fuzz");
    return 0;
}
