// Texture files read into image records: the modifier prefix, the DDS stand-in, SDL_image over zip entries and files, alpha masks.
#include "engine/texture/imagefile.h"

#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_image.h>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/rwops.h"
#include "base/stream.h"
#include "base/zip.h"
#include "engine/core/loading.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/dds.h"

INTVAR(usedds, 0, 1, 1);

// ---- the modifier prefix ------------------------------------------------------------------------

// One "<word:A,B,C,D>" command; missing arguments are "".
struct texturecommand
{
    const char *word;
    int wordlen;
    const char *args[4];
};

static void parsecommand(const char *cmd, texturecommand &c)
{
    c.word = cmd + 1;
    c.wordlen = int(strcspn(c.word, ":,><"));
    for(const char *&a : c.args)
        a = "";
    const char *close = strchr(c.word, '>');
    const char *p = c.word + c.wordlen;
    if(*p != ':' || !close || p > close)
        return;
    c.args[0] = p + 1;
    // an argument exists only when its separator lies inside this command
    for(int i = 1; i < 4; i++)
    {
        const char *comma = strchr(c.args[i - 1], ',');
        if(!comma || comma > close)
            break;
        c.args[i] = comma + 1;
    }
}

// The word begins the keyword (an empty word begins every keyword).
static bool wordmatches(const texturecommand &c, const char *keyword)
{
    return c.wordlen <= int(strlen(keyword)) && !strncmp(keyword, c.word, size_t(c.wordlen));
}

// Index of the first keyword the word begins, or -1.
static int matchkeyword(const texturecommand &c, const char *const *keywords, int count)
{
    for(int i = 0; i < count; i++)
        if(wordmatches(c, keywords[i]))
            return i;
    return -1;
}

static int intarg(const char *arg)
{
    return int(strtol(arg, nullptr, 10));
}

static float floatarg(const char *arg)
{
    return strtof(arg, nullptr);
}

// Calls fn on every command of the prefix [name, pathstart).
template<class F>
static void eachcommand(const char *name, const char *pathstart, F fn)
{
    for(const char *cmd = name; cmd && cmd < pathstart && *cmd == '<'; cmd = strchr(cmd + 1, '<'))
    {
        texturecommand c;
        parsecommand(cmd, c);
        if(!fn(c))
            return;
    }
}

// Looked at before the file is read, in this matching order.
enum
{
    PRE_NOFF,
    PRE_FFMASK,
    PRE_FFSKIP,
    PRE_DECAL,
    PRE_DDS,
    PRE_THUMBNAIL,
    PRE_STUB
};
static const char *const prescankeywords[] = {"noff", "ffmask", "ffskip", "decal", "dds", "thumbnail", "stub"};

// Applied after loading, in this matching order.
enum
{
    MOD_MAD,
    MOD_COLORIFY,
    MOD_COLORMASK,
    MOD_FFMASK,
    MOD_NORMAL,
    MOD_DUP,
    MOD_DECAL,
    MOD_OFFSET,
    MOD_ROTATE,
    MOD_REORIENT,
    MOD_MIX,
    MOD_GREY,
    MOD_BLUR,
    MOD_PREMUL,
    MOD_AGRAD,
    MOD_COMPRESS,
    MOD_DDS,
    MOD_NOCOMPRESS,
    MOD_THUMBNAIL,
    MOD_FFSKIP
};
static const char *const modifierkeywords[] = {"mad", "colorify", "colormask", "ffmask", "normal", "dup", "decal",
                                               "offset", "rotate", "reorient", "mix", "grey", "blur", "premul",
                                               "agrad", "compress", "dds", "nocompress", "thumbnail", "ffskip"};

