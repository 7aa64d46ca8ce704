// Virtual slots: derived variants, relative edits, offset wrapping, the vslot commands, compaction with renumbering and a map round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/worldgen.h"

namespace
{

// Fixture for tests that need slots and a world but no GL. Slots, world, recent textures and hooks
// are global, so each test starts from empty ones.
class VirtualSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyslots();
        resetworld(10);
        dynarrayshrink(recenttextures, 0);
        clearconsole();
        // Automatic compaction could renumber vslots in the middle of a test, so it is off unless
        // a test turns it on. TearDown sets it to 256.
        autocompactvslots = 0;
    }
    void TearDown() override
    {
        autocompactvslots = 256;
        // Some tests install a drawer that writes to a vector on their own stack, so it must not
        // stay installed once the test has ended.
        progressdrawer = nullptr;
        editmodeon = false;
        emptyslots();
        dynarrayshrink(recenttextures, 0);
    }
    // Builds an edit with default values that belongs to no slot. The bits in changed say which
    // fields count; the caller then fills those in and frees params if it added any.
    static vslot delta(int changed)
    {
        vslot d = {};
        initvslot(&d, nullptr, -1);
        d.changed = changed;
        return d;
    }
};

TEST_F(VirtualSlots, DerivingReusesEqualVariants)
{
    runscript("texture c a.png; texture c b.png");
    vslot &base = *slotlist[1]->variants;
    // The scale bit is set but the value is the default, the same as the base has, so no variant
    // is made and the base itself comes back.
    vslot same = delta(VSLOT_SCALE);
    EXPECT_EQ(derivevslot(base, same), &base);

    vslot scaled = delta(VSLOT_SCALE | VSLOT_COLOR);
    scaled.scale = 2;
    scaled.colorscale[1] = 0.5f;
    vslot *first = derivevslot(base, scaled);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &base);
    EXPECT_EQ(first->changed, VSLOT_SCALE | VSLOT_COLOR);
    EXPECT_EQ(first->slot, slotlist[1]);
    EXPECT_EQ(base.next, first);
    // The count is compared as well as the pointer, so a duplicate added to the list but not
    // returned would also show.
    int count = vslotlist.count;
    EXPECT_EQ(derivevslot(base, scaled), first);
    EXPECT_EQ(vslotlist.count, count);

    // a further edit of the variant keeps what it set and adds the rest
    vslot turned = delta(VSLOT_ROTATION);
    turned.rotation = 2;
    // Deriving from a variant joins the two sets of bits: scale and colour come from first,
    // rotation from the edit. The result hangs on the same slot.
    vslot *second = derivevslot(*first, turned);
    EXPECT_EQ(second->changed, VSLOT_SCALE | VSLOT_COLOR | VSLOT_ROTATION);
    EXPECT_EQ(second->scale, 2.0f);
    EXPECT_EQ(second->rotation, 2);
    EXPECT_EQ(derivevslot(*first, turned), second);

    // equal parameters are the same name reference and the same bytes
    vslot glow = delta(VSLOT_SHPARAM);
    // The name must come from internparamname, because names are compared by reference and not by
    // their letters.
    slotparam p = {internparamname("glowcolor"), 0, -1, -1, {1, 0, 0, 0}};
    dynarrayadd(glow.params, p);
    vslot *tinted = derivevslot(base, glow);
    EXPECT_EQ(derivevslot(base, glow), tinted);
    // The edit's array is changed after tinted was made from it. The different result shows that
    // the variant holds its own copy of the parameters.
    glow.params[0].val[0] = 0.5f;
    EXPECT_NE(derivevslot(base, glow), tinted);
    dynarrayfree(glow.params);
}

