// Copy and paste, the packed cell format, network edit copies and brush files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/edit/editops.h"
#include "engine/script/console.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/texture/vslots.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/editworld.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

class EditCopy : public ::testing::Test
{
protected:
    scratchdir home;
    void SetUp() override
    {
        starteditworld();
        for(int i = 0; i < 64; i++)
            appendvslot();
        ASSERT_FALSE(home.path.empty());
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    }
    void TearDown() override
    {
        releaseeditcopy(localcopy);
        trimundos(0);
        freevslots();
    }
    static std::vector<std::string> snapshot()
    {
        std::vector<std::string> out;
        for(const leafref &l : worldleaves())
        {
            char line[128];
            const cube *c = l.cell;
            snprintf(line, sizeof(line), "%d %d %d %d: %08x %08x %08x m%x t%d", l.origin[0], l.origin[1], l.origin[2], l.size, c->faces[0], c->faces[1],
                     c->faces[2], c->material, c->texture[4]);
            out.push_back(line);
        }
        return out;
    }
    std::string brushfile(const char *rel) const { return home.path.string() + "/" + rel; }
};

TEST_F(EditCopy, APasteAtALargerGridScalesTheCopy)
{
    // two 8-unit cells in the air: a slope and a solid with water
    cube *a = cellat(600, 600, 600, 8);
    solidcube(a);
    a->edges[8] = 0x40;
    a->texture[4] = 7;
    cube *b = cellat(608, 600, 600, 8);
    solidcube(b);
    b->material = MAT_WATER;
    selection s = editbox(600, 600, 600, 2, 1, 1, 8, 0);
    docopy(localcopy, s, false);
    ASSERT_NE(localcopy, nullptr);
    ASSERT_NE(localcopy->copy, nullptr);
    selection at = editbox(0, 0, 768, 5, 5, 5, 16, 0);
    dopaste(localcopy, at, false);
    EXPECT_EQ(at.size[0] * at.grid, 32);
    EXPECT_EQ(at.size[1], 1);
    int32_t o[3], size = 0;
    const cube *p = findcube(0, 0, 768, 0, o, &size);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(p->faces[2], a->faces[2]);
    EXPECT_EQ(p->texture[4], 7);
    const cube *q = findcube(16, 0, 768, 0, o, &size);
    EXPECT_EQ(size, 16);
    EXPECT_TRUE(issolidcube(q));
    EXPECT_EQ(q->material, MAT_WATER);
    // empty cells of the copy do not erase: the cells beside stay empty,
    // and a copy of air pasted onto solid ground leaves it solid
    const std::vector<std::string> before = snapshot();
    selection air = editbox(0, 0, 900, 2, 2, 2, 8, 0);
    docopy(localcopy, air, false);
    selection ground = editbox(0, 0, 256, 2, 2, 2, 8, 0);
    dopaste(localcopy, ground, false);
    EXPECT_TRUE(issolidcube(cellat(0, 0, 256, 8)));
    EXPECT_TRUE(issolidcube(cellat(8, 8, 264, 8)));
}

TEST_F(EditCopy, ACopyLeavesTheWorldsCellsAsTheyWere)
{
    cube *c = cellat(512, 0, 0, 512);
    c->edges[8] = 0x20;
    const std::vector<std::string> before = snapshot();
    const int blocks = allocatedblocks;
    // any undo budget: the large leaves are never split
    for(int budget : {0, 5})
    {
        undomegs = budget;
        docopy(localcopy, editbox(500, 0, 0, 4, 2, 2, 8, 1), false);
        EXPECT_EQ(snapshot(), before);
        ASSERT_NE(localcopy->copy, nullptr);
        // the copied cell is the slope split down to the grid
        const cube *inside = &blockcells(localcopy->copy)[2];
        EXPECT_FALSE(isemptycube(inside));
    }
    EXPECT_EQ(allocatedblocks, blocks);
}