// Applies one command; false when loading ends here (with success).
// blurpasses counts down what is left of the load's blur passes.
static bool applymodifier(image &img, const texturecommand &c, int kind, int *request, int &blurpasses)
{
    const char *const *a = c.args;
    switch(matchkeyword(c, modifierkeywords, int(sizeof(modifierkeywords) / sizeof(modifierkeywords[0]))))
    {
        case MOD_MAD:
        {
            float mul[3], add[3];
            parsetriple(mul, a[0]);
            parsetriple(add, a[1]);
            imagemad(img, mul, add);
            break;
        }
        case MOD_COLORIFY:
        {
            float colour[3], weights[3];
            parsetriple(colour, a[0]);
            parsetriple(weights, a[1]);
            imagecolorify(img, colour, weights);
            break;
        }
        case MOD_COLORMASK:
        {
            float c1[3], c2[3];
            parsetriple(c1, a[0]);
            parsetriple(c2, a[1]);
            if(!a[1][0])
                c2[0] = c2[1] = c2[2] = 1.0f;
            imagecolormask(img, c1, c2);
            break;
        }
        case MOD_FFMASK:
            imageffmask(img, floatarg(a[0]), floatarg(a[1]));
            if(!imageloaded(img))
                return false;
            break;
        case MOD_NORMAL:
        {
            int emphasis = intarg(a[0]);
            imagenormal(img, float(emphasis > 0 ? emphasis : 3));
            break;
        }
        case MOD_DUP: imagedup(img, intarg(a[0]), intarg(a[1])); break;
        case MOD_DECAL: imagedecal(img); break;
        case MOD_OFFSET: imageoffset(img, intarg(a[0]), intarg(a[1])); break;
        case MOD_ROTATE: imagerotate(img, intarg(a[0]), kind); break;
        case MOD_REORIENT: imagereorient(img, intarg(a[0]) > 0, intarg(a[1]) > 0, intarg(a[2]) > 0, kind); break;
        case MOD_MIX:
        {
            int ch[4];
            for(int i = 0; i < 4; i++)
                ch[i] = a[i][0] ? intarg(a[i]) : -1;
            imagemix(img, ch[0], ch[1], ch[2], ch[3]);
            break;
        }
        case MOD_GREY: imagegrey(img); break;
        case MOD_BLUR:
        {
            int radius = intarg(a[0]), passes = intarg(a[1]);
            // each pass costs a whole image: the numbers of a name from a map
            // may not set the time a load takes
            passes = passes <= 0 ? 1 : passes;
            passes = passes < blurpasses ? passes : blurpasses;
            blurpasses -= passes;
            imageblur(img, radius <= 1 ? 1 : 2, passes);
            break;
        }
        case MOD_PREMUL: imagepremul(img); break;
        case MOD_AGRAD: imageagrad(img, floatarg(a[0]), floatarg(a[1]), floatarg(a[2]), floatarg(a[3])); break;
        case MOD_COMPRESS:
        case MOD_DDS:
            if(request)
            {
                int factor = intarg(a[0]);
                *request = factor > 0 ? factor : 2;
            }
            break;
        case MOD_NOCOMPRESS:
            if(request)
                *request = -1;
            break;
        case MOD_THUMBNAIL:
        {
            int w = intarg(a[0]), h = intarg(a[1]);
            if(w < 1 || w > MAXTEXTURESIDE)
                w = 64;
            if(h < 1 || h > MAXTEXTURESIDE)
                h = w;
            if(img.width > w || img.height > h)
            {
                // a thumbnail shrinks: the side that is already small enough
                // keeps its size rather than growing to the number asked for
                imagescale(img, w < img.width ? w : img.width, h < img.height ? h : img.height);
            }
            break;
        }
        case MOD_FFSKIP:
            if(texturecaps.fixedfunction)
                return false;
            break;
        default: break;
    }
    return true;
}

// ---- reading files ----------------------------------------------------------------------------------

// The extension without its dot, which SDL_image needs to read formats
// without a signature (TGA) from a read/write object.
static const char *fileextension(const char *path)
{
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    return dot && (!slash || dot > slash) ? dot + 1 : "";
}

// ---- sides a file declares ---------------------------------------------------------------------

static int64_t bigendian(const uint8_t *b, int bytes)
{
    int64_t v = 0;
    for(int i = 0; i < bytes; i++)
        v = (v << 8) | b[i];
    return v;
}

