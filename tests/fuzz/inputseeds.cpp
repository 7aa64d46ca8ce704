// Seeds of the targets of image files, sound files, script commands, model scripts, shader text, command-line options, fonts and the text editor.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/paths.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

namespace fs = std::filesystem;

static fs::path seeddir;

static void seed(const std::string &target, const std::string &name, const std::string &bytes)
{
    fs::create_directories(seeddir / target);
    writefilebytes((seeddir / target / name).string(), bytes);
}

// What an outside program wrote into a scratch file, or "" when it failed.
static std::string madeby(const std::string &command, const std::string &file)
{
    const fs::path path = seeddir / file;
    std::string bytes;
    if(runsilently(command + " " + shellquote(path.string()) + " 2>/dev/null"))
        bytes = readfilebytes(path.string());
    std::error_code ignored;
    fs::remove(path, ignored);
    return bytes;
}

// ---- image files -------------------------------------------------------------------------

static std::string tgaseed(int w, int h, int bpp, int type, uint32_t seedvalue)
{
    bytewriter t;
    t.u8(0).u8(0).u8(type).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u16(0).u16(w).u16(h).u8(bpp * 8).u8(bpp == 4 ? 8 : 0);
    uint32_t x = seedvalue;
    for(int i = 0; i < w * h * bpp; i++)
    {
        x = x * 1103515245u + 12345u;
        t.u8(int(x >> 16));
    }
    return t.data;
}

// The extension of the image target's first byte (imagefile_fuzz.cpp).
enum
{
    EXT_PNG,
    EXT_JPG,
    EXT_BMP,
    EXT_TGA,
    EXT_GIF,
    EXT_PCX,
    EXT_PPM,
    EXT_XCF,
    FIXEDFUNCTION = 8
};

static void imageseed(const std::string &name, int ext, const std::string &file)
{
    if(file.empty())
        return;
    seed("imagefile", name, std::string(1, char(ext)) + file);
    seed("imagefile", name + "-ff", std::string(1, char(ext | FIXEDFUNCTION)) + file);
}