// A copy of a box reaching past the border holds the box's part inside the
// world, as the other editors take the message; a paste that reaches past
// it leaves out the cells that land outside. The look-ups used to clamp
// those cells onto the world's own, so the copy held the border cell twice
// and the paste wrote over cells it never covered.
TEST_F(EditCopy, CopiesAndPastesReachingPastTheBorderTakeOnlyTheWorldsCells)
{
    // a row of 64-unit cells in the top solid layer, textures 10.. from the
    // world's start and 20.. from its end
    auto marked = []() {
        starteditworld();
        for(int k = 0; k < 3; k++)
        {
            cellat(64 * k, 0, 448, 64)->texture[4] = uint16_t(10 + k);
            cellat(1024 - 64 * (k + 1), 0, 448, 64)->texture[4] = uint16_t(20 + k);
        }
    };
    const struct
    {
        int copyfrom, copysize, pasteat;
        std::vector<std::pair<int, int>> pasted; // cells the paste writes, and their texture
    } cases[] = {
        {-128, 4, 512, {{512, 10}, {576, 11}}}, // the copy starts outside
        {896, 4, 512, {{512, 21}, {576, 20}}},  // the copy ends outside
        {0, 2, -64, {{0, 11}}},                  // the paste starts outside
        {0, 2, 960, {{960, 10}}},                // the paste ends outside
    };
    for(const auto &c : cases)
    {
        marked();
        editsel = editbox(c.copyfrom, 0, 448, c.copysize, 1, 1, 64, 5);
        runscripttext("copy");
        ASSERT_NE(localcopy, nullptr);
        ASSERT_NE(localcopy->copy, nullptr);
        editsel = editbox(c.pasteat, 0, 448, 1, 1, 1, 64, 5);
        runscripttext("paste");
        const std::vector<std::string> edited = snapshot();

        marked();
        for(const auto &cell : c.pasted)
            cellat(cell.first, 0, 448, 64)->texture[4] = uint16_t(cell.second);
        EXPECT_EQ(edited, snapshot()) << c.copyfrom << " " << c.pasteat;
    }
    cancelsel();
}

TEST_F(EditCopy, PackedCellsAndTheirReader)
{
    while(vslotlist.count <= 0x0102)
        appendvslot();
    localcopy = new editcopy();
    const int32_t head[8] = {1, 2, 3, 2, 1, 1, 8, 5};
    localcopy->copy = newpackedblock(head);
    cube *cells = blockcells(localcopy->copy);
    cells[0].material = MAT_WATER | MAT_DEATH;
    solidcube(&cells[0]);
    cells[0].texture[0] = 0x0102;
    cells[1].children = alloccubes(FACE_SOLID, MAT_CLIP);
    cells[1].children[3].texture[5] = 9;
    dynarray<uint8_t> out;
    ASSERT_TRUE(packblock(*localcopy->copy, out));
    ASSERT_EQ(out.count, 32 + 26 + 1 + 8 * 26);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[12], 2);
    // material 0x0104 low byte first, then the edges, then the slots
    EXPECT_EQ(out[32], 0x04);
    EXPECT_EQ(out[33], 0x01);
    EXPECT_EQ(out[34], 0x80);
    EXPECT_EQ(out[46], 0x02);
    EXPECT_EQ(out[47], 0x01);
    EXPECT_EQ(out[58], 0xFF);

    int unpacked = 0, packed = 0;
    uint8_t *data = nullptr;
    ASSERT_TRUE(packeditcopy(localcopy, unpacked, data, packed));
    EXPECT_EQ(unpacked, out.count);
    // zlib's own header at level 9
    EXPECT_EQ(data[0], 0x78);
    EXPECT_EQ(data[1], 0xDA);
    editcopy *back = nullptr;
    ASSERT_TRUE(unpackeditcopy(back, data, packed, unpacked));
    dynarray<uint8_t> again;
    ASSERT_TRUE(packblock(*back->copy, again));
    ASSERT_EQ(again.count, out.count);
    EXPECT_EQ(memcmp(again.buf, out.buf, size_t(out.count)), 0);
    // python3's struct and zlib read the same
    if(havepythonmodule("zlib"))
    {
        const std::string path = home.path.string() + "/copy.z";
        writefilebytes(path, std::string((const char *)data, size_t(packed)));
        std::string result;
        const std::string script = "import zlib,struct,sys; d=zlib.decompress(open(sys.argv[1],'rb').read()); "
                                   "h=struct.unpack('<8i',d[:32]); m,=struct.unpack('<H',d[32:34]); "
                                   "print(len(d), h[3]*h[4]*h[5], hex(m), d[58])";
        ASSERT_TRUE(runcommand("/usr/bin/python3 -c " + shellquote(script) + " " + shellquote(path), result));
        EXPECT_EQ(result, std::to_string(out.count) + " 2 0x104 255\n");
    }
    // a vslot number past the list reads as 0
    freevslots();
    for(int i = 0; i < 64; i++)
        appendvslot();
    ASSERT_TRUE(unpackeditcopy(back, data, packed, unpacked));
    EXPECT_EQ(blockcells(back->copy)[0].texture[0], 0);
    EXPECT_EQ(blockcells(back->copy)[1].children[3].texture[5], 9);
    releaseeditcopy(back);
    memfree(data);
    dynarrayfree(out);
    dynarrayfree(again);
}