static int64_t littleendian(const uint8_t *b, int bytes)
{
    int64_t v = 0;
    for(int i = bytes - 1; i >= 0; i--)
        v = (v << 8) | b[i];
    return v;
}

// A JPEG's sides from its first frame header, the segments before it
// skipped; false when a scan or the end comes first.
static bool jpegsides(bytestream &f, int64_t &w, int64_t &h)
{
    uint8_t b[256];
    for(;;)
    {
        if(f.readbyte() != 0xFF)
            return false;
        int marker = f.readbyte();
        while(marker == 0xFF)
            marker = f.readbyte();
        if(marker < 0 || marker == 0xD9 || marker == 0xDA)
            return false;
        // markers that stand alone, without a length
        if(marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if(f.readbytes(b, 2) != 2)
            return false;
        int length = int(bigendian(b, 2)) - 2;
        if(length < 0)
            return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if(frame)
        {
            // precision, then height and width
            if(length < 5 || f.readbytes(b, 5) != 5)
                return false;
            h = bigendian(b + 1, 2);
            w = bigendian(b + 3, 2);
            return true;
        }
        for(int n; length > 0; length -= n)
        {
            n = length < int(sizeof(b)) ? length : int(sizeof(b));
            if(f.readbytes(b, n) != n)
                return false;
        }
    }
}

// The start of a PCX file as SDL_image knows one: ZSoft's mark, version 5
// and run-length coding.
static bool ispcxheader(const uint8_t *b)
{
    return b[0] == 0x0A && b[1] == 5 && b[2] == 1;
}

// A side from its signed 16-bit first and last pixel, as SDL_image reads it.
static int64_t pcxside(const uint8_t *first, const uint8_t *last)
{
    return int64_t(int16_t(uint16_t(littleendian(last, 2)))) - int16_t(uint16_t(littleendian(first, 2))) + 1;
}

// Reads the data blocks that follow up to their empty end block; false when
// the file ends first.
static bool gifdatablocks(bytestream &f)
{
    uint8_t b[256];
    for(int count; (count = f.readbyte()) != 0;)
        if(count < 0 || f.readbytes(b, count) != count)
            return false;
    return true;
}

// SDL_image skips a GIF file's extension blocks until it reads an empty
// one, and takes the end of the file for a block that is not: an extension
// cut short has it read for ever. The blocks are walked here, as SDL_image
// reads them, up to the end of the first picture, the one it decodes. 1
// for a file whose first picture is whole, its sides in w and h; -1 for
// one that ends before, or whose picture has no pixels, more columns than
// SDL makes a surface of or a code size its decoder cannot take; 0 for a
// file that is not a GIF.
static int gifshape(bytestream &f, int64_t &w, int64_t &h)
{
    uint8_t b[13];
    if(!f.seekto(0) || f.readbytes(b, 13) != 13 || memcmp(b, "GIF", 3) || (memcmp(b + 3, "87a", 3) && memcmp(b + 3, "89a", 3)))
        return 0;
    if((b[10] & 0x80) && !f.seekto(13 + (3 << ((b[10] & 7) + 1))))
        return -1;
    for(;;)
    {
        const int c = f.readbyte();
        // the end before a picture: SDL_image finds none either
        if(c < 0 || c == ';')
            return -1;
        if(c == '!')
        {
            // a graphic control extension's first block is read whatever
            // its length, an empty one too, before the skip to the end block
            const int label = f.readbyte();
            if(label == 0xF9)
            {
                uint8_t block[256];
                const int count = f.readbyte();
                if(count < 0 || f.readbytes(block, count) != count)
                    return -1;
            }
            if(label < 0 || !gifdatablocks(f))
                return -1;
            continue;
        }
        // SDL_image passes over bytes that begin nothing
        if(c != ',')
            continue;
        if(f.readbytes(b, 9) != 9)
            return -1;
        w = littleendian(b + 4, 2);
        h = littleendian(b + 6, 2);
        // SDL makes no surface 16384 pixels wide or wider, and SDL_image
        // writes the picture through the null one it gets
        if(w < 1 || h < 1 || w >= 16384 || ((b[8] & 0x80) && !f.seekto(3 << ((b[8] & 7) + 1), SEEK_CUR)))
            return -1;
        // the code size, then the picture's data blocks; SDL_image's code
        // table has 4096 entries, and a larger size has it count for ever
        const int codesize = f.readbyte();
        return codesize >= 1 && codesize <= 11 && gifdatablocks(f) ? 1 : -1;
    }
}

// The sides the header of a PNG, JPEG, BMP, GIF, PCX or TGA file declares, read before
// the file is decoded: a header of a few bytes can make the decoder allocate
// gigabytes. SDL_image reads a name ending in .tga as TGA whatever its first
// bytes, and the others by their signatures. False when the header says
// nothing of its sides (another format, a short file). Leaves the stream
// anywhere.
static bool declaredsides(bytestream &f, const char *path, int64_t &w, int64_t &h)
{
    uint8_t b[26];
    const int n = f.readbytes(b, sizeof(b));
    static const uint8_t pngsignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if(!strcasecmp(fileextension(path), "tga"))
    {
        if(n < 18)
            return false;
        w = littleendian(b + 12, 2);
        h = littleendian(b + 14, 2);
        return true;
    }
    if(n >= 24 && !memcmp(b, pngsignature, 8) && !memcmp(b + 12, "IHDR", 4))
    {
        w = bigendian(b + 16, 4);
        h = bigendian(b + 20, 4);
        return true;
    }
    if(n >= 26 && b[0] == 'B' && b[1] == 'M')
    {
        // the old OS/2 header has 16-bit sides; the others 32-bit, a
        // negative height for rows stored from the top
        if(littleendian(b + 14, 4) == 12)
        {
            w = littleendian(b + 18, 2);
            h = littleendian(b + 20, 2);
        }
        else
        {
            w = int32_t(uint32_t(littleendian(b + 18, 4)));
            h = int32_t(uint32_t(littleendian(b + 22, 4)));
            w = w < 0 ? -w : w;
            h = h < 0 ? -h : h;
        }
        return true;
    }
    if(n >= 6 && !memcmp(b, "GIF", 3))
        return gifshape(f, w, h) > 0;
    if(n >= 12 && ispcxheader(b))
    {
        w = pcxside(b + 4, b + 8);
        h = pcxside(b + 6, b + 10);
        return true;
    }
    // a JPEG's segments follow its start marker
    return n >= 2 && b[0] == 0xFF && b[1] == 0xD8 && f.seekto(2) && jpegsides(f, w, h);
}

// SDL_image reads a PNG file without looking at what its reads return: past
// the end it takes the bytes it read last again, and a chunk whose length
// runs past the end has it read that chunk over and over, for ever. True for
// a file of the PNG signature whose chunks do not all lie inside it up to
// the end chunk; such a file is refused undecoded.
static bool pngcutshort(bytestream &f)
{
    static const uint8_t pngsignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8];
    if(!f.seekto(0) || f.readbytes(head, 8) != 8 || memcmp(head, pngsignature, 8))
        return false;
    const int64_t size = f.totalsize();
    for(int64_t at = 8; at + 12 <= size;)
    {
        if(!f.seekto(at) || f.readbytes(head, 8) != 8)
            return true;
        at += 12 + bigendian(head, 4);
        if(at > size)
            return true;
        if(!memcmp(head + 4, "IEND", 4))
            return false;
    }
    return true;
}