static void imageseeds()
{
    imageseed("tga-rgb", EXT_TGA, tgaseed(8, 8, 3, 2, 1));
    imageseed("tga-rgba", EXT_TGA, tgaseed(6, 6, 4, 2, 2));
    imageseed("tga-grey", EXT_TGA, tgaseed(5, 3, 1, 3, 3));
    // a header of a side past the limit: refused before decoding
    imageseed("tga-wide", EXT_TGA, tgaseed(5000, 1, 3, 2, 4).substr(0, 18 + 64));
    // pictures ImageMagick makes from nothing but its own gradients and colours
    const struct
    {
        const char *name;
        int ext;
        const char *command;
        const char *file;
    } made[] = {
        {"png-rgb", EXT_PNG, "convert -size 16x8 gradient:red-blue -define png:color-type=2", "seed.png"},
        {"png-rgba", EXT_PNG, "convert -size 8x8 gradient:'rgba(255,0,0,1)'-'rgba(0,255,0,0)' -define png:color-type=6", "seed.png"},
        {"png-grey", EXT_PNG, "convert -size 7x5 gradient:black-white -define png:color-type=0", "seed.png"},
        {"png-greyalpha", EXT_PNG, "convert -size 4x4 gradient:'rgba(0,0,0,1)'-'rgba(255,255,255,0)' -colorspace gray -define png:color-type=4",
         "seed.png"},
        {"png-palette", EXT_PNG, "convert -size 9x9 gradient:yellow-blue -colors 4 -define png:color-type=3", "seed.png"},
        {"png-16bit", EXT_PNG, "convert -size 3x3 gradient:red-green -depth 16 -define png:color-type=2", "seed.png"},
        {"png-interlaced", EXT_PNG, "convert -size 12x12 gradient:white-black -interlace PNG", "seed.png"},
        {"jpg-colour", EXT_JPG, "convert -size 16x16 gradient:orange-purple -quality 80", "seed.jpg"},
        {"jpg-grey", EXT_JPG, "convert -size 8x16 gradient:black-white -colorspace gray", "seed.jpg"},
        {"jpg-progressive", EXT_JPG, "convert -size 16x8 gradient:red-blue -interlace JPEG", "seed.jpg"},
        {"bmp-rgb", EXT_BMP, "convert -size 5x7 gradient:red-cyan -type truecolor", "seed.bmp"},
        {"bmp-rgba", EXT_BMP, "convert -size 4x4 gradient:'rgba(255,0,0,1)'-'rgba(0,0,255,0)' -define bmp:format=bmp4", "seed.bmp"},
        {"bmp-palette", EXT_BMP, "convert -size 6x6 gradient:blue-white -colors 8 -type palette", "seed.bmp"},
        {"bmp-os2", EXT_BMP, "convert -size 3x5 gradient:green-white -type truecolor", "bmp2:seed.bmp"},
        {"gif", EXT_GIF, "convert -size 8x8 gradient:red-yellow -colors 16", "seed.gif"},
        {"pcx", EXT_PCX, "convert -size 8x4 gradient:blue-green", "seed.pcx"},
        {"ppm", EXT_PPM, "convert -size 4x6 gradient:white-red", "seed.ppm"},
        {"square-png", EXT_PNG, "convert -size 4x4 xc:'rgb(10,20,30)'", "seed.png"},
    };
    for(const auto &m : made)
    {
        std::string file = m.file;
        const size_t colon = file.find(':');
        std::string bytes;
        if(colon == std::string::npos)
            bytes = madeby(m.command, file);
        else
        {
            // a format prefix for convert, a plain name for the file
            const std::string plainname = file.substr(colon + 1);
            const fs::path path = seeddir / plainname;
            if(runsilently(std::string(m.command) + " " + file.substr(0, colon + 1) + shellquote(path.string()) + " 2>/dev/null"))
                bytes = readfilebytes(path.string());
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        imageseed(m.name, m.ext, bytes);
    }
    // a PNG whose header declares a side past the limit
    static const uint8_t hugepng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x40, 0, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    imageseed("png-huge", EXT_PNG, std::string((const char *)hugepng, sizeof(hugepng)));
    imageseed("not-an-image", EXT_PNG, "not an image at all");
    // a chunk whose length runs past the end of the file: SDL_image read it
    // again and again for ever
    {
        bytewriter png;
        png.bytes(hugepng, 8);
        const uint8_t ihdr[] = {'I', 'H', 'D', 'R', 0, 0, 0, 7, 0, 0, 0, 5, 16, 0, 0, 0, 0};
        const uint32_t crc = uint32_t(crc32(0, ihdr, sizeof(ihdr)));
        png.u8(0).u8(0).u8(0).u8(13).bytes(ihdr, sizeof(ihdr)).u8(int(crc >> 24)).u8(int(crc >> 16)).u8(int(crc >> 8)).u8(int(crc));
        png.u8(0).u8(0).u8(0).u8(149).text("bKGD").u8(0xFF).u8(0xFF);
        imageseed("png-chunk-past-the-end", EXT_PNG, png.data);
    }
    // a 24-bit PCX file of 8 x 4 pixels and no bytes per line: SDL_image
    // read its lines from past the buffer it decoded them into
    {
        bytewriter pcx;
        pcx.u8(0x0A).u8(5).u8(1).u8(8).u16(0).u16(0).u16(7).u16(3).u16(72).u16(72);
        pcx.text(std::string(48 + 1, '\0')).u8(3).u16(0).text(std::string(60, '\0'));
        pcx.text(std::string(24, char(0xC8)));
        imageseed("pcx-no-bytes-per-line", EXT_PCX, pcx.data);
        // bytes per line of 0xFF28, -216 as SDL_image reads them: it asked
        // calloc for 3 x -216 bytes
        pcx.data[66] = char(0x28);
        pcx.data[67] = char(0xFF);
        imageseed("pcx-negative-bytes-per-line", EXT_PCX, pcx.data);
    }
    // GIF files: an extension whose data blocks run past the end (SDL_image
    // skipped blocks for ever), and a picture of no pixels
    {
        bytewriter gif;
        gif.text("GIF89a").u16(8).u16(8).u8(0).u8(0).u8(0);
        bytewriter cut = gif;
        cut.text("!").u8(0).u8(0x21).text("only a few bytes");
        imageseed("gif-extension-cut", EXT_GIF, cut.data);
        bytewriter empty = gif;
        empty.text(",").u16(0).u16(0).u16(0).u16(4).u8(0).u8(2).u8(2).u8(0x4C).u8(0x01).u8(0).text(";");
        imageseed("gif-no-pixels", EXT_GIF, empty.data);
        // wider than SDL makes a surface: SDL_image wrote through the null one
        bytewriter wide = gif;
        wide.text(",").u16(0).u16(0).u16(20000).u16(2).u8(0).u8(2).u8(2).u8(0x4C).u8(0x01).u8(0).text(";");
        imageseed("gif-too-wide", EXT_GIF, wide.data);
        // a graphic control extension of an empty first block: SDL_image
        // read on into the picture as that extension's blocks, for ever
        bytewriter control = gif;
        control.text("!").u8(0xF9).u8(0).text(",").u16(0).u16(0).u16(8).u16(8).u8(0).u8(3).u8(0x16).text(std::string(5, 'x')).text(";");
        imageseed("gif-empty-control-block", EXT_GIF, control.data);
        // a code size of 110 bits (the fuzzer's file): SDL_image counted its
        // code table for ever
        static const uint8_t codes[] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x08, 0x00, 0x08, 0x00, 0xF2, 0x00, 0x00, 0xFF, 0x00, 0x00,
            0xFF, 0x24, 0x00, 0x72, 0x6F, 0x74, 0x61, 0x74, 0x65, 0xFF, 0x49, 0x00, 0xFF, 0x6D, 0x00, 0xFF,
            0x92, 0x00, 0xFF, 0xB6, 0x00, 0xFF, 0xDB, 0x00, 0xFF, 0xFF, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x03, 0x16, 0x6E, 0x00, 0x00,
            0x08, 0xBA, 0x1A, 0xFE, 0x4E, 0xC8, 0x29, 0x87, 0xBD, 0x96, 0xE8, 0xAD, 0x8B, 0xFF, 0x9E, 0x21,
            0x8E, 0xE2, 0x61, 0x9E, 0x66, 0x02, 0x00, 0x3B,
        };
        imageseed("gif-code-size", EXT_GIF, std::string((const char *)codes, sizeof(codes)));
    }
    // a BMP of 1024 bits per pixel: SDL makes a surface of 128 bytes per
    // pixel, and of rows of no length at this width
    {
        bytewriter bmp;
        bmp.text("BM").i32(54).i32(0).i32(54).i32(40).i32(512).i32(1).u16(1).u16(1024);
        for(int i = 0; i < 6; i++)
            bmp.i32(0);
        imageseed("bmp-1024-bits", EXT_BMP, bmp.data);
    }
    // a TGA header of 5000 x 64257 pixels: the plain loader (layer masks,
    // the normal-map tools) allocated nearly a gigabyte for it
    imageseed("tga-huge", EXT_TGA, tgaseed(5000, 64257, 3, 2, 5).substr(0, 18 + 32));
}

