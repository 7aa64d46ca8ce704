// Fuzz target: DDS files through the texture loader; a file that loads reads the same as the DDS reader alone, writes back to a file that loads the same and writes the same bytes, and keeps its size when its texels are turned.
#include <string>

#include "engine/texture/dds.h"
#include "engine/texture/imagefile.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/support/imagetesting.h"

// Shape and bytes of an image, for comparing two loads.
static std::string describe(const image &img)
{
    return std::to_string(img.width) + "x" + std::to_string(img.height) + " bpp " + std::to_string(img.bytesperpixel) + " levels " +
           std::to_string(img.levelcount) + " block " + std::to_string(img.blocksize) + " format " +
           std::to_string(img.compressedformat) + " " + packedpixels(img);
}

static std::string shapeproblem(const image &img)
{
    if(img.blocksize != 4 || (img.bytesperpixel != 8 && img.bytesperpixel != 16))
        return "not S3TC blocks";
    if(img.width < 1 || img.height < 1 || img.width > DDS_MAXSIDE || img.height > DDS_MAXSIDE || img.levelcount < 1)
        return "a size outside the limits";
    if(imagesize(img) <= 0 || !img.pixels)
        return "no level data";
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    texturecaps.s3tc = true;
    usedds = 1;
    writefuzzfile(data, size, "packages/fuzz/fuzz.dds");
    image loaded, direct;
    int request = 0;
    const bool ok = loadtextureimage(loaded, "packages/fuzz/fuzz.dds", true, &request);
    FUZZCHECK(ok == loaddds("packages/fuzz/fuzz.dds", direct));
    if(!ok)
    {
        FUZZCHECK(!imageloaded(loaded) && !imageloaded(direct));
        return 0;
    }
    FUZZCHECKTEXT(shapeproblem(loaded));
    const std::string first = describe(loaded);
    FUZZCHECK(describe(direct) == first);
    freeimage(direct);

    // written and read again: the same levels, and the same file again
    FUZZCHECK(writedds("packages/fuzz/again.dds", loaded));
    image again;
    FUZZCHECK(loaddds("packages/fuzz/again.dds", again));
    FUZZCHECK(describe(again) == first);
    FUZZCHECK(writedds("packages/fuzz/twice.dds", again));
    FUZZCHECK(readfilebytes(fuzzhome() + "/packages/fuzz/again.dds") == readfilebytes(fuzzhome() + "/packages/fuzz/twice.dds"));
    freeimage(again);

    // turning the blocks (as cube-map sides and normal maps are) keeps every level inside the image
    const int64_t bytes = imagesize(loaded);
    const int w = loaded.width, h = loaded.height;
    imagereorient(loaded, true, false, true, 3);
    FUZZCHECK(loaded.width == h && loaded.height == w && imagesize(loaded) == bytes);
    imagerotate(loaded, 2, 0);
    FUZZCHECK(loaded.width == h && loaded.height == w && imagesize(loaded) == bytes);
    freeimage(loaded);
    return 0;
}
