// Fuzz target: texture names with modifiers before an image file; a name loads the same every time, with or without messages, and the same as a slot layer of the same name; what it gives is an image of the shapes uploads take.
#include <cstring>
#include <string>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/texture/imagefile.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/fuzz/fuzzimage.h"
#include "tests/support/imagetesting.h"

// The input is the texture name, a newline, then the bytes of the file the
// seeds' names read ("packages/fuzz/tex.tga": formats with a signature load
// whatever the extension, and TGA needs it).
static const char *const IMAGEFILE = "packages/fuzz/tex.tga";

struct loadresult
{
    bool ok = false;
    int request = 0;
    std::string image;
};

static loadresult loadname(const char *name, bool messages)
{
    loadresult r;
    image img;
    r.ok = loadtextureimage(img, name, messages, &r.request);
    const std::string problem = imageshapeproblem(img);
    FUZZCHECKTEXT(problem);
    r.image = describeimage(img);
    freeimage(img);
    return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    const uint8_t *newline = (const uint8_t *)memchr(data, '\n', size);
    if(!newline)
        return 0;
    // names are kept in 260-byte texts and normalised, as the texture table keeps them
    fixedtext name;
    const size_t length = size_t(newline - data);
    std::string text((const char *)data, length);
    copytext(name, text.c_str());
    normalisepath(name);
    writefuzzfile(newline + 1, size - length - 1, IMAGEFILE);

    const loadresult first = loadname(name, true);
    const loadresult quiet = loadname(name, false);
    FUZZCHECK(first.ok == quiet.ok && first.request == quiet.request && first.image == quiet.image);

    // a slot layer names the file below "packages/": the same name loads the
    // same (layer kind 0 turns as a name does)
    const char *path = name[0] == '<' ? strrchr(name, '>') : nullptr;
    const char *rest = path ? path + 1 : name;
    if(!strncmp(rest, "packages/", 9))
    {
        std::string layer = std::string(name, size_t(rest - name)) + (rest + 9);
        image img;
        loadresult slot;
        slot.ok = loadslotlayerimage(img, layer.c_str(), 0, false, &slot.request);
        slot.image = describeimage(img);
        freeimage(img);
        FUZZCHECK(slot.ok == first.ok && slot.request == first.request && slot.image == first.image);
    }
    return 0;
}