// ---- sound files -------------------------------------------------------------------------

// The sound target's first byte (sound_fuzz.cpp): the suffix, music, from the archive.
enum
{
    SUFFIX_WAV,
    SUFFIX_OGG,
    SUFFIX_NONE,
    SUFFIX_VOC,
    ASMUSIC = 4,
    FROMZIP = 8
};

static void soundseed(const std::string &name, int suffix, const std::string &file)
{
    if(file.empty())
        return;
    seed("sound", name, std::string(1, char(suffix)) + file);
    seed("sound", name + "-music", std::string(1, char(suffix | ASMUSIC)) + file);
    seed("sound", name + "-zipmusic", std::string(1, char(suffix | ASMUSIC | FROMZIP)) + file);
}

// A wave file of the format's fields and 16 bytes of samples.
static std::string waveseed(int format, int channels, uint32_t rate, int bits)
{
    bytewriter w;
    w.text("RIFF").i32(36 + 16).text("WAVEfmt ").i32(16).u16(format).u16(channels).i32(int32_t(rate));
    w.i32(int32_t(rate * uint32_t(channels * bits / 8))).u16(channels * bits / 8).u16(bits).text("data").i32(16);
    for(int i = 0; i < 16; i++)
        w.u8(i * 16);
    return w.data;
}

