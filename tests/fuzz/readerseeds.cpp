// Seeds of the targets of waypoint, brush, DDS and legacy map files, texture names, demos, master lines, info requests and the server browser.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dynarray.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/edit/edit.h"
#include "engine/world/world.h"
#include "game/rules/protocol.h"
#include "tests/support/editworld.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace fs = std::filesystem;

// Set once by readerseeds before any writer runs; seed and waypointseeds build their paths from
// it.
static fs::path seeddir;

static void seed(const std::string &target, const std::string &name, const std::string &bytes)
{
    fs::create_directories(seeddir / target);
    writefilebytes((seeddir / target / name).string(), bytes);
}

// All numbers come before all texts, so it suits only messages of that order; a message that mixes
// them cannot be made in one call.
static std::string wirebytes(const std::vector<int32_t> &ints, const std::vector<std::string> &texts = {})
{
    dynarray<uint8_t> b;
    for(int32_t v : ints)
        encint(b, v);
    for(const std::string &t : texts)
        encstring(t.c_str(), b);
    std::string out((const char *)b.buf, size_t(b.count));
    dynarrayfree(b);
    return out;
}

// ---- waypoint files --------------------------------------------------------------------

struct wptwriter
{
    bytewriter w;
    // The count is written before any point and not checked against the point calls, so the caller
    // keeps them equal, or sets them apart on purpose as odd does.
    explicit wptwriter(int n) { w.text("OWPT").u16(n); }
    wptwriter &point(float x, float y, float z, const std::vector<int> &links)
    {
        w.f32(x).f32(y).f32(z).u8(int(links.size()));
        for(int l : links)
            w.u16(l);
        return *this;
    }
};

static void waypointseeds()
{
    const float floor = 2048;
    wptwriter line(4);
    // Links are numbered from 1: the first point leads to 2, the second back to 1 and on to 3, a
    // chain that can be walked both ways.
    line.point(100, 100, floor, {2}).point(130, 100, floor, {1, 3}).point(160, 100, floor, {2, 4}).point(190, 120, floor, {3});
    seed("waypoints", "line", line.w.data);
    std::string gz;
    {
        // The gzip bytes pass through a temporary file beside the target directories. The first
        // seed call above has already created seeddir, so the write finds its directory.
        const std::string path = (seeddir / "waypoints-line.gz").string();
        if(!writegzipbytes(path, line.w.data))
            abort();
        gz = readfilebytes(path);
        fs::remove(path);
    }
    seed("waypoints", "line.gz", gz);
    // over lava, clip and death material, and through water
    wptwriter hazards(5);
    hazards.point(300, 300, floor + 4, {2}).point(900, 300, floor + 4, {3}).point(1400, 300, floor + 4, {4})
        .point(1900, 300, floor + 4, {5}).point(100, 100, floor, {1});
    seed("waypoints", "hazards", hazards.w.data);
    // far above the map: the largest weights and their route costs
    for(float z : {1e12f, 1e30f})
    {
        wptwriter high(4);
        // Point 1 reaches 4 by two routes, through 2 far above or through 3 on the floor, and 4
        // leads back, so the two costs compete. The file name takes the exponent of z: 12, then
        // 30.
        high.point(100, 100, floor, {2, 3}).point(110, 100, z, {4}).point(100, 140, floor, {4}).point(120, 100, floor, {1});
        seed("waypoints", "far-above-" + std::to_string(int(std::log10(z))), high.w.data);
    }
    wptwriter maxfloat(2);
    // Still finite, just under the largest float, but a squared distance from here to the other
    // point overflows to infinity.
    maxfloat.point(3.4e38f, -3.4e38f, 3.4e38f, {2}).point(100, 100, floor, {1});
    seed("waypoints", "largest-floats", maxfloat.w.data);
    // no number at all: refused
    wptwriter nan(3);
    // NaN fails every ordered comparison, so a range test that looks for values too small or too
    // large lets it through, while it does catch infinity.
    nan.point(100, 100, floor, {2}).point(NAN, 100, floor, {1, 3}).point(100, INFINITY, floor, {2});
    seed("waypoints", "not-finite", nan.w.data);
    // links past the points, more links than a point keeps, a count past the records
    wptwriter odd(3);
    // The header says 3 points and two follow. The first has 13 links, among them 0, 9 and ten
    // times 2; the second links to 65535, the largest number two bytes hold.
    odd.point(100, 100, floor, {0, 9, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}).point(140, 100, floor, {65535, 1});
    seed("waypoints", "odd-links", odd.w.data);
    seed("waypoints", "bad-magic", "OWPX\1\0");
}

