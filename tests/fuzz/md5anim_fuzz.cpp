// Fuzz target: md5anim files on a mesh of as many joints, loaded by a model script and drawn frame by frame as the game draws them.
#include "tests/fuzz/fuzzmd5.h"
#include "tests/fuzz/fuzzmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    const std::string text((const char *)data, size);
    writefuzzmodelfile(dir, "fuzz.md5anim", text);
    // the mesh has the joints the animation names, so that the animation is read
    const int joints = md5jointcount(text);
    writefuzzmodelfile(dir, "fuzz.md5mesh", md5chainmesh(joints >= 1 && joints <= 300 ? joints : 2));
    writefuzzmodelfile(dir, "md5.cfg", "md5load fuzz.md5mesh\nmd5anim idle fuzz.md5anim\n");
    fuzzmodel("fuzz");
    return 0;
}