TEST_F(EditCopy, BadCopiesLeaveTheHolderEmpty)
{
    auto compressed = [](const std::vector<uint8_t> &raw) {
        uLongf room = compressBound(uLong(raw.size()));
        std::vector<uint8_t> z(room);
        compress2(z.data(), &room, raw.data(), uLong(raw.size()), 9);
        z.resize(room);
        return z;
    };
    auto header = [](int sx, int sy, int sz) {
        std::vector<uint8_t> raw(32, 0);
        const int32_t v[8] = {0, 0, 0, sx, sy, sz, 8, 0};
        memcpy(raw.data(), v, 32);
        return raw;
    };
    struct badcase
    {
        const char *what;
        std::vector<uint8_t> raw;
        int declared; // 0: the raw length
        bool accepted;
    };
    std::vector<uint8_t> deep = header(1, 1, 1);
    deep.insert(deep.end(), 1 << 20, 0xFF);
    std::vector<uint8_t> shallow = header(1, 1, 1);
    shallow.insert(shallow.end(), 5, 0);
    const badcase cases[] = {
        {"size 0", header(0, 1, 1), 0, false},
        {"negative size", header(-1, 1, 1), 0, false},
        {"too many cells", header(1025, 1024, 1), 0, false},
        {"markers deeper than the world", deep, 0, false},
        {"cut inside a leaf", shallow, 0, true},
        {"declared past the bound", header(1, 1, 1), 0x7FFFFFFF, false},
        {"declared too short", header(1, 1, 1), 8, false},
        {"declared 0", header(1, 1, 1), -1, false},
    };
    for(const badcase &c : cases)
    {
        const std::vector<uint8_t> z = compressed(c.raw);
        int declared = c.declared > 0 ? c.declared : (c.declared < 0 ? 0 : int(c.raw.size()));
        // an old block goes whatever follows
        editcopy *h = new editcopy();
        const int32_t head[8] = {0, 0, 0, 1, 1, 1, 8, 0};
        h->copy = newpackedblock(head);
        EXPECT_EQ(unpackeditcopy(h, z.data(), int(z.size()), declared), c.accepted) << c.what;
        EXPECT_EQ(h->copy != nullptr, c.accepted) << c.what;
        releaseeditcopy(h);
    }
    // zlib garbage, and a valid copy cut at every byte
    editcopy *h = nullptr;
    const uint8_t garbage[] = {0x78, 0xDA, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(unpackeditcopy(h, garbage, sizeof(garbage), 100));
    std::vector<uint8_t> good = header(2, 1, 1);
    good.insert(good.end(), 60, 0x11);
    const std::vector<uint8_t> z = compressed(good);
    for(size_t cut = 1; cut < z.size(); cut++)
        unpackeditcopy(h, z.data(), int(cut), int(good.size()));
    releaseeditcopy(h);
}

TEST_F(EditCopy, OverTheCellCapThereIsNoNetworkCopy)
{
    const int64_t cells = 0x100001;
    const size_t bytes = sizeof(cubeblock) + size_t(cells) * sizeof(cube);
    localcopy = new editcopy();
    localcopy->copy = (cubeblock *)memalloc(bytes);
    memset((void *)localcopy->copy, 0, bytes);
    const int32_t head[8] = {0, 0, 0, 17, 61681, 1, 1, 0};
    memcpy((void *)localcopy->copy, head, 32);
    int unpacked = 0, packed = 0;
    uint8_t *data = nullptr;
    EXPECT_FALSE(packeditcopy(localcopy, unpacked, data, packed));
    EXPECT_EQ(data, nullptr);
}

TEST_F(EditCopy, BrushFilesAreWrittenReadAndRefused)
{
    cube *c = cellat(512, 512, 512, 16);
    solidcube(c);
    c->edges[8] = 0x60;
    editsel = editbox(512, 512, 512, 2, 1, 1, 16, 0);
    runscripttext("savebrush foo");
    EXPECT_EQ(lastconsoleline(), "wrote brush file packages/brush/foo.obr");
    runscripttext("savebrush maps/foo");
    EXPECT_EQ(lastconsoleline(), "wrote brush file packages/maps/foo.obr");
    const std::string file = brushfile("packages/brush/foo.obr");
    if(havecommand("gzip"))
    {
        EXPECT_TRUE(runsilently("gzip -t " + shellquote(file)));
        std::string od;
        ASSERT_TRUE(runcommand("zcat " + shellquote(file) + " | od -A n -t x1 -N 8", od));
        EXPECT_EQ(od, " 4f 45 42 52 00 00 00 00\n");
        ASSERT_TRUE(runcommand("zcat " + shellquote(file) + " | od -A n -t d4 -j 8 -N 32", od));
        EXPECT_EQ(od, "         512         512         512           2\n           1           1          16           0\n");
    }
    // loaded from its file once the table forgets it
    clearconsole();
    runscripttext("delbrush nothere");
    EXPECT_EQ(consolelines.count, 0);
    runscripttext("delbrush foo");
    EXPECT_EQ(lastconsoleline(), "deleted brush foo");
    editsel = editbox(0, 0, 768, 1, 1, 1, 16, 0);
    runscripttext("pastebrush foo");
    EXPECT_EQ(editsel.size[0], 2);
    const cube *p = cellat(0, 0, 768, 16);
    EXPECT_EQ(p->faces[2], c->faces[2]);

    struct filecase
    {
        const char *name;
        std::string body;
        const char *error;
    };
    std::string v1("OEBR\1\0\0\0", 8), sizes("OEBR\0\0\0\0", 8);
    const int32_t head[8] = {0, 0, 0, 0, 1, 1, 8, 0};
    sizes.append((const char *)head, 32);
    std::string deep("OEBR\0\0\0\0", 8);
    const int32_t one[8] = {0, 0, 0, 1, 1, 1, 8, 0};
    deep.append((const char *)one, 32);
    deep.append(64, '\xFF');
    const filecase files[] = {
        {"v1", v1, "brush packages/brush/v1.obr uses unsupported version"},
        {"head", "OEBX\0\0\0\0", "brush packages/brush/head.obr has malformatted header"},
        {"short", "OEB", "brush packages/brush/short.obr has malformatted header"},
        {"sizes", sizes, "could not unpack brush packages/brush/sizes.obr"},
        {"deep", deep, "could not unpack brush packages/brush/deep.obr"},
    };
    for(const filecase &f : files)
    {
        const std::string raw = home.path.string() + "/raw";
        writefilebytes(raw, f.body);
        ASSERT_TRUE(runsilently("gzip -c " + shellquote(raw) + " > " + shellquote(brushfile("packages/brush/") + f.name + ".obr")));
        runscripttext((std::string("pastebrush ") + f.name).c_str());
        EXPECT_EQ(lastconsoleline(), f.error) << f.name;
    }
    // names that would leave the data directories
    for(const char *bad : {"../escape", "/tmp/abs", "a/../../b"})
    {
        runscripttext((std::string("savebrush \"") + bad + "\"").c_str());
        EXPECT_EQ(lastconsoleline(), std::string("could not write brush to ") + bad) << bad;
    }
    runscripttext(("savebrush " + std::string(300, 'x')).c_str());
    EXPECT_EQ(lastconsoleline().rfind("could not write brush to xxx", 0), 0u);
}

TEST_F(EditCopy, ABrushThatCannotBeWrittenWholeKeepsTheOldFile)
{
    cube *c = cellat(512, 512, 512, 16);
    solidcube(c);
    editsel = editbox(512, 512, 512, 1, 1, 1, 16, 0);
    runscripttext("savebrush keep");
    ASSERT_EQ(lastconsoleline(), "wrote brush file packages/brush/keep.obr");
    const std::string file = brushfile("packages/brush/keep.obr");
    const std::string saved = readfilebytes(file);
    ASSERT_FALSE(saved.empty());
    // a larger brush of the same name next: the disk fills before it is all
    // out, from the first byte or from part of the way
    cellat(528, 512, 512, 16)->edges[8] = 0x20;
    editsel = editbox(512, 512, 512, 3, 2, 1, 16, 0);
    for(rlim_t room : {rlim_t(0), rlim_t(12), rlim_t(saved.size())})
    {
        clearconsole();
        {
            filesizelimit full(room);
            runscripttext("savebrush keep");
        }
        EXPECT_EQ(lastconsoleline(), "could not write brush to packages/brush/keep.obr") << room;
        EXPECT_FALSE(consolehas("wrote brush file packages/brush/keep.obr")) << room;
        EXPECT_EQ(readfilebytes(file), saved) << room;
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp")) << room;
    }
    // the old brush still pastes from its file, and with room again the new one is written
    runscripttext("delbrush keep");
    editsel = editbox(0, 0, 768, 1, 1, 1, 16, 0);
    runscripttext("pastebrush keep");
    EXPECT_EQ(editsel.size[0], 1);
    editsel = editbox(512, 512, 512, 3, 2, 1, 16, 0);
    runscripttext("savebrush keep");
    EXPECT_EQ(lastconsoleline(), "wrote brush file packages/brush/keep.obr");
    EXPECT_NE(readfilebytes(file), saved);
}

TEST_F(EditCopy, ABrushWrittenByPythonPastes)
{
    if(!havepythonmodule("gzip"))
        GTEST_SKIP() << "python3 gzip module missing";
    const std::string path = brushfile("packages/brush/py.obr");
    const std::string script = "import gzip,struct,sys,os; os.makedirs(os.path.dirname(sys.argv[1]),exist_ok=True); "
                               "leaf=struct.pack('<H',4)+bytes([0x80]*12)+struct.pack('<6H',3,3,3,3,3,3); "
                               "gzip.open(sys.argv[1],'wb').write(b'OEBR'+struct.pack('<i',0)+struct.pack('<8i',0,0,0,1,1,2,16,4)+leaf+b'\\xff'+leaf*8)";
    ASSERT_TRUE(runsilently("/usr/bin/python3 -c " + shellquote(script) + " " + shellquote(path)));
    editsel = editbox(0, 0, 800, 1, 1, 1, 16, 4);
    runscripttext("pastebrush py");
    EXPECT_EQ(editsel.size[2], 2);
    const cube *a = cellat(0, 0, 800, 16);
    EXPECT_TRUE(issolidcube(a));
    EXPECT_EQ(a->material, MAT_WATER);
    EXPECT_EQ(a->texture[2], 3);
    int32_t o[3], size = 0;
    findcube(0, 0, 816, 0, o, &size);
    EXPECT_EQ(size, 8);
}

TEST_F(EditCopy, TheEditBindsNameTheirCommands)
{
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/keymap.cfg", true));
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/stdedit.cfg", true));
    const struct
    {
        const char *key, *action;
    } binds[] = {{"K", "copy"}, {"V", "paste"}, {"B", "pastehilite"}, {"J", "edittex 1"}, {"O", "flip"},
                 {"P", "rotate 1"}, {"I", "rotate -1"}, {"N", "hmapselect"}, {"4", "vreset"}};
    for(const auto &b : binds)
        EXPECT_EQ(runscripttext((std::string("geteditbind ") + b.key).c_str()).text, b.action) << b.key;
}

} // namespace