static void soundseeds()
{
    // tones sox synthesises in the formats SDL_mixer reads
    const struct
    {
        const char *name;
        int suffix;
        const char *command;
        const char *file;
    } made[] = {
        {"wav-8bit", SUFFIX_WAV, "sox -n -r 11025 -c 1 -b 8", "seed.wav"},
        {"wav-16bit-stereo", SUFFIX_WAV, "sox -n -r 22050 -c 2 -b 16", "seed.wav"},
        {"wav-adpcm", SUFFIX_WAV, "sox -n -r 8000 -c 1 -e ima-adpcm", "seed.wav"},
        {"aiff", SUFFIX_NONE, "sox -n -r 16000 -c 1 -b 16", "seed.aiff"},
        {"8svx", SUFFIX_NONE, "sox -n -r 8000 -c 1 -b 8", "seed.8svx"},
        {"voc", SUFFIX_VOC, "sox -n -r 11025 -c 1 -b 8", "seed.voc"},
        {"voc-stereo", SUFFIX_VOC, "sox -n -r 22050 -c 2 -b 16", "seed.voc"},
        {"ogg", SUFFIX_OGG, "sox -n -r 22050 -c 1 -C 0", "seed.ogg"},
        {"ogg-stereo", SUFFIX_OGG, "sox -n -r 44100 -c 2 -C 0", "seed.ogg"},
        {"flac", SUFFIX_NONE, "sox -n -r 22050 -c 1 -b 16", "seed.flac"},
    };
    for(const auto &m : made)
    {
        const fs::path path = seeddir / m.file;
        std::string bytes;
        if(runsilently(std::string(m.command) + " " + shellquote(path.string()) + " synth 0.05 sine 440 2>/dev/null"))
            bytes = readfilebytes(path.string());
        std::error_code ignored;
        fs::remove(path, ignored);
        soundseed(m.name, m.suffix, bytes);
        // its first block made another than the stream information: SDL_mixer
        // went on with a format it never set, and SDL's converter overran
        if(!strcmp(m.name, "flac") && bytes.size() > 8)
        {
            bytes[4] = char(0x20);
            soundseed("flac-no-stream-information", m.suffix, bytes);
        }
    }
    // headers the mixer cannot convert: no channels, rates too far from the device's
    soundseed("wav-no-channels", SUFFIX_WAV, waveseed(1, 0, 22050, 16));
    soundseed("wav-rate-1", SUFFIX_WAV, waveseed(1, 1, 1, 8));
    soundseed("wav-rate-huge", SUFFIX_WAV, waveseed(1, 2, 100000000, 16));
    soundseed("wav-cut", SUFFIX_WAV, waveseed(1, 1, 22050, 8).substr(0, 30));
    // chunks that claim gigabytes the file does not have: SDL's wave reader
    // and SDL_mixer's AIFF reader allocated them before reading
    {
        bytewriter wav;
        wav.text("RIFF").i32(40).text("WAVE").text("LIST").i32(-1).text("no more");
        soundseed("wav-chunk-past-the-end", SUFFIX_WAV, wav.data);
        // a chunk header cut short: SDL took its length from a failed read
        bytewriter cut;
        cut.text("RIFF").i32(10).text("WAVE").text("LIST").u8(0x8C).u8(0x72);
        soundseed("wav-chunk-header-cut", SUFFIX_WAV, cut.data);
        // another chunk before the format: SDL_mixer's music loader freed it twice
        std::string other = waveseed(1, 1, 22050, 8);
        other[14] = 'T';
        soundseed("wav-chunk-before-format", SUFFIX_WAV, other);
        // IMA ADPCM of no block size: SDL's wave reader divided by it
        bytewriter ima;
        ima.text("RIFF").i32(4 + 28 + 8 + 64).text("WAVEfmt ").i32(20).u16(0x11).u16(1).i32(8000).i32(4055).u16(0).u16(4).u16(2).u16(505);
        ima.text("data").i32(64).text(std::string(64, '\x11'));
        soundseed("wav-adpcm-no-block-size", SUFFIX_WAV, ima.data);
        bytewriter aiff;
        aiff.text("FORM").i32(0).text("AIFF").text("COMM").u8(0).u8(0).u8(0).u8(18);
        aiff.u8(0).u8(2).u8(0x7F).u8(0xFF).u8(0xFF).u8(0xFF).u8(0).u8(16).u8(0x40).u8(0x0D).u8(0xAC).u8(0x44);
        aiff.text(std::string(6, '\0')).text("SSND").u8(0).u8(0).u8(0).u8(8).text(std::string(8, '\0'));
        soundseed("aiff-samples-past-the-end", SUFFIX_NONE, aiff.data);
    }
    // an 8SVX file cut short in its samples, which SDL_mixer refuses and left open
    {
        bytewriter svx;
        svx.text("FORM").u8(0).u8(0).u8(0).u8(60).text("8SVXVHDR").u8(0).u8(0).u8(0).u8(20);
        svx.u8(0).u8(0).u8(1).u8(0x90).i32(0).i32(0).u8(0x1F).u8(0x40).u8(1).u8(0).u8(0).u8(1).u8(0).u8(0);
        svx.text("BODY").u8(0).u8(0).u8(1).u8(0x90).text(std::string(16, 'x'));
        soundseed("8svx-cut", SUFFIX_NONE, svx.data);
        // without its samples: SDL_mixer read chunks on past the end
        bytewriter nobody;
        nobody.text("FORM").u8(0).u8(0).u8(0).u8(60).text("8SVXVHDR").u8(0).u8(0).u8(0).u8(20);
        nobody.u8(0).u8(0).u8(1).u8(0x90).i32(0).i32(0).u8(0x1F).u8(0x40).u8(1).u8(0).u8(0).u8(1).u8(0).u8(0);
        nobody.text("ANNO").u8(0).u8(0).u8(0).u8(4).text("note");
        soundseed("8svx-no-samples", SUFFIX_NONE, nobody.data);
    }
    // a MIDI file of one note
    bytewriter midi;
    midi.text("MThd").u8(0).u8(0).u8(0).u8(6).u8(0).u8(0).u8(0).u8(1).u8(0).u8(96);
    const uint8_t track[] = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    midi.text("MTrk").u8(0).u8(0).u8(0).u8(int(sizeof(track))).bytes(track, sizeof(track));
    soundseed("midi", SUFFIX_NONE, midi.data);
    soundseed("not-a-sound", SUFFIX_WAV, "not a sound at all");
}

