// Fuzz target: md5mesh files loaded by a model script with an animation of as many joints, and drawn frame by frame as the game draws them.
#include "tests/fuzz/fuzzmd5.h"
#include "tests/fuzz/fuzzmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    const std::string text((const char *)data, size);
    writefuzzmodelfile(dir, "fuzz.md5mesh", text);
    std::string cfg = "md5load fuzz.md5mesh\nmd5bumpmap * normal.png\n";
    // an animation that fits the file's skeleton, so that the mesh is skinned
    const int joints = md5jointcount(text);
    if(joints >= 1 && joints <= 300)
    {
        writefuzzmodelfile(dir, "fuzz.md5anim", md5sweepanim(joints));
        cfg += "md5anim idle fuzz.md5anim\n";
    }
    writefuzzmodelfile(dir, "md5.cfg", cfg);
    fuzzmodel("fuzz");
    return 0;
}