// ---- brush files -----------------------------------------------------------------------

static void brushseeds()
{
    starteditworld();
    cube *c = cellat(512, 512, 512, 16);
    solidcube(c);
    c->edges[8] = 0x60;
    c->texture[2] = 3;
    c->material = MAT_WATER;
    // Two cells of 16 from 512, the changed one first; the second selection spans 480 to 544
    // across and 496 to 528 in height, so it holds the same cell among its neighbours.
    editsel = editbox(512, 512, 512, 2, 1, 1, 16, 0);
    runscripttext("savebrush seedsmall");
    editsel = editbox(480, 480, 496, 4, 4, 2, 16, 2);
    runscripttext("savebrush seedslab");
    const std::string dir = std::string(homedirectory) + "/packages/brush/";
    for(const char *name : {"seedsmall", "seedslab"})
    {
        const std::string file = readfilebytes(dir + name + ".obr");
        // Each brush is kept both as savebrush wrote it and unpacked, because changes to gzip
        // bytes mostly break the compression before they reach the brush reader.
        seed("brush", std::string(name) + ".obr", file);
        seed("brush", std::string(name) + ".plain", readgzipbytes(dir + name + ".obr"));
    }
    // one written by hand: a leaf, then a parent of eight leaves
    bytewriter leaf;
    leaf.u16(4);
    for(int i = 0; i < 12; i++)
        leaf.u8(0x80);
    for(int i = 0; i < 6; i++)
        leaf.u16(3);
    bytewriter hand;
    hand.text("OEBR").i32(0);
    // Origin, size, grid and orientation. The size of 1 by 1 by 2 makes two cells, which the leaf
    // and the parent below fill.
    for(int v : {0, 0, 0, 1, 1, 2, 16, 4})
        hand.i32(v);
    hand.text(leaf.data).u8(0xFF);
    for(int i = 0; i < 8; i++)
        hand.text(leaf.data);
    seed("brush", "by-hand", hand.data);
    seed("brush", "version-1", std::string("OEBR\1\0\0\0", 8));
    // far wider than the world, and cut short after its first cell
    bytewriter wide;
    wide.text("OEBR").i32(0);
    // The header promises 458754 cells in a row while one leaf follows, so a reader that sizes its
    // memory by the header does so for data that never comes.
    for(int v : {512, 0, 0, 458754, 1, 1, 16, 0})
        wide.i32(v);
    wide.text(leaf.data);
    seed("brush", "wider-than-the-world", wide.data);
    resetworld(10);
}

// ---- DDS files -------------------------------------------------------------------------

static std::string ddsfile(const char *fourcc, int w, int h, int mips, uint32_t seedvalue)
{
    const int blockbytes = !strcmp(fourcc, "DXT1") ? 8 : 16;
    int64_t total = 0;
    // A mips of 0 still counts one level. Sides halve but stop at 1, and blocks round up: DXT1 at
    // 16x16 with 5 levels has 16 + 4 + 1 + 1 + 1 = 23 blocks of 8, 184 bytes.
    for(int i = 0, lw = w, lh = h; i < (mips ? mips : 1); i++, lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1)
        total += int64_t((lw + 3) / 4) * ((lh + 3) / 4) * blockbytes;
    bytewriter d;
    d.text("DDS ").i32(124).i32(int32_t(0xA1007)).i32(h).i32(w).i32(int32_t(((w + 3) / 4) * ((h + 3) / 4) * blockbytes)).i32(0).i32(mips);
    for(int i = 0; i < 11; i++)
        d.i32(0);
    d.i32(32).i32(4).text(std::string(fourcc, 4));
    for(int i = 0; i < 5; i++)
        d.i32(0);
    d.i32(0x401008);
    for(int i = 0; i < 4; i++)
        d.i32(0);
    uint32_t x = seedvalue;
    for(int64_t i = 0; i < total; i++)
    {
        x = x * 1103515245u + 12345u;
        d.u8(int(x >> 16));
    }
    return d.data;
}