TEST_F(VirtualSlots, RelativeEditsClampScaleAndMultiplyColour)
{
    runscript("texture c a.png");
    struct
    {
        // Factors multiply and the result is held between 0.125 and 8: 4 x 4 = 16 becomes 8, 0.1 x
        // 0.5 = 0.05 becomes 0.125, 2 x 0.5 = 1 passes unchanged, and 8 x 8 = 64 becomes 8.
        float base, factor, result;
    } cases[] = {{4, 4, 8}, {0.1f, 0.5f, 0.125f}, {2, 0.5f, 1}, {8, 8, 8}};
    for(const auto &c : cases)
    {
        vslot source = {};
        initvslot(&source, nullptr, -1);
        source.slot = slotlist[0];
        source.scale = c.base;
        vslot d = delta(VSLOT_SCALE | VSLOT_COLOR | VSLOT_ROTATION);
        d.scale = c.factor;
        // Only red is scaled, 1 x 0.5 = 0.5.
        d.colorscale[0] = 0.5f;
        // Rotation 9 is past the last one, 5, and is clamped to it, not wrapped.
        d.rotation = 9;
        vslot target = {};
        initvslot(&target, nullptr, -1);
        // The result goes to target, so it has to be initialised first; source only supplies the
        // values the edit builds on.
        addvslotdelta(target, source, d);
        EXPECT_FLOAT_EQ(target.scale, c.result) << c.base << " x " << c.factor;
        EXPECT_EQ(target.colorscale[0], 0.5f);
        EXPECT_EQ(target.rotation, 5);
        EXPECT_EQ(target.changed, VSLOT_SCALE | VSLOT_COLOR | VSLOT_ROTATION);
        dynarrayfree(target.params);
    }
    // parameters overwrite the same name and append new ones
    vslot source = {};
    initvslot(&source, nullptr, -1);
    slotparam a = {internparamname("specscale"), 0, -1, -1, {1, 1, 1, 1}};
    dynarrayadd(source.params, a);
    vslot d = delta(VSLOT_SHPARAM);
    slotparam a2 = {internparamname("specscale"), 0, -1, -1, {3, 3, 3, 3}};
    slotparam b = {internparamname("glowcolor"), 0, -1, -1, {2, 2, 2, 2}};
    dynarrayadd(d.params, a2);
    dynarrayadd(d.params, b);
    vslot target = {};
    initvslot(&target, nullptr, -1);
    // specscale keeps its place at index 0 and takes the edit's 3, while glowcolor is new and goes
    // to index 1.
    addvslotdelta(target, source, d);
    ASSERT_EQ(target.params.count, 2);
    EXPECT_EQ(target.params[0].val[0], 3.0f);
    EXPECT_EQ(target.params[1].name, b.name);
    // The three vslots stand outside the vslot list, so the test frees their parameter arrays
    // itself.
    dynarrayfree(source.params);
    dynarrayfree(d.params);
    dynarrayfree(target.params);
}

TEST_F(VirtualSlots, OffsetsWithoutATextureSizeOnlyLoseNegatives)
{
    vslot v = {};
    initvslot(&v, nullptr, -1);
    // Without a slot there is no texture size to wrap by: -5 becomes 0 and 70 stays, however large
    // it is.
    v.xoffset = -5;
    v.yoffset = 70;
    wrapvslotoffset(v, nullptr);
    EXPECT_EQ(v.xoffset, 0);
    EXPECT_EQ(v.yoffset, 70);
    // No slot is defined yet, so the command has nothing to change and must simply return.
    runscript("texoffset -3 9");
    runscript("texture c a.png; texoffset -3 9");
    EXPECT_EQ(slotlist[0]->variants->xoffset, 0);
    EXPECT_EQ(slotlist[0]->variants->yoffset, 9);
}