// SDL_image takes a PCX file's picture width from its sides but fills only
// the bytes per line its header gives: a line shorter than the width has
// it read past the line it decoded (a 24-bit picture past its buffer), and
// sides that end before they start give no picture at all. True for such a
// header; the file is refused undecoded.
static bool pcxlinesshort(bytestream &f)
{
    uint8_t b[68];
    if(!f.seekto(0) || f.readbytes(b, sizeof(b)) != int(sizeof(b)) || !ispcxheader(b))
        return false;
    // the bytes per line are signed 16 bits there too
    const int64_t w = pcxside(b + 4, b + 8), h = pcxside(b + 6, b + 10), linebytes = int16_t(uint16_t(littleendian(b + 66, 2)));
    return w < 1 || h < 1 || linebytes * 8 < w * b[3];
}

// Decodes the stream, unless its header declares a side beyond maxside (0:
// any size) or it is a PNG or GIF file cut short or a PCX file of short lines. The header is read from the
// stream SDL_image then reads, so the file opens once.
static SDL_Surface *decodeimagestream(bytestream *f, const char *path, int maxside, bool &toolarge)
{
    int64_t w = 0, h = 0;
    toolarge = maxside > 0 && declaredsides(*f, path, w, h) && (w > maxside || h > maxside);
    SDL_Surface *s = nullptr;
    if(!toolarge && !pngcutshort(*f) && !pcxlinesshort(*f) && gifshape(*f, w, h) >= 0 && f->seekto(0))
        if(SDL_RWops *rw = rwopsfromstream(f))
        {
            s = IMG_LoadTyped_RW(rw, 0, const_cast<char *>(fileextension(path)));
            SDL_FreeRW(rw);
        }
    return s;
}

