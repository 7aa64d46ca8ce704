// Writes the seed corpus of every fuzz target, from the fixtures the tests use, into <dir>/<target>/.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/authkey.h"
#include "base/dynarray.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/render/pvs.h"
#include "engine/world/blendmap.h"
#include "engine/world/mapfile.h"
#include "tests/support/mapbytes.h"
#include "tests/support/mapworld.h"
#include "tests/support/outsidetool.h"

namespace fs = std::filesystem;

static fs::path outdir;

// The game protocol's seeds, in protocolseeds.cpp.
void protocolseeds(const fs::path &dir);
// The seeds of the file, text and datagram readers (readerseeds.cpp).
void readerseeds(const fs::path &dir);
// The seeds of the image, sound, command, model script, shader, option, font
// and editor targets (inputseeds.cpp).
void inputseeds(const fs::path &dir);

static void seed(const std::string &target, const std::string &name, const std::string &bytes)
{
    fs::create_directories(outdir / target);
    writefilebytes((outdir / target / name).string(), bytes);
}

// ---- gzip members -------------------------------------------------------------------

static std::string rawdeflate(const std::string &data)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    if(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        abort();
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = uInt(data.size());
    z.next_out = (Bytef *)&out[0];
    z.avail_out = uInt(out.size());
    if(deflate(&z, Z_FINISH) != Z_STREAM_END)
        abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

static uint32_t crcof(const std::string &s)
{
    return uint32_t(crc32(crc32(0, nullptr, 0), (const Bytef *)s.data(), uInt(s.size())));
}

// A member with the given flag byte and optional fields before the data.
static std::string gzipmember(const std::string &data, int flags, const std::string &fields)
{
    bytewriter w;
    w.u8(0x1F).u8(0x8B).u8(8).u8(flags).i32(0).u8(0).u8(3).text(fields);
    w.text(rawdeflate(data)).i32(int32_t(crcof(data))).i32(int32_t(data.size()));
    return w.data;
}

static void gzipseeds()
{
    seed("gzip", "empty", gzipmember("", 0, ""));
    seed("gzip", "text", gzipmember("a map, a cube, an entity\n", 0, ""));
    seed("gzip", "named", gzipmember("named member", 0x08 | 0x10, std::string("name.ogz") + '\0' + "comment" + '\0'));
    seed("gzip", "extra", gzipmember("extra field", 0x04 | 0x02, std::string("\x04\x00" "abcd" "\x12\x34", 8)));
    std::string run = gzipmember(std::string(100000, 'a'), 0, "");
    seed("gzip", "run", run);
    // cut inside its deflate data, where zlib still holds output
    seed("gzip", "run-cut", run.substr(0, 10 + 33));
    seed("gzip", "two-members", gzipmember("first", 0, "") + gzipmember("second", 0, ""));
}

// ---- zip archives -------------------------------------------------------------------

static void zipseeds()
{
    struct file
    {
        std::string name, data;
        bool deflated;
    };
    const file files[] = {
        {"packages/base/stored.txt", "stored bytes\n", false},
        {"packages/base/deflated.cfg", std::string(3000, 'x') + "echo deflated\n", true},
        {"packages/base/empty.cfg", "", false},
    };
    bytewriter local, central;
    for(const file &f : files)
    {
        std::string body = f.deflated ? rawdeflate(f.data) : f.data;
        int32_t offset = int32_t(local.data.size());
        local.i32(0x04034b50).u16(20).u16(0).u16(f.deflated ? 8 : 0).u16(0).u16(0);
        local.i32(int32_t(crcof(f.data))).i32(int32_t(body.size())).i32(int32_t(f.data.size()));
        local.u16(int(f.name.size())).u16(0).text(f.name).text(body);
        central.i32(0x02014b50).u16(20).u16(20).u16(0).u16(f.deflated ? 8 : 0).u16(0).u16(0);
        central.i32(int32_t(crcof(f.data))).i32(int32_t(body.size())).i32(int32_t(f.data.size()));
        central.u16(int(f.name.size())).u16(0).u16(0).u16(0).u16(0).i32(0).i32(offset).text(f.name);
    }
    bytewriter end;
    end.i32(0x06054b50).u16(0).u16(0).u16(3).u16(3).i32(int32_t(central.data.size())).i32(int32_t(local.data.size())).u16(0);
    seed("zip", "three", local.data + central.data + end.data);
}

// ---- map files -------------------------------------------------------------------------

static void mapseed(const std::string &name, const std::string &bytes)
{
    // the readers take gzip members; the fuzz targets pass other input
    // through a compressor, so the plain bytes are a seed as well
    seed("mapfile", name + ".ogz", gzipmember(bytes, 0, ""));
    seed("mapents", name + ".ogz", gzipmember(bytes, 0, ""));
    seed("mapfile", name + ".plain", bytes);
}

// A visibility block and a blend map after it, as a save writes them; and
// the same with a tree slot naming a view cell that does not exist.
static void pvsblendseeds()
{
    resetmap(10);
    fillblendregion(10, 20, 30, 40, 77);
    for(int bad = 0; bad < 2; bad++)
    {
        clearpvs();
        uint8_t node[PVSNODESIZE] = {0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0};
        dynarrayput(pvsdata.pool, node, PVSNODESIZE);
        viewcell vc = {0, PVSNODESIZE};
        dynarrayadd(pvsdata.viewcells, vc);
        pvsdata.tree = newviewcellbranch();
        pvsdata.tree->slots[2].index = bad ? 5 : 0;
        savebak = 0;
        const char *name = bad ? "pvs-refused-blend" : "pvs-blend";
        if(!savemapfile(name, false))
            abort();
        std::string bytes = readfilebytes(std::string(homedirectory) + "/packages/base/" + name + ".ogz");
        seed("mapfile", std::string(name) + ".ogz", bytes);
        seed("mapents", std::string(name) + ".ogz", bytes);
    }
    clearpvs();
    resetmap(10);
}

static void mapseeds()
{
    const int versions[] = {1, 6, 7, 11, 13, 16, 20, 25, 28, 29, 30, 31, 32, 33};
    for(int v : versions)
    {
        mapfixture fix;
        fix.version = v;
        mapseed("new-v" + std::to_string(v), fix.bytes());
    }
    {
        mapfixture fix;
        fix.ents = {makemapentity(ENT_LIGHT, 100, 200, 300, 64, 255, 128, 0), makemapentity(ENT_PLAYERSTART, 512, 512, 520, 90)};
        mapseed("entities", fix.bytes());
    }
    for(const facefixturecase &c : facefixturecases())
    {
        mapfixture fix;
        fix.octree = c.face.octree();
        std::string name = c.what;
        for(char &ch : name)
            if(ch == ' ')
                ch = '-';
        mapseed("face-" + name, fix.bytes());
    }
    {
        mapfixture fix;
        fix.octree = oddcellrecords();
        mapseed("odd-cells", fix.bytes());
    }
    {
        mapfixture fix;
        fix.version = 29;
        fix.octree = oldcollapsedmergedrecords();
        mapseed("v29-collapsed-merged", fix.bytes());
    }
    {
        // lights far outside any world, and at no number at all
        mapfixture fix;
        fix.ents = {makemapentity(ENT_LIGHT, 100, 5.5e11f, 100, 64), makemapentity(ENT_LIGHT, NAN, 5, 5, 64)};
        mapseed("far-lights", fix.bytes());
    }
    {
        // after the merged face far outside its cell (replayed in name
        // order), a world with regions at every merge level
        mapfixture fix;
        fix.worldsize = 8192;
        mapseed("large-world", fix.bytes());
    }
    {
        // page kinds without their partners, and a pair whose alpha differs
        mapfixture fix;
        const int kinds[] = {0x01, 0x00, 0x12, 0x05, 0x11, 0x02};
        fix.lightmaps = int(sizeof(kinds) / sizeof(kinds[0]));
        for(int kind : kinds)
        {
            int bpp = (kind & 0x10) && (kind & 0x0F) != 2 ? 4 : 3;
            fix.tail += std::string(1, char(kind)) + std::string(size_t(512) * 512 * size_t(bpp), char(kind));
        }
        // a few megabytes of texels: compressed only
        std::string member = gzipmember(fix.bytes(), 0, "");
        seed("mapfile", "lightmap-kinds.ogz", member);
        seed("mapents", "lightmap-kinds.ogz", member);
    }
    pvsblendseeds();
    // a whole world with surfaces, vslots, entities, settings and
    // lightmap pages
    richworld world;
    world.build(1234);
    savebak = 0;
    if(!savemapfile("rich", false))
        abort();
    std::string rich = readfilebytes(std::string(homedirectory) + "/packages/base/rich.ogz");
    seed("mapfile", "rich.ogz", rich);
    seed("mapents", "rich.ogz", rich);
}

// ---- texts and wire values --------------------------------------------------------------

static void textseeds()
{
    const char *scripts[] = {
        "+ 1 2",
        "* (+ 1 2) (- 7 3)",
        "[a b [c d]] \"quoted ^\"text^\" ^t^n^f^^\"",
        "x = 5; echo $x",
        "alias f [result (+ $arg1 1)]; f 4",
        "loop i 3 [echo $i]",
        "@@[nested @(+ 1 2)]",
        "// a comment\n< 1 2; ? 1 [] []",
    };
    int n = 0;
    for(const char *s : scripts)
        seed("script", "s" + std::to_string(n++), s);

    const char *texts[] = {"plain ascii\n", "caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8", ("\xef\xbb\xbf" "bom first"),
                           "cut \xd0", "bad \xff\xfe \x80 bytes", "\xe2\x82\xac three bytes, \xf0\x9f\x98\x80 four"};
    n = 0;
    for(const char *t : texts)
        seed("utf8", "t" + std::to_string(n++), t);

    dynarray<uint8_t> wire;
    const int32_t ints[] = {0, 1, -1, 127, -126, 128, -127, 32767, -32768, 65536, 0x7FFFFFFF, int32_t(0x80000000)};
    for(int32_t v : ints)
    {
        dynarrayadd(wire, uint8_t(0));
        encint(wire, v);
        dynarrayadd(wire, uint8_t(1));
        encuint(wire, v & 0x0FFFFFFF);
    }
    dynarrayadd(wire, uint8_t(2));
    encfloat(wire, 1.5f);
    dynarrayadd(wire, uint8_t(3));
    encstring("a wire string", wire);
    seed("wirecode", "values", std::string((const char *)wire.buf, size_t(wire.count)));
    dynarrayfree(wire);

    dynarray<char> priv, pub;
    derivekeys("a secret of the tests", priv, pub);
    seed("authkey", "secret", "a secret of the tests");
    seed("authkey", "public", pub.buf);
    seed("authkey", "private", priv.buf);
    seed("authkey", "junk", "+ffffffffffffffffffffffffffffffffffffffffffffffff");
    dynarrayfree(priv);
    dynarrayfree(pub);
}

// The model formats' seeds (modelseeds.cpp).
void modelseeds(const fs::path &outdir);

int main(int argc, char **argv)
{
    if(argc != 2)
    {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    outdir = argv[1];
    fs::create_directories(outdir);
    scratchdir home;
    sethomedirectory(home.path.string().c_str());
    gzipseeds();
    zipseeds();
    mapseeds();
    textseeds();
    protocolseeds(outdir);
    modelseeds(outdir);
    readerseeds(outdir);
    inputseeds(outdir);
    printf("wrote seeds into %s\n", outdir.c_str());
    return 0;
}