// ---- script commands of a map's configuration -------------------------------------------

static void commandseeds()
{
    // lines of a command and its arguments, separated by tabs
    const char *scripts[] = {
        ("texture\t0\tfuzz/n.tga\t1\t2\t3\t0.5\ntexture\tn\t<rotate:1>fuzz/m.tga\ntexture\ts\tfuzz/m.tga\ntexcolor\t0.5\t1\t2\n"
         "texlayer\t0\tfuzz/n.tga\t1\t2\ntexture\twater\tfuzz/n.tga\ntexture\tlava\t\ntexalpha\t2\t-1\ntexscroll\t1e30\t-1e30\n"
         "texrotate\t9\ntexscale\t0\ntexoffset\t-5\t99999\nautograss\tfuzz/n.tga\ntexffenv\t1\ncompactvslots"),
        "texturereset\t0\nmaterialreset\ntexturereset\t-3\nsetshader\tstdworld\nsetshaderparam\tspecscale\t1\t2\t3\t4\nsetuniformparam\tx\tnan",
        ("mapmodelreset\t0\nmapmodel\t0\t0\t0\tfuzz/none\nmmodel\t../../etc\nmapmodelname\t0\nmapmodelname\t-1\nnummapmodels\n"
         "mapsound\tfuzz/s\t300\t-2\naltmapsound\tfuzz/t\t0\nregistersound\t\t-5\naltsound\tx\t1\nmusic\tfuzz/none"),
        ("newgui\tfuzz\t[guitext hello]\nshowgui\tfuzz\nguitext\tout of a menu\nguibutton\tb\t[echo]\nguiimage\tfuzz/n.tga\n"
         "guislider\tfog\t0\t1\nguicheckbox\tc\tfog\nhidegui\tfuzz\ncleargui\t1\nalias\tfuzzalias\t[quit]"),
        "skybox\tfuzz/sky\ncloudlayer\t../../../../etc/passwd\nfog\t-99999\nfogcolour\t0xFFFFFFFF\nmaptitle\t^f3red\ncloudbox\tfuzz/*",
        "loadcrosshair\tfuzz/n.tga\t9\naddpostfx\tnone\t1\t2\nsetpostfx\t\nclearpostfx",
        // refused: binds, completion and writers
        ("bind\tA\t[echo bound]\nspecbind\tSPACE\tx\neditbind\tA\ty\nkeymap\t97\tB\ncomplete\tmap\tpackages\togz\n"
         "listcomplete\tmap\t[a b]"),
        ("writecfg\nwritecfg\tconfig.cfg\nsavemap\tfuzz/x\nsavecurrentmap\nscreenshot\tshot\ngendds\tfuzz/n.tga\tfuzz/n.dds\n"
         "flipnormalmapy\tpackages/fuzz/flip.tga\tpackages/fuzz/n.tga\nwriteobj\tfuzz/obj\nmovie\tfuzz\nsaveauthkeys\n"
         "savewaypoints\tfuzz\ndumplms\nsavebrush\tfuzz"),
        // a normal map merged into another of its size: the second is written over
        "mergenormalmaps\tpackages/fuzz/n.tga\tpackages/fuzz/m.tga",
    };
    int n = 0;
    for(const char *s : scripts)
        seed("commands", "c" + std::to_string(n++), s);
}