static void ddsseeds()
{
    seed("dds", "dxt1-16x16-mips", ddsfile("DXT1", 16, 16, 5, 1));
    seed("dds", "dxt3-8x4", ddsfile("DXT3", 8, 4, 0, 2));
    seed("dds", "dxt5-12x20-mips", ddsfile("DXT5", 12, 20, 3, 3));
    seed("dds", "dxt1-1x1", ddsfile("DXT1", 1, 1, 1, 4));
    std::string cut = ddsfile("DXT5", 32, 32, 6, 5);
    // The last 40 bytes are the 1x1 and 2x2 levels, 16 each, and half of the 4x4 block, so the
    // header and the larger levels stay whole.
    seed("dds", "dxt5-cut", cut.substr(0, cut.size() - 40));
}

// ---- texture names ---------------------------------------------------------------------

// An uncompressed TGA of w x h pixels of the bytes per pixel, bottom-up.
static std::string tgafile(int w, int h, int bpp, uint32_t seedvalue)
{
    bytewriter t;
    // An 18-byte header: type 2 is uncompressed colour, the depth is in bits, so 3 becomes 24, and
    // the final 8 declares the alpha bits of four-byte pixels.
    t.u8(0).u8(0).u8(2).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u16(0).u16(w).u16(h).u8(bpp * 8).u8(bpp == 4 ? 8 : 0);
    uint32_t x = seedvalue;
    for(int i = 0; i < w * h * bpp; i++)
    {
        x = x * 1103515245u + 12345u;
        t.u8(int(x >> 16));
    }
    return t.data;
}

static void texturenameseeds()
{
    const std::string rgb = tgafile(8, 8, 3, 1), rgba = tgafile(16, 4, 4, 2);
    const struct
    {
        const char *name;
        const std::string &file;
    } names[] = {
        {"packages/fuzz/tex.tga", rgb},
        {"<mad:0.5/1/2,0.1>packages/fuzz/tex.tga", rgb},
        {"<colorify:1/0.5/0.25><grey>packages/fuzz/tex.tga", rgb},
        {"<colormask:1/0/0,0/1/0>packages/fuzz/tex.tga", rgba},
        {"<ffmask:0.5,1>packages/fuzz/tex.tga", rgba},
        {"<normal:2><dup:0,3>packages/fuzz/tex.tga", rgba},
        {"<decal><premul>packages/fuzz/tex.tga", rgba},
        {"<offset:3,5><rotate:5><reorient:1,0,1>packages/fuzz/tex.tga", rgba},
        {"<mix:2,1,0,3>packages/fuzz/tex.tga", rgba},
        {"<blur:2,3><agrad:1,0.5,0,0.25>packages/fuzz/tex.tga", rgba},
        {"<compress:4><thumbnail:4,2>packages/fuzz/tex.tga", rgb},
        {"<dds><nocompress><ffskip>packages/fuzz/tex.tga", rgb},
        {"<noff><stub>packages/fuzz/tex.tga", rgb},
        // a pass count from a map: bounded
        {"<blur:1,100000>packages/fuzz/tex.tga", rgb},
        {"<thumbnail:4000,10>packages/fuzz/tex.tga", rgba},
    };
    int n = 0;
    // The first newline ends the name, as none of the names has one; any later newline belongs to
    // the picture. Numbers follow the table's order, so a row put in the middle renames those
    // after it.
    for(const auto &c : names)
        seed("texturename", "n" + std::to_string(n++), std::string(c.name) + "\n" + c.file);
}

// ---- legacy maps -----------------------------------------------------------------------

struct voskwriter
{
    bytewriter w;
    voskwriter(int sfactor, int version, const std::vector<std::vector<int>> &ents)
    {
        w.text("VOSK").i32(version).i32(916).i32(sfactor).i32(int32_t(ents.size()));
        std::string title = "seed";
        title.resize(128, '\0');
        w.text(title).text(std::string(768, '\0'));
        if(version >= 4)
            w.i32(-5).text(std::string(60, '\0'));
        for(const std::vector<int> &e : ents)
        {
            for(int i = 0; i < 4; i++)
                w.u16(e[size_t(i)]);
            for(int i = 4; i < 8; i++)
                w.u8(e[size_t(i)]);
        }
    }
    voskwriter &solid(int tex = 1) { return rec({0, tex, 0}); }
    voskwriter &space(int floor, int ceil, int tex = 1, int type = 4) { return rec({type, floor, ceil, tex, tex + 1, tex + 2, 0, tex, 0}); }
    // One byte holds n, so a run is at most 255; it counts further copies of the square before it.
    voskwriter &repeat(int n) { return rec({255, n}); }
    voskwriter &rec(const std::vector<int> &bytes)
    {
        for(int b : bytes)
            w.u8(b);
        return *this;
    }
};