TEST_F(VirtualSlots, CommandsChangeTheLastBaseAndItsFollowers)
{
    runscript("texture c a.png; texture c b.png; texture c c.png");
    vslot &base = *slotlist[2]->variants;
    vslot own = delta(VSLOT_SCALE);
    own.scale = 3;
    // The variant sets its own scale before the commands run, so the checks below can tell
    // inherited values from its own.
    vslot *variant = derivevslot(base, own);
    // The values are chosen to meet the limits: rotation 9 becomes 5, scroll 500 is divided by
    // 1000, alpha 2 and -1 become 1 and 0, and so do colours 1.5 and -1. A negative layer counts
    // back from the current slot, number 2, so -1 gives 2 - 1 = 1.
    runscript("texscale 2; texrotate 9; texscroll 500 -250; texalpha 2 -1; texcolor 0.5 1.5 -1; texlayer -1 \"\" 0 0");
    EXPECT_EQ(base.scale, 2.0f);
    EXPECT_EQ(base.rotation, 5);
    EXPECT_FLOAT_EQ(base.scrolls, 0.5f);
    EXPECT_FLOAT_EQ(base.scrollt, -0.25f);
    EXPECT_EQ(base.alphafront, 1.0f);
    EXPECT_EQ(base.alphaback, 0.0f);
    EXPECT_EQ(base.colorscale[0], 0.5f);
    EXPECT_EQ(base.colorscale[1], 1.0f);
    EXPECT_EQ(base.colorscale[2], 0.0f);
    EXPECT_EQ(base.layer, 1);
    // the variant keeps its own scale and follows the rest
    EXPECT_EQ(variant->scale, 3.0f);
    EXPECT_EQ(variant->rotation, 5);
    EXPECT_EQ(variant->layer, 1);

    // Counting back five from slot 2 would give -3, which is held at 0. The mask path is reduced
    // and placed under packages, and a mask scale of 0 is taken as 1.
    runscript("texlayer -5 masks/../blend.png 2 0");
    EXPECT_EQ(base.layer, 0);
    EXPECT_STREQ(slotlist[2]->layermaskname, "packages/blend.png");
    EXPECT_EQ(slotlist[2]->layermaskmode, 2);
    EXPECT_EQ(slotlist[2]->layermaskscale, 1.0f);
    // A positive layer is stored as given, even though only three slots exist here.
    runscript("texlayer 7 \"\" 0 0.5");
    EXPECT_EQ(base.layer, 7);
    EXPECT_EQ(slotlist[2]->layermaskname, nullptr);
}

// Faces of the first leaves of the world, in walk order.
static std::vector<cube *> firstleaves(int n)
{
    // The result is shorter than n when the world has fewer leaves.
    std::vector<cube *> out;
    for(const leafref &l : worldleaves())
        if((int)out.size() < n)
            out.push_back(l.cell);
    return out;
}

TEST_F(VirtualSlots, CompactionNumbersBasesBySlotAndFacesByUse)
{
    runscript("texture c a.png; texture c b.png; texture c c.png");
    vslot scaled = delta(VSLOT_SCALE);
    scaled.scale = 2;
    // After the three bases, 0 to 2, the numbers follow the order of deriving: v3 is 3, v4 is 4,
    // the unnamed one 5, layered 6 and v7 7.
    vslot *v3 = derivevslot(*slotlist[0]->variants, scaled);
    scaled.scale = 4;
    vslot *v4 = derivevslot(*slotlist[2]->variants, scaled);
    scaled.scale = 5;
    derivevslot(*slotlist[1]->variants, scaled); // nothing names it
    scaled.scale = 6;
    vslot *layered = derivevslot(*slotlist[0]->variants, scaled);
    vslot layer = delta(VSLOT_LAYER);
    // No face will name layered. It is in use only through v7's layer, so compaction has to follow
    // layers as well as faces.
    layer.layer = layered->index;
    vslot *v7 = derivevslot(*slotlist[1]->variants, layer);
    ASSERT_EQ(vslotlist.count, 8);

    std::vector<cube *> cells = firstleaves(3);
    ASSERT_EQ(cells.size(), 3u);
    for(int i = 0; i < 6; i++)
    {
        // v4 is met before v3 although its number is higher, which tells numbering by walk order
        // from numbering by old order.
        cells[0]->texture[i] = uint16_t(v4->index);
        cells[1]->texture[i] = uint16_t(v3->index);
        // 70000 % 65536 is 4464, far beyond the eight vslots, so these faces hold a number that
        // names nothing.
        cells[2]->texture[i] = i == 0 ? uint16_t(v7->index) : uint16_t(70000 % 65536);
    }
    // 5 is the variant that will be dropped and 4 is v4, so one entry of the recent list has to go
    // and the other has to change.
    dynarrayadd(recenttextures, uint16_t(5));
    dynarrayadd(recenttextures, uint16_t(4));
    std::vector<std::string> captions;
    // The drawer lambda captures nothing; a static can be named inside it without a capture, so it
    // carries the address of this test's vector.
    static std::vector<std::string> *record = nullptr;
    record = &captions;
    progressdrawer = [](float, const char *caption, uint32_t, bool) { record->push_back(caption); };

    // Eight vslots less the dropped one leave 7, which is both the return value and the new count.
    EXPECT_EQ(packvslots(), 7);
    EXPECT_EQ(captions, (std::vector<std::string>{"compacting slots..."}));
    ASSERT_EQ(vslotlist.count, 7);
    for(int i = 0; i < 3; i++)
        EXPECT_EQ(slotlist[i]->variants, vslotlist[i]);
    for(int i = 0; i < vslotlist.count; i++)
        EXPECT_EQ(vslotlist[i]->index, i);
    // faces got numbers in the order the walk met them
    EXPECT_EQ(vslotlist[3], v4);
    // The faces give v4, v3 and v7 the numbers 3, 4 and 5. The layer comes after them as 6, and
    // v7's layer field is rewritten from its old number to the new one.
    EXPECT_EQ(vslotlist[4], v3);
    EXPECT_EQ(vslotlist[5], v7);
    EXPECT_EQ(vslotlist[6], layered);
    EXPECT_EQ(v7->layer, 6);
    EXPECT_EQ(cells[0]->texture[3], 3);
    EXPECT_EQ(cells[1]->texture[3], 4);
    EXPECT_EQ(cells[2]->texture[0], 5);
    // A number that names no vslot is left as it was.
    EXPECT_EQ(cells[2]->texture[1], 70000 % 65536);
    // chains lost the dropped variant
    EXPECT_EQ(slotlist[1]->variants->next, v7);
    EXPECT_EQ(v7->next, nullptr);
    // The entry 5 is gone and 4 has become 3, v4's new number.
    EXPECT_EQ(std::vector<uint16_t>(recenttextures.begin(), recenttextures.end()), (std::vector<uint16_t>{3}));
}