SDL_Surface *loadimagesurface(const char *path, int maxside, bool *toolarge)
{
    SDL_Surface *s = nullptr;
    bool refused = false;
    if(bytestream *z = openzipentry(path, "rb"))
    {
        s = decodeimagestream(z, path, maxside, refused);
        delete z;
    }
    // a zip entry that does not decode leaves the plain file
    if(!s && !refused)
        if(bytestream *f = openplainfile(path, "rb"))
        {
            s = decodeimagestream(f, path, maxside, refused);
            delete f;
        }
    if(toolarge)
        *toolarge = refused;
    return normalisesurface(s);
}

bool canopenfile(const char *path)
{
    bytestream *s = openfileany(path, "rb");
    if(!s)
        return false;
    delete s;
    return true;
}

static bool endswithdds(const char *path)
{
    size_t len = strlen(path);
    return len >= 4 && !strcasecmp(path + len - 4, ".dds");
}

enum
{
    FORM_NAME,
    FORM_SLOT,
    FORM_THUMBNAIL
};

// The shared loader. fullname holds the prefix; path is the file to read.
static bool loadimage(image &img, const char *fullname, const char *pathstart, const char *path, int form, bool messages,
                      bool ddsallowed, int kind, int *request)
{
    bool progress = form == FORM_SLOT || (form == FORM_NAME && messages);
    bool complain = form == FORM_SLOT || (form == FORM_NAME && messages);
    bool usefile = ddsallowed, ddskeyword = false;
    freeimage(img);
    // 0 go on, 1 succeed empty, -1 fail
    int outcome = 0;
    eachcommand(fullname, pathstart, [&](const texturecommand &c) {
        switch(matchkeyword(c, prescankeywords, int(sizeof(prescankeywords) / sizeof(prescankeywords[0]))))
        {
            case PRE_NOFF:
                if(texturecaps.fixedfunction)
                {
                    outcome = 1;
                    return false;
                }
                break;
            case PRE_FFMASK:
            case PRE_FFSKIP:
                if(texturecaps.fixedfunction)
                    usefile = false;
                break;
            case PRE_DECAL:
                if(texturecaps.fixedfunction && !texturecaps.texenvcombine)
                    usefile = false;
                break;
            case PRE_DDS: ddskeyword = true; break;
            case PRE_THUMBNAIL: usefile = false; break;
            case PRE_STUB:
                outcome = canopenfile(path) ? 1 : -1;
                return false;
            default: break;
        }
        return true;
    });
    if(outcome)
        return outcome > 0;

    if(progress)
        drawprogress(loadingprogress, path, 0, false);

    if(endswithdds(path) || ddskeyword)
    {
        fixedtext ddspath;
        copytext(ddspath, path);
        size_t len = strlen(ddspath);
        if(len >= 4)
            copytext(ddspath + len - 4, ".dds");
        if(usefile && texturecaps.s3tc && loaddds(ddspath, img))
            return true;
        if(endswithdds(path) || dbgdds)
        {
            if(complain)
                consoleprinttype(CON_ERROR, "could not load texture %s", ddspath);
            return false;
        }
    }

    bool toolarge = false;
    SDL_Surface *s = loadimagesurface(path, MAXTEXTURESIDE, &toolarge);
    if(!s && toolarge)
    {
        consoleprinttype(CON_ERROR, "texture size exceeded %dx%d pixels: %s", MAXTEXTURESIDE, MAXTEXTURESIDE, path);
        return false;
    }
    if(!s)
    {
        if(complain)
            consoleprinttype(CON_ERROR, "could not load texture %s", path);
        return false;
    }
    int bits = s->format->BitsPerPixel;
    if(bits != 8 && bits != 16 && bits != 24 && bits != 32)
    {
        SDL_FreeSurface(s);
        consoleprinttype(CON_ERROR, "texture must be 8, 16, 24, or 32 bpp: %s", path);
        return false;
    }
    if(s->w > MAXTEXTURESIDE || s->h > MAXTEXTURESIDE)
    {
        SDL_FreeSurface(s);
        consoleprinttype(CON_ERROR, "texture size exceeded %dx%d pixels: %s", MAXTEXTURESIDE, MAXTEXTURESIDE, path);
        return false;
    }
    adoptsurfaceimage(img, s);

    int blurpasses = MAXBLURPASSES;
    eachcommand(fullname, pathstart, [&](const texturecommand &c) { return applymodifier(img, c, kind, request, blurpasses); });
    return true;
}

