// Fuzz target: obj files loaded by a model script with smoothing and a normal map, and drawn as the game draws them.
#include "tests/fuzz/fuzzmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    writefuzzmodelfile(dir, "tris.obj", std::string((const char *)data, size));
    // normals smoothed within 60 degrees when the file has none; tangents for the normal map
    writefuzzmodelfile(dir, "obj.cfg", "objload tris.obj 60\nobjbumpmap * normal.png\n");
    fuzzmodel("fuzz");
    return 0;
}