// ---- model scripts -------------------------------------------------------------------------

static void modelscriptseeds()
{
    // the format's number, then lines of a command and its arguments
    const struct
    {
        const char *name;
        int format;
        const char *lines;
    } scripts[] = {
        {"md2", 0, "pitch\t1\t2\t-90\t90\nanim\tidle\t0\t3\t10\t1\nanim\trun\t-5\t99999\t-1\t1e30\nskin\t*\tskin.png\nmdlscale\t0"},
        {"md3", 1, ("load\ttris.md3\t0.5\nskin\tbody\tskin.png\tmasks.png\t1\t0.5\nskin\thead\t../../../etc/passwd\n"
                    "anim\tpain\t1\t2\t25\nlink\t0\t1\ttag_head\t1\t2\t3\nlink\t-1\t9\ttag_none\nglow\t*\t200\t-3\t2\n"
                    "envmap\t*\tfuzz/sky\nscroll\tbody\t1e30\tnan")},
        {"obj", 2, "load\tfuzz.obj\t-1\nload\tfuzz.obj\nskin\tbody\tskin.png\nspec\thead\t-100\nalphatest\t*\t2\nnoclip\thead\t1\nmdlbb\t-1\t1e30\t0"},
        {"md5-smooth", 3, ("load\tfuzz.md5mesh\t\t60\nanim\tidle\tfuzz.md5anim\t24\t0\t0\t3\nload\tfuzz.md5mesh\t\t180\n"
                           "load\tfuzz.md5mesh\t\t-1e30\nload\tfuzz.md5mesh\t\tnan")},
        {"md5-tags", 3, ("load\tfuzz.md5mesh\t\t0\ntag\tjoint 1\ttag_weapon\t1\t2\t3\t90\t0\t0\ntag\tnone\tx\n"
                         "pitch\tjoint 0\t1\t0\t-90\t90\npitchtarget\tjoint 2\tfuzz.md5anim\t1\t-45\t45\n"
                         "pitchcorrect\tjoint 1\tjoint 2\t0.5\t-10\t10\nanimpart\tjoint 1\nanim\tidle\tfuzz.md5anim\t-1\t1\t2\t-7\n"
                         "adjust\tjoint 0\t90\t0\t0\t1\t2\t3\nrdvert\t0\t0\t1\nrdjoint\t0\t0\t0\t1\t2\nrdtri\t0\t0\t0\nrdeye\t7")},
        {"smd", 4, ("load\tfuzz.smd\t\t30\nanim\tidle\tanim.smd\t10\nanim\tidle\tnone.smd\nanimpart\thead\nanimpart\troot\n"
                    "tag\thead\ttag_head\npitch\tneck\t1\t2\t3\t4\nmdlspin\t1e30\t-1e30\nmdltrans\tnan\t1\t2")},
    };
    for(const auto &sc : scripts)
        seed("modelscript", sc.name, std::string(1, char(sc.format)) + sc.lines);
}