// Where the file path starts: after the prefix's last '>'. Null for a name
// that opens a prefix it never closes.
static const char *pathofname(const char *name)
{
    if(name[0] != '<')
        return name;
    const char *close = strrchr(name, '>');
    return close ? close + 1 : nullptr;
}

bool loadtextureimage(image &img, const char *name, bool messages, int *request)
{
    if(!name)
        return false;
    const char *path = pathofname(name);
    if(!path)
    {
        if(messages)
            consoleprinttype(CON_ERROR, "could not load texture %s", name);
        return false;
    }
    return loadimage(img, name, path, path, FORM_NAME, messages, usedds && request, 0, request);
}

bool loadslotlayerimage(image &img, const char *layername, int kind, bool thumbnail, int *request)
{
    if(!layername)
        return false;
    const char *rest = pathofname(layername);
    if(!rest)
    {
        if(!thumbnail)
            consoleprinttype(CON_ERROR, "could not load texture packages/%s", layername);
        return false;
    }
    fixedtext path;
    formattext(path, "packages/%s", rest);
    normalisepath(path);
    return loadimage(img, layername, rest, path, thumbnail ? FORM_THUMBNAIL : FORM_SLOT, !thumbnail, usedds && !thumbnail,
                     kind, request);
}

// ---- alpha masks ---------------------------------------------------------------------------------------

uint8_t *makealphamaskbits(const char *name, int &width, int &height)
{
    width = height = 0;
    image img;
    if(!loadtextureimage(img, name, false, nullptr) || !imageloaded(img) || img.blocksize)
    {
        freeimage(img);
        return nullptr;
    }
    int rowbytes = (img.width + 7) / 8;
    uint8_t *mask = (uint8_t *)memalloc(size_t(rowbytes) * size_t(img.height));
    memset(mask, 0, size_t(rowbytes) * size_t(img.height));
    for(int y = 0; y < img.height; y++)
    {
        const uint8_t *p = img.pixels + int64_t(y) * img.rowpitch;
        uint8_t *row = mask + int64_t(y) * rowbytes;
        for(int x = 0; x < img.width; x++, p += img.bytesperpixel)
            if(p[img.bytesperpixel - 1])
                row[x / 8] |= uint8_t(1 << (x % 8));
    }
    width = img.width;
    height = img.height;
    freeimage(img);
    return mask;
}
