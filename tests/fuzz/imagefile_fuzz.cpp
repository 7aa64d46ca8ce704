// Fuzz target: image files of the formats SDL_image reads, as textures, slot layers merged into one another, alpha and layer masks, thumbnails, sky boxes and the normal-map tool; what loads writes back as PNG, TGA and BMP and loads the same again, and what is refused leaves nothing behind.
#include <cstring>
#include <filesystem>
#include <string>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/imagewrite.h"
#include "engine/texture/layermasks.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/texture/thumbnails.h"
#include "engine/water/sky.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/fuzz/fuzzimage.h"
#include "tests/support/imagetesting.h"

// The input's first byte picks the file's extension (SDL_image reads TGA by
// its name, the others by their signatures) and the render path; the rest
// is the file, "packages/fuzz/img.<ext>". The draws run without a GL
// context: GL calls do nothing then, and the loads, merges and thumbnails
// work on the images in memory as they would with one.
static const char *const EXTENSIONS[] = {"png", "jpg", "bmp", "tga", "gif", "pcx", "ppm", "xcf"};

// SDL_image's GIF decoder keeps its code table from one file to the next: a
// damaged file's codes that name entries it never made take what the last
// file left there, so two loads of one GIF file agree in shape only.
static bool pixelsvary = false;

// Another load of the same file: the same picture.
static bool sameload(const image &img, const image &first)
{
    return describeimage(img, !pixelsvary) == describeimage(first, !pixelsvary);
}

static bool fileexists(const std::string &relpath)
{
    std::error_code ignored;
    return std::filesystem::exists(fuzzhome() + "/" + relpath, ignored);
}

static void removefile(const std::string &relpath)
{
    std::error_code ignored;
    std::filesystem::remove(fuzzhome() + "/" + relpath, ignored);
}

// Written by the writer and read back through the texture loader: the
// same picture, and no temporary file beside it.
static std::string writtenproblem(bool (*writer)(const char *, const image &, bool), const char *relpath, const image &img,
                                  const std::string &want)
{
    if(!writer(relpath, img, false))
        return std::string("could not write ") + relpath;
    image again;
    int request = 0;
    const bool ok = loadtextureimage(again, relpath, false, &request);
    const std::string got = describeimage(again);
    freeimage(again);
    removefile(relpath);
    if(!ok)
        return std::string("a written image does not load again: ") + relpath;
    if(got != want)
        return std::string("a written image loads as another picture: ") + relpath;
    for(const auto &e : std::filesystem::directory_iterator(fuzzhome() + "/packages/fuzz"))
        if(e.path().filename().string().find("again") != std::string::npos)
            return "a writer left " + e.path().filename().string() + " behind";
    return "";
}