TEST_F(VirtualSlots, UnclaimedBasesMarkFirstAndKeepTheirOrder)
{
    runscript("texture c a.png; texture c b.png; texture c c.png; texture c d.png");
    vslot scaled = delta(VSLOT_SCALE);
    scaled.scale = 2;
    // The four bases hold 0 to 3, so the variant starts as number 4.
    vslot *variant = derivevslot(*slotlist[1]->variants, scaled);
    // Each face is first set to 0, so that only the two faces changed below name anything but base
    // 0.
    for(const leafref &l : worldleaves())
        for(int i = 0; i < 6; i++)
            l.cell->texture[i] = 0;
    std::vector<cube *> cells = firstleaves(2);
    cells[0]->texture[0] = 1;
    cells[1]->texture[0] = uint16_t(variant->index);
    // The flag is set for this one command and cleared straight after, so no later command runs
    // with it.
    identflagword |= IDF_OVERRIDDEN;
    // The slots go but their vslots stay in the list, so the bases are now claimed by no slot and
    // need the separate marking pass seen in the captions.
    runscript("texturereset 0");
    identflagword &= ~IDF_OVERRIDDEN;

    std::vector<std::string> captions;
    static std::vector<std::string> *record = nullptr;
    record = &captions;
    progressdrawer = [](float, const char *caption, uint32_t, bool) { record->push_back(caption); };
    // Of five vslots, bases 0 and 1 and the variant remain, which is 3. The variant moves from 4
    // to 2, and its face follows.
    EXPECT_EQ(packvslots(), 3);
    EXPECT_EQ(captions, (std::vector<std::string>{"marking slots...", "compacting slots..."}));
    // bases 0 and 1 stay in order, 2 and 3 are unused after the last used
    // base and go; the variant a face names stays
    ASSERT_EQ(vslotlist.count, 3);
    EXPECT_EQ(cells[0]->texture[0], 1);
    EXPECT_EQ(vslotlist[2], variant);
    EXPECT_EQ(cells[1]->texture[0], 2);
    EXPECT_EQ(vslotlist[0]->changed, 0);
    EXPECT_EQ(vslotlist[1]->changed, 0);
}

TEST_F(VirtualSlots, AutomaticCompaction)
{
    runscript("texture c a.png");
    // With each face on base 0, any variant made below is unused until a face names it.
    for(const leafref &l : worldleaves())
        for(int i = 0; i < 6; i++)
            l.cell->texture[i] = 0;
    // The limit is low enough that the second derivation already reaches it.
    autocompactvslots = 2;
    vslot scaled = delta(VSLOT_SCALE);
    scaled.scale = 2;
    derivevslot(*slotlist[0]->variants, scaled);
    EXPECT_EQ(derivedvslotcount(), 1);
    EXPECT_EQ(vslotlist.count, 2);
    scaled.scale = 3;
    // The pointer to the base is still good after the packing inside this call. The freed number 1
    // is given out again, and the count of derived vslots reads 0 because compaction started it
    // afresh.
    vslot *kept = derivevslot(*slotlist[0]->variants, scaled);
    // the unused first variant went before the second was made
    EXPECT_EQ(derivedvslotcount(), 0);
    ASSERT_EQ(vslotlist.count, 2);
    EXPECT_EQ(vslotlist[1], kept);
    EXPECT_EQ(kept->index, 1);
}