// ---- shader texts ----------------------------------------------------------------------

static void shaderseeds()
{
    // flags (GLSL, texture coordinate sets, row, fog emulation), then the
    // vertex and fragment texts and two combiner formulas, zero-separated
    const struct
    {
        const char *name;
        int flags;
        const char *vs, *ps, *rgb, *alpha;
    } shaders[] = {
        {"glsl-water", 1 | (7 << 1) | (2 << 4), "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VOSK2_water\n}\n",
         "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n    #pragma VOSK2_water\n}\n", "T*P", "Ta*Pa"},
        {"glsl-shadowmap", 1 | (7 << 1), "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VOSK2_shadowmap\n}\n",
         "uniform sampler2D tex0;\nvoid main(void)\n{\n    vec4 light = vec4(1.0);\n    #pragma VOSK2_shadowmap light\n    gl_FragColor = light;\n}\n",
         "T,P,Ca", "x4 T"},
        {"glsl-dynlight", 1 | (3 << 1) | (1 << 4),
         "#pragma VOSK2_uniform lightpos 3 \"block\"\n#pragma VOSK2_attrib tangent 1\nvoid main(void)\n{\n    #pragma VOSK2_dynlight\n}\n",
         "void main(void)\n{\n    vec4 light = vec4(1.0);\n    #pragma VOSK2_dynlight light\n    gl_FragColor = light;\n}\n", "$3.$9~a", "1-0"},
        {"glsl-variant", 1 | (7 << 1) | (7 << 4), "void main(void)\n{\n#pragma VOSK2_variant\n}\n", "void main(void)\n{\n#pragma VOSK2_variant\n}\n",
         "x9x2=T", "x"},
        {"asm-water", (7 << 1) | (2 << 4) | 0x80,
         "!!ARBvp1.0\nMOV result.texcoord[0], a;\nMOV result.texcoord[1].xy, a;\n#pragma VOSK2_water\nEND\n",
         "!!ARBfp1.0\nMOV result.color, fragment.color;\n#pragma VOSK2_water\nEND\n", "3T@P@C", "4TPCK"},
        {"asm-fog", (1 << 1) | 0x80, "!!ARBvp1.0\nMOV result.texcoord[0].xyz, a;\nMOV result.fogcoord, b;\n#pragma VOSK2_shadowmap\nEND\n",
         "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\n#pragma VOSK2_dynlight light\nEND\n", "", ""},
        {"colour-names", 1 | (7 << 1), "void main(void)\n{\n#pragma VOSK2_dynlight\n}\n",
         "void main(void)\n{\n#pragma VOSK2_dynlight aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n}\n",
         "$", "a~"},
    };
    for(const auto &sh : shaders)
        seed("shadertext", sh.name, std::string(1, char(sh.flags)) + sh.vs + std::string(1, '\0') + sh.ps + std::string(1, '\0') + sh.rgb +
                                        std::string(1, '\0') + sh.alpha);
}

// ---- command lines -----------------------------------------------------------------------