// The alpha mask has the image's size and one bit where a pixel's last byte is not 0.
static std::string maskproblem(const char *path, const image &img)
{
    int w = 0, h = 0;
    uint8_t *mask = makealphamaskbits(path, w, h);
    std::string problem;
    if(!imageloaded(img) || img.blocksize)
        problem = mask || w || h ? "an alpha mask of an image that does not load plain" : "";
    else if(!mask || w != img.width || h != img.height)
        problem = "an alpha mask of another size than its image";
    else if(!pixelsvary)
        for(int y = 0; y < h && problem.empty(); y++)
            for(int x = 0; x < w; x++)
            {
                const bool solid = img.pixels[int64_t(y) * img.rowpitch + int64_t(x + 1) * img.bytesperpixel - 1] != 0;
                const bool bit = (mask[int64_t(y) * ((w + 7) / 8) + x / 8] >> (x % 8)) & 1;
                if(solid != bit)
                {
                    problem = "an alpha mask bit disagrees with its pixel";
                    break;
                }
            }
    memfree(mask);
    return problem;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    if(size < 1)
        return 0;
    static int round = 0;
    round++;
    texturesready = true;
    glcaps.hascubemap = true;
    const char *ext = EXTENSIONS[data[0] % 8];
    pixelsvary = !strcmp(ext, "gif") || (size >= 4 && !memcmp(data + 1, "GIF", 3));
    renderpath = (data[0] >> 3) & 1 ? 0 : 2;
    texturecaps.fixedfunction = renderpath == 0;
    const std::string rel = std::string("fuzz/img.") + ext, path = "packages/" + rel;
    writefuzzfile(data + 1, size - 1, path);

    // as a texture name, with and without messages, and as the plain file
    image img, quiet, plain;
    int request = 0, quietrequest = 0;
    const bool ok = loadtextureimage(img, path.c_str(), true, &request);
    FUZZCHECKTEXT(imageshapeproblem(img));
    FUZZCHECK(ok == loadtextureimage(quiet, path.c_str(), false, &quietrequest) && request == quietrequest);
    const std::string picture = describeimage(img);
    FUZZCHECK(sameload(quiet, img) && (ok || picture == "empty"));
    freeimage(quiet);
    const bool plainok = imagefromfile(path.c_str(), plain);
    FUZZCHECK(!ok || (plainok && sameload(plain, img)));

    // a slot layer of the same file, and its thumbnail load
    {
        image layer, thumb;
        int layerrequest = 0;
        FUZZCHECK(loadslotlayerimage(layer, rel.c_str(), 0, false, &layerrequest) == ok && sameload(layer, img));
        FUZZCHECK(loadslotlayerimage(thumb, rel.c_str(), 0, true, nullptr) == ok && sameload(thumb, img));
        freeimage(layer);
        freeimage(thumb);
    }

    FUZZCHECKTEXT(maskproblem(path.c_str(), img));

    if(ok && !img.blocksize)
    {
        FUZZCHECKTEXT(writtenproblem(writepng, "packages/fuzz/again.png", img, picture));
        if(img.bytesperpixel >= 3)
        {
            FUZZCHECKTEXT(writtenproblem(writetga, "packages/fuzz/again.tga", img, picture));
            // SDL reads a BMP's fourth byte as alpha only with a mask it writes for it
            if(!writebmp("packages/fuzz/again.bmp", img, false))
                FUZZCHECK(!"could not write a BMP");
            image again;
            FUZZCHECK(imagefromfile("packages/fuzz/again.bmp", again));
            FUZZCHECK(again.width == img.width && again.height == img.height);
            freeimage(again);
            removefile("packages/fuzz/again.bmp");
        }
    }

    // the normal-map tool writes a map of the picture's size, or nothing
    runscript(("flipnormalmapy packages/fuzz/flipped.tga " + path).c_str());
    {
        image flipped;
        const bool written = fileexists("packages/fuzz/flipped.tga");
        FUZZCHECK(written == plainok);
        if(written)
        {
            FUZZCHECK(imagefromfile("packages/fuzz/flipped.tga", flipped));
            FUZZCHECK(flipped.width == plain.width && flipped.height == plain.height && flipped.bytesperpixel == 3);
        }
        freeimage(flipped);
        removefile("packages/fuzz/flipped.tga");
    }

    // a slot of every layer kind made from the file, some of another size,
    // merged, with the file as its layer mask, and its thumbnail
    emptyslots();
    runscript(("texture c " + rel + "; texture s \"<rotate:1>" + rel + "\"; texture n \"<thumbnail:5,3>" + rel + "\"; texture z " + rel +
               "; texture g " + rel + "; texture d \"<offset:1,2>" + rel + "\"; texlayer 0 " + rel + " 1 2; texture c " + rel +
               "; texcolor 0.5 2 1; texlayer 0 \"\" 0 0")
                  .c_str());
    FUZZCHECK(slotlist.count == 2);
    for(int i = 0; i < 2; i++)
    {
        slot &s = loadslot(*slotlist[i], i == 1);
        FUZZCHECK(s.loaded);
        // a merged layer shows the texture that holds it (none when that
        // failed to load, and the draws skip merged layers); the fixed-function
        // path draws only the diffuse and glow layers of a slot not loaded whole
        for(const slotlayer &l : s.layers)
        {
            const bool drawn = i == 1 || renderpath != 0 || l.kind == TEX_DIFFUSE || l.kind == TEX_GLOW;
            if(l.combined >= 0)
                FUZZCHECK(l.combined < s.layers.count && (l.tex == s.layers[l.combined].tex || (!l.tex && !ok)));
            else
                FUZZCHECK(l.tex && (l.tex == fallbacktexture) == (!ok || !drawn));
        }
        textureentry *thumb = vslotthumbnail(s);
        FUZZCHECK(thumb && (thumb == fallbacktexture) == !(ok && !img.blocksize));
    }
    readlayermasks();
    {
        const image *mask = slotlist[0]->layermask;
        FUZZCHECK(!mask == !(plainok && !plain.blocksize));
        FUZZCHECK(!mask || (mask->width == plain.width && mask->height == plain.height));
        FUZZCHECK(!slotlist[1]->layermask);
    }
    emptyslots();
    freetextures();

    // sky box sides and a cube map: a new name each time, as the table keeps
    // what it loaded for the program's life
    const std::string sky = "fuzz/sky" + std::to_string(round) + "_*." + ext;
    for(const char *side : skysidenames)
        writefuzzfile(data + 1, size - 1, "packages/fuzz/sky" + std::to_string(round) + "_" + side + "." + ext);
    textureentry *sides[SKYSIDES];
    loadboxsides(sky.c_str(), sides);
    for(textureentry *t : sides)
        FUZZCHECK(t && (t == fallbacktexture) == !ok);
    textureentry *cube = cubemapbyname(sky.c_str(), true, true, true);
    FUZZCHECK(!cube || (ok && img.width == img.height));
    FUZZCHECK(cube || !ok || img.width != img.height);
    for(const char *side : skysidenames)
        removefile("packages/fuzz/sky" + std::to_string(round) + "_" + side + "." + ext);
    freetextures();

    freeimage(img);
    freeimage(plain);
    return 0;
}