TEST_F(VirtualSlots, AFullListCompactsBeforeDeriving)
{
    runscript("texture c a.png; texture c b.png");
    for(const leafref &l : worldleaves())
        for(int i = 0; i < 6; i++)
            l.cell->texture[i] = 1;
    vslot scaled = delta(VSLOT_SCALE);
    scaled.scale = 2;
    // Bases 0 and 1 come first, so this is number 2, and one face is set to it to keep it in use.
    vslot *used = derivevslot(*slotlist[1]->variants, scaled);
    worldleaves()[0].cell->texture[0] = uint16_t(used->index);
    // The list is filled with vslots that belong to no slot and that no face names. Automatic
    // compaction is off here, so only the full list can cause the packing.
    while(vslotlist.count < MAXVSLOTS)
        appendvslot();
    scaled.scale = 3;
    // Packing leaves 0, 1 and 2, so the new variant becomes number 3 and the count 4. Without it
    // there would be no free number to give.
    vslot *made = derivevslot(*slotlist[1]->variants, scaled);
    ASSERT_NE(made, nullptr);
    // the unclaimed vslots after the last one in use went
    EXPECT_EQ(vslotlist.count, 4);
    EXPECT_EQ(made->index, 3);
    EXPECT_EQ(vslotlist[2], used);
    EXPECT_EQ(worldleaves()[0].cell->texture[0], 2);
}

// ---- a compacted world through a map file --------------------------------------------------

class VslotMapFile : public VirtualSlots
{
protected:
    scratchdir home;

    void SetUp() override
    {
        VirtualSlots::SetUp();
        // The home directory is pointed at a scratch directory, so the map is saved and found
        // there and not in the user's own files.
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "base");
        resetmap(10);
    }
    void TearDown() override
    {
        // The map is reset while the home directory is still set. The base's teardown, which
        // empties the slots, comes last.
        resetmap(10);
        mapentered(nullptr);
        // homedirectory is global and would otherwise still name this test's scratch directory in
        // the next test.
        homedirectory[0] = '\0';
        VirtualSlots::TearDown();
    }
};

// What a face shows, without its vslot number. Compaction may change the numbers, so faces are
// compared by texture name, scale and rotation.
struct facelook
{
    std::string name;
    float scale;
    int rotation;
    bool operator==(const facelook &o) const { return name == o.name && scale == o.scale && rotation == o.rotation; }
};

// Lists six looks per leaf in walk order, so two lists can be compared by position as long as the
// world has the same leaves.
static std::vector<facelook> facelooks()
{
    std::vector<facelook> out;
    for(const leafref &l : worldleaves())
        for(int i = 0; i < 6; i++)
        {
            const vslot *v = getvslot(l.cell->texture[i], false);
            out.push_back({v->slot->layers.count ? v->slot->layers[0].name : "", v->scale, v->rotation});
        }
    return out;
}