namespace
{

// One press and release of a key, as the window delivers them.
void presskey(int32_t code)
{
    keyevent(code, true, 0);
    keyevent(code, false, 0);
}

TEST_F(EditCopy, TheEditKeysRunTheirCommandsThroughTheKeyMap)
{
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/keymap.cfg", true));
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/stdedit.cfg", true));
    // a block with one odd cell, so that a flip shows
    cellat(512, 512, 496, 16)->material = MAT_WATER;
    editsel = editbox(512, 512, 496, 2, 1, 1, 16, 0);
    selactive = true;
    // in a game, not the main menu, where the edit binds apply
    mainmenu = 0;
    const std::vector<std::string> start = snapshot();

    // K copies; the keys are read by their SDL codes (lower-case letters)
    presskey('k');
    ASSERT_NE(localcopy, nullptr);
    // O flips the block across x, and a second press flips it back
    presskey('o');
    EXPECT_NE(snapshot(), start);
    EXPECT_EQ(cellat(528, 512, 496, 16)->material, MAT_WATER);
    presskey('o');
    EXPECT_EQ(snapshot(), start);
    // P turns the selection a quarter about the face's axis: seen from
    // above, 2 x 1 becomes square
    editsel.orient = 5;
    presskey('p');
    EXPECT_EQ(editsel.size[0], 2);
    EXPECT_EQ(editsel.size[1], 2);
    mainmenu = 1;
}

} // namespace