static void voskseeds()
{
    // a room of space squares inside solid ones, with two entities
    voskwriter room(3, 5, {{20, 20, 4, 0, 3, 0, 0, 0}, {30, 30, 2, 100, 1, 255, 200, 100}});
    // The scale 3 means a side of 1 << 3 = 8, so the loops write 64 squares row by row: 28 solid
    // at the border and 36 open inside.
    for(int y = 0; y < 8; y++)
        for(int x = 0; x < 8; x++)
        {
            if(x == 0 || y == 0 || x == 7 || y == 7)
                room.solid(2);
            else
                room.space(0, 16, 3, x == 3 ? 5 : 4);
        }
    seed("voskmap", "room", room.w.data);
    // heightfields and corners, version 4
    voskwriter shapes(2, 4, {});
    for(int i = 0; i < 16; i++)
    {
        const int type = i % 4 == 1 ? 2 : i % 4 == 2 ? 3 : i % 4 == 3 ? 1 : 4;
        // Eight bytes per square in version 4, one fewer than space writes for version 5. The
        // types run 4, 2, 3, 1 and repeat over the 4x4 squares.
        shapes.rec({type, 2, 12, 1, 2, 3, i % 5, 1});
    }
    seed("voskmap", "shapes", shapes.w.data);
    // all solid: squares of 1x1 and 2x2, and of 4x4
    for(int s : {0, 1, 2})
    {
        voskwriter solid(s, 5, {});
        solid.solid();
        // The first square is written and the rest repeated: side 2 has 4 squares, so 3 repeats,
        // and side 4 has 16, so 15. At side 1 nothing is left to repeat.
        if(s)
            solid.repeat((1 << (2 * s)) - 1);
        seed("voskmap", "solid-" + std::to_string(1 << s), solid.w.data);
    }
    std::string cut = room.w.data;
    // Takes away the last row of eight solid squares, 24 bytes, the solid square before it and
    // three bytes of an open one, so the file ends inside a square.
    seed("voskmap", "cut", cut.substr(0, cut.size() - 30));
}

// ---- demos -----------------------------------------------------------------------------

static void demoseeds()
{
    auto header = [](int version, int protocol) {
        bytewriter w;
        w.text("KELVORANDIX_DEMO").i32(version).i32(protocol);
        return w;
    };
    auto record = [](bytewriter &w, int32_t time, int32_t channel, const std::string &bytes) {
        w.i32(time).i32(channel).i32(int32_t(bytes.size())).text(bytes);
    };
    bytewriter play = header(1, PROTOCOL_VERSION);
    record(play, 0, 1, wirebytes({msg_servertext}, {"welcome"}));
    record(play, 40, 0, wirebytes({1, 2, 3, 4}));
    record(play, 40, 2, std::string(300, 'x'));
    record(play, 1000, 1, wirebytes({msg_servertext}, {"later"}));
    record(play, 90000, 1, wirebytes({msg_servertext}, {"after the end"}));
    seed("demo", "records", play.data);
    bytewriter back = header(1, PROTOCOL_VERSION);
    record(back, 500, 1, "a");
    record(back, -20, 1, "b");
    record(back, 0, 3, "bad channel");
    seed("demo", "odd-times", back.data);
    bytewriter big = header(1, PROTOCOL_VERSION);
    big.i32(0).i32(1).i32(1 << 30);
    seed("demo", "huge-length", big.data);
    seed("demo", "newer", header(2, PROTOCOL_VERSION).data);
    seed("demo", "older-protocol", header(1, PROTOCOL_VERSION - 1).data);
    // Ends right after the header, where the first record's time would stand.
    seed("demo", "no-time", header(1, PROTOCOL_VERSION).data);
    seed("demo", "not-a-demo", "KELVORANDIX_DEMX\1\0\0\0\0\0\0\0");
}