TEST_F(VslotMapFile, CompactedWorldLoadsWithTheSameLookOnEveryFace)
{
    const char *config = "texture c a.png\ntexture c b.png\ntexture c c.png\ntexture c d.png\n";
    // The same text is stored as the map's config and run directly, so loading the map builds the
    // same four slots again.
    home.write("packages/base/looks.cfg", config);
    runscript(config);
    generateterrain(10, 64, 77);
    std::vector<leafref> leaves = worldleaves();
    ASSERT_GT(leaves.size(), 20u);
    std::vector<vslot *> variants;
    // The six variants go to slots 0, 1, 2, 3, 0 and 1 with scales 2 to 7. The scales all differ,
    // so a face given the wrong variant cannot look right by chance.
    for(int k = 0; k < 6; k++)
    {
        vslot d = delta(VSLOT_SCALE | VSLOT_ROTATION);
        d.scale = float(k + 2);
        d.rotation = k % 3;
        variants.push_back(derivevslot(*slotlist[k % 4]->variants, d));
    }
    for(size_t i = 0; i < leaves.size(); i++)
        for(int f = 0; f < 6; f++)
        {
            // The pattern mixes the numbers within each leaf: leaf 1, face 0 gives 7 and takes
            // variants[5], while face 3 gives 10 % 10 = 0 and takes base 2. Picks 8 and 9 take
            // number 0.
            int pick = int((i * 7 + f) % 10);
            // bases of slots 2 and 3, variants of every slot, one unknown number
            leaves[i].cell->texture[f] = pick < 2 ? uint16_t(2 + pick) : pick < 8 ? uint16_t(variants[pick - 2]->index) : uint16_t(0);
        }
    // The looks are taken before saving, since the save and the load may both renumber the vslots.
    std::vector<facelook> before = facelooks();
    ASSERT_TRUE(savemapfile("looks", false));
    ASSERT_TRUE(loadmap("looks", nullptr));
    EXPECT_EQ(slotlist.count, 4);
    std::vector<facelook> after = facelooks();
    // Equal sizes are required before the loop indexes both lists with the same i.
    ASSERT_EQ(after.size(), before.size());
    for(size_t i = 0; i < before.size(); i++)
        ASSERT_TRUE(before[i] == after[i]) << "face " << i << ": " << before[i].name << " " << before[i].scale << " then "
                                           << after[i].name << " " << after[i].scale;
    // Each base has its slot's number again after loading.
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(slotlist[i]->variants->index, i);
}

// ---- offsets wrapped by the texture's size (Mesa) ------------------------------------------

class VslotOffsets : public VirtualSlots
{
protected:
    scratchdir tmp;
    // Stays null until SetUp is past the window check, which TearDown uses to tell whether there
    // is anything to undo.
    workingdirectory *cwd = nullptr;

    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        VirtualSlots::SetUp();
        // With no home directory and no package directories, packages/wide.png is looked up from
        // the working directory set below.
        homedirectory[0] = 0;
        freepackagedirectories();
        cwd = new workingdirectory(tmp.path.string());
        texturesready = true;
        ASSERT_TRUE(runsilently("mkdir -p packages && convert -size 32x16 xc:gray packages/wide.png"));
    }
    void TearDown() override
    {
        if(!cwd)
            return;
        emptyslots();
        freetextures();
        // Deleted by hand while tmp still exists, since tmp goes only with the fixture itself.
        delete cwd;
        VirtualSlots::TearDown();
    }
};

TEST_F(VslotOffsets, OffsetsWrapIntoTheFirstTexture)
{
    runscript("texture c wide.png");
    vslot &base = *slotlist[0]->variants;
    struct
    {
        // The texture is 32 x 16. Unturned, 40 % 32 = 8 and -3 + 16 = 13. Rotations 1 and 3 swap
        // the sides, so x wraps at 16 and y at 32: 40 % 16 = 8 and -3 + 32 = 29, then 17 % 16 = 1
        // and 33 % 32 = 1. Rotations 2 and 4 do not swap: -33 wraps to 31, and 20 % 16 = 4.
        int rotation, x, y, wantx, wanty;
    } cases[] = {{0, 40, -3, 8, 13}, {1, 40, -3, 8, 29}, {3, 17, 33, 1, 1}, {2, -33, 16, 31, 0}, {4, 64, 20, 0, 4}};
    for(const auto &c : cases)
    {
        vslot d = delta(VSLOT_OFFSET | VSLOT_ROTATION);
        d.rotation = c.rotation;
        d.xoffset = c.x;
        d.yoffset = c.y;
        vslot *v = derivevslot(base, d);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->xoffset, c.wantx) << "rotation " << c.rotation;
        EXPECT_EQ(v->yoffset, c.wanty) << "rotation " << c.rotation;

        vslot target = {};
        initvslot(&target, nullptr, -1);
        // The base has offset 0, so adding the edit to it must wrap to the same values as deriving
        // from it.
        addvslotdelta(target, base, d);
        EXPECT_EQ(target.xoffset, c.wantx) << "relative, rotation " << c.rotation;
        EXPECT_EQ(target.yoffset, c.wanty) << "relative, rotation " << c.rotation;
        dynarrayfree(target.params);
    }
    // Wrapping needs the texture's size, so the derivations above have loaded the slot although
    // nothing was drawn.
    EXPECT_TRUE(slotlist[0]->loaded);
}

} // namespace
