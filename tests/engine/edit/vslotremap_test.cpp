// The editor's vslot commands and its share of compaction: fixinsidefaces, and the geometry built again after derivevslot compacted.
#include <gtest/gtest.h>

#include <string>

#include "engine/edit/edit.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/slots.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/worldgen.h"

namespace
{

class EditorVslots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyslots();
        resetworld(10);
        clearconsole();
        autocompactvslots = 0;
    }
    void TearDown() override
    {
        autocompactvslots = 256;
        rebuildsteptrace = nullptr;
        editmodeon = false;
        emptyslots();
    }
};

TEST_F(EditorVslots, FixInsideFacesNeedsEditMode)
{
    runscript("texture c a.png; texture c b.png; texture c c.png");
    runscript("fixinsidefaces 2");
    EXPECT_TRUE(consolehas("operation only allowed in edit mode"));
    EXPECT_NE(octreeroot[0].texture[1], 2);
    editmodeon = true;
    runscript("fixinsidefaces 2");
    // the face between two solid root cells is hidden, the top of a solid
    // cell under an empty one is not
    EXPECT_EQ(octreeroot[0].texture[1], 2);
    EXPECT_NE(octreeroot[0].texture[5], 2);
    runscript("fixinsidefaces 99");
    EXPECT_EQ(octreeroot[0].texture[1], 1);
}

int rebuilds = 0;

void countrebuild(const char *step)
{
    if(std::string(step) == "freeallvertexarrays")
        rebuilds++;
}

TEST_F(EditorVslots, TheGeometryIsBuiltAgainAfterEveryCompaction)
{
    runscript("texture c a.png");
    autocompactvslots = 2;
    vslot scaled = {};
    initvslot(&scaled, nullptr, -1);
    scaled.changed = VSLOT_SCALE;
    rebuildsteptrace = countrebuild;
    rebuilds = 0;
    for(float scale : {2.0f, 3.0f})
    {
        scaled.scale = scale;
        derivevslot(*slotlist[0]->variants, scaled);
    }
    // the second derivation compacted first: the faces were renumbered
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(derivedvslotcount(), 0);
    runscript("compactvslots");
    EXPECT_EQ(rebuilds, 2);
}

} // namespace