// ---- master lines, info requests, the server browser -----------------------------------

static void masterlineseeds()
{
    // '@' is the id of the player's pending authentication
    const char *lines[] = {
        "succauth @\n",
        "failauth @\n",
        "chalauth @ 0123456789abcdef0123456789abcdef\n",
        "addgban 10.0.0.0/8\naddgban 192.168.1.7\naddgban 172.16/12\ncleargbans\naddgban 1.2.3.4/32\n",
        "failauth 0\nsuccauth 4294967295\nchalauth 12\naddgban\nunknown words\n\n\n",
        "failreg\nsuccreg\naddgban 300.1.2.3/40\n",
        "chalauth @ x\nchalauth @ y\nsuccauth @\n",
        // '@' where no id belongs: dropped
        "addgban @9s3.1.2.3/40\nfailauth @0\nsuccauth @@\n",
    };
    int n = 0;
    for(const char *l : lines)
        seed("masterlines", "l" + std::to_string(n++), l);
}

static void inforequestseeds()
{
    const struct
    {
        int setup;
        std::vector<int32_t> request;
    } requests[] = {
        {0, {1234}},
        {0x20 | 1, {99999}},
        {0x40 | 2 | 8, {0, 0}},
        {0x60 | 3, {0, 1, -1}},
        {0x60 | 4 | 16, {0, 1, 0}},
        {0x40 | 5, {0, 1, 57}},
        {0x60 | 2, {0, 2}},
        {0x20 | 7, {0, 2}},
        {0x60 | 1, {0, 77}},
        {0, {}},
    };
    int n = 0;
    // The setup goes in as one leading byte; the largest here is 0x74, so each fits a char whether
    // signed or not. An empty request leaves that byte alone.
    for(const auto &r : requests)
        seed("inforequest", "r" + std::to_string(n++), std::string(1, char(r.setup)) + wirebytes(r.request));
}

static void serverbrowserseeds()
{
    // 'p': a ping reply (the next byte 1: it starts with the ping's own time), 'm': a master list
    const std::string replies[] = {
        wirebytes({3, 5, PROTOCOL_VERSION, 1, 600, 8, 0}, {"complex", "a server"}),
        wirebytes({0, 7, PROTOCOL_VERSION, 9, 300, 16, 1, 150, 2}, {"map with spaces\t", "^fcoloured\ndescription"}),
        wirebytes({-5, -1}),
        wirebytes({100000, 1000000, 1}),
        wirebytes({2, 3, 1, 2}),
    };
    int n = 0;
    for(const std::string &r : replies)
    {
        seed("serverbrowser", "ping" + std::to_string(n), std::string("p\1") + r);
        // n advances only here, so ping and stale of the same reply share a number. The length of
        // 2 keeps the zero byte, and -1000 is put where the ping's time goes.
        seed("serverbrowser", "stale" + std::to_string(n++), std::string("p\0", 2) + wirebytes({-1000}) + r);
    }
    seed("serverbrowser", "empty-reply", std::string("p\0", 2));
    // Ports are also negative, zero, above 65535 or missing, names are quoted, bracketed or empty,
    // and the third list breaks off without a newline.
    const char *lists[] = {
        ("addserver alpha.example\naddserver \"quoted name\" 1234 \"pass word\"\naddserver 10.0.0.1\nnotacommand\n"
         "addserver beta.example 28785 secret\n"),
        "addserver \"odd name;quit\" 5\naddserver \"$danger\" 7 \"a^\"b\"\naddserver [bracketed name] 9\n",
        "addserver 127.0.0.1 -4\naddserver 127.0.0.1 0 pw\naddserver a 70000\naddserver \"\" 3\naddserver",
        "echo no script runs\naddserver x 1 \"^n\"\n",
    };
    n = 0;
    for(const char *l : lists)
        seed("serverbrowser", "list" + std::to_string(n++), std::string("m") + l);
}

void readerseeds(const fs::path &dir)
{
    seeddir = dir;
    waypointseeds();
    brushseeds();
    ddsseeds();
    texturenameseeds();
    voskseeds();
    demoseeds();
    masterlineseeds();
    inforequestseeds();
    serverbrowserseeds();
}
