// DDS files: the bounded reader of S3TC levels, the writer of compressed images and the generator's destination names.
#include "engine/texture/dds.h"

#include <climits>
#include <cstring>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "base/stream.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/imagewrite.h"

// Moves S3TC images between DDS files and the image type, and works out the name of a generated
// DDS file. Reading judges the whole header first and only then allocates and fills the image.
// Writing builds a fresh header from the image and sends magic, header and blocks through a safe
// output file. Both directions size the block data with imagesize, so they agree on the layout.
INTVAR(dbgdds, 0, 0, 1);

enum : uint32_t
{
    DDSPF_ALPHAPIXELS = 0x1,
    DDSPF_FOURCC = 0x4,
    DDS_HEADERFLAGS = 0xA1007, // caps, height, width, pixel format, mipmap count, linear size
    DDS_CAPS = 0x401008        // complex, texture, mipmap
};

static uint32_t fourcc(const char *text)
{
    // The first character lands in the lowest byte, as the little-endian field holds it: "DXT1"
    // gives 0x31545844. Casting to uint8_t first keeps a negative char from spreading its sign
    // over the upper bytes.
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// The number of levels down to 1x1 of a level-0 size.
static int fulllevelcount(uint32_t w, uint32_t h)
{
    // The longer side decides, since the shorter one stays at 1 once it gets there: 256x64 has 9
    // levels.
    uint32_t side = w > h ? w : h;
    int levels = 1;
    while(side > 1)
    {
        side /= 2;
        levels++;
    }
    return levels;
}

static bool readdds(bytestream *f, const char *name, image &img)
{
    char magic[4];
    ddsheader h;
    if(f->readbytes(magic, 4) != 4 || memcmp(magic, "DDS ", 4) || f->readbytes(&h, int(sizeof(h))) != int(sizeof(h)))
        return false;
    if(h.size != 124 || h.format.size != 32 || !(h.format.flags & DDSPF_FOURCC))
        return false;
    uint32_t format = 0;
    if(h.format.fourcc == fourcc("DXT1"))
        format = h.format.flags & DDSPF_ALPHAPIXELS ? IMAGE_DXT1A : IMAGE_DXT1;
    else if(h.format.fourcc == fourcc("DXT2") || h.format.fourcc == fourcc("DXT3"))
        format = IMAGE_DXT3;
    else if(h.format.fourcc == fourcc("DXT4") || h.format.fourcc == fourcc("DXT5"))
        format = IMAGE_DXT5;
    else
        return false;
    // Printed before the size checks, so a file refused for its size or level count still shows
    // its numbers.
    if(dbgdds)
        consoleprinttype(CON_DEBUG, "%s: format 0x%X, %d x %d, %d mipmaps", name, format, int(h.width), int(h.height),
                         int(h.mipmapcount));

    // the file comes from another player: bound everything before allocating
    if(h.width < 1 || h.height < 1 || h.width > DDS_MAXSIDE || h.height > DDS_MAXSIDE)
        return false;
    uint32_t levels = h.mipmapcount ? h.mipmapcount : 1;
    if(levels > uint32_t(fulllevelcount(h.width, h.height)))
        return false;
    // This shape without pixels lets imagesize total the levels before anything is allocated. DXT1
    // packs a 4x4 block into 8 bytes and the other formats into 16, so a single 64x64 DXT1 level
    // takes 16 * 16 * 8 = 2048 bytes.
    image shape;
    shape.width = int(h.width);
    shape.height = int(h.height);
    shape.bytesperpixel = format == IMAGE_DXT1 || format == IMAGE_DXT1A ? 8 : 16;
    shape.levelcount = int(levels);
    shape.blocksize = 4;
    int64_t bytes = imagesize(shape);
    int64_t filesize = f->totalsize();
    // Magic and header take 128 bytes, so that 2048-byte level needs a file of at least 2176. A
    // negative file size skips this comparison and leaves a short file to the read below. The
    // INT_MAX bound keeps the later casts to int exact.
    if(bytes <= 0 || bytes > INT_MAX || (filesize >= 0 && 4 + int64_t(sizeof(h)) + bytes > filesize))
        return false;

    initimage(img, shape.width, shape.height, shape.bytesperpixel, shape.levelcount, 4, format);
    if(f->readbytes(img.pixels, int(bytes)) != int(bytes))
    {
        freeimage(img);
        return false;
    }
    return true;
}

bool loaddds(const char *name, image &img)
{
    // Dropping the old contents first means that even a file that cannot be opened leaves the
    // image empty.
    freeimage(img);
    bytestream *f = openfileany(name, "rb");
    if(!f)
        return false;
    bool ok = readdds(f, name, img);
    delete f;
    return ok;
}

bool writedds(const char *name, const image &img)
{
    const char *code = nullptr;
    switch(img.compressedformat)
    {
        case IMAGE_DXT1:
        case IMAGE_DXT1A: code = "DXT1"; break;
        case IMAGE_DXT3: code = "DXT3"; break;
        case IMAGE_DXT5: code = "DXT5"; break;
        default: break;
    }
    if(!code || img.blocksize != 4 || !img.pixels)
        return false;
    int64_t bytes = imagesize(img);
    if(bytes <= 0 || bytes > INT_MAX)
        return false;
    ddsheader h;
    memset(&h, 0, sizeof(h));
    h.size = 124;
    h.flags = DDS_HEADERFLAGS;
    h.height = uint32_t(img.height);
    h.width = uint32_t(img.width);
    h.linearsize = uint32_t(bytes);
    h.mipmapcount = uint32_t(img.levelcount);
    h.format.size = 32;
    // The reader tells the two DXT1 kinds apart by this flag alone, as both carry the same code.
    h.format.flags = DDSPF_FOURCC | (img.compressedformat == IMAGE_DXT1 ? 0u : uint32_t(DDSPF_ALPHAPIXELS));
    h.format.fourcc = fourcc(code);
    h.caps = DDS_CAPS;

    safeoutfile f;
    if(!opensafeoutfile(f, name))
        return false;
    bool ok = f.stream.writebytes("DDS ", 4) == 4 && f.stream.writebytes(&h, int(sizeof(h))) == int(sizeof(h)) &&
              f.stream.writebytes(img.pixels, int(bytes)) == int(bytes);
    return closesafeoutfile(f, ok);
}

bool ddsdestinationname(char *out, const char *source, const char *destination)
{
    const char *chosen = destination && destination[0] ? destination : source;
    size_t len = strlen(chosen);
    bool fits = len < FIXEDTEXT_SIZE;
    if(fits)
    {
        copytext(out, chosen);
        if(chosen == source)
        {
            // Only a dot exactly four characters from the end starts an extension to replace:
            // "wood.jpg" becomes "wood.dds", but "wood.jpeg" becomes "wood.jpeg.dds". A
            // destination given by the caller keeps its ending.
            if(len > 4 && out[len - 4] == '.')
                copytext(out + len - 4, ".dds");
            else if(len + 4 < FIXEDTEXT_SIZE)
                appendtext(out, ".dds");
            else
                fits = false;
        }
    }
    // a cut name would name another file
    if(!fits)
        consoleprinttype(CON_ERROR, "failed writing to %s", chosen);
    else if(!safedataname(out))
        consoleprinttype(CON_ERROR, "cannot write \"%s\" outside the home directory", out);
    else
        return true;
    out[0] = 0;
    return false;
}