static void optionseeds()
{
    // arguments separated by newlines; the client's and the server's
    // targets read the same lines
    const char *lines[] = {
        "-w1024\n-h768\n-z24\n-b32\n-a4\n-v1\n-t0\n-s8\n-f2a\n-lcomplex\n-xecho hello",
        "-w99999999999\n-h-5\n-w\n-fgggg0123456789\n-dx\n-d7\n-lpackages/base/x\n-lpackages/",
        "-c999\n-c-1\n-i127.0.0.1\n-j99999\n-j-2\n-mmaster.example\n-m\n-u99999999999999999999",
        "-nA server of ours\n-o1\n-o-7\n-psecret\n-yjoinpass\n-p\n-Z\n-\nplainword\n--\n-?",
        "-c20\n-n^f3red\n-pa^\"quoted\n-y[bracket]\n-j28785\n-u0",
    };
    int n = 0;
    for(const char *l : lines)
    {
        seed("options", "o" + std::to_string(n), l);
        seed("serveroptions", "o" + std::to_string(n++), l);
    }
}

// ---- fonts ---------------------------------------------------------------------------------

static void fontseeds()
{
    // font commands, a zero byte, then the page image
    const std::string page = tgaseed(16, 16, 4, 2, 7);
    const char *scripts[] = {
        "font\tfuzz\tpackages/fuzz/page.tga\t8\t16\nfontchar\t0\t0\t8\t16\nfontchar\t8\t0\t8\t16\t1\t2\t9\nfontskip\t3\n"
        "fontchar\t0\t8\nfontoffset\t!\nfontscale\t20\ntext\t!\"#$%&'()\n",
        "font\tfuzz\tpackages/fuzz/page.tga\t0\t0\nfontchar\t-99999\t99999\t0\t0\t-40000\t40000\t0\nfontskip\t9999\nfontscale\t-5\n"
        "fonttex\tpackages/fuzz/none.png\nfontchar\t1\t1\t1\t1\nfontalias\tother\tfuzz\nfontoffset\t\ntext\t\n",
        "fontchar\t1\t2\t3\t4\nfontskip\t1\nfontalias\tx\tnone\nfont\tfuzz\t\t2147483647\t-2147483647\nfontchar\t0\t0\ntext\t\f\f\f",
        "font\tfuzz\tpackages/fuzz/page.tga\t1\t1\nfontscale\t2147483647\nfontchar\t0\t0\t32767\t32767\t32767\t32767\t32767\ntext\t!!!! !!!!\t!",
    };
    int n = 0;
    for(const char *s : scripts)
        seed("font", "f" + std::to_string(n++), std::string(s) + std::string(1, '\0') + page);
    seed("font", "no-page", "font\tfuzz\tpackages/fuzz/page.png\t8\t8\nfontchar\t0\t0\ntext\t!");
}

// ---- the text editor and the console's paste ------------------------------------------------

static void texteditseeds()
{
    // the limits' byte, then the file and cut buffer
    const struct
    {
        const char *name;
        int flags;
        std::string text;
    } files[] = {
        {"lines", 0, "first line\nsecond line\n\nfourth\n"},
        {"long-line", 3 | (2 << 2), std::string(1000, 'x') + "\nshort\n" + std::string(300, 'y')},
        {"one-line", 2 | (1 << 2) | 16, "a\nb\nc"},
        {"crlf-and-nul", 1 | (3 << 2), std::string("dos\r\nline\0hidden\nafter\0\0end", 27)},
        {"utf8", 16, "caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8\n\xe2\x82\xac\xf0\x9f\x98\x80\ncut \xd0"},
        {"latin1", 16 | 3, "na\xefve \xe9t\xe9\x00piece two\x00\x00"},
        {"empty", 0, ""},
    };
    for(const auto &f : files)
        seed("textedit", f.name, std::string(1, char(f.flags)) + f.text);
}

void inputseeds(const fs::path &dir)
{
    seeddir = dir;
    imageseeds();
    soundseeds();
    commandseeds();
    modelscriptseeds();
    shaderseeds();
    optionseeds();
    fontseeds();
    texteditseeds();
}
