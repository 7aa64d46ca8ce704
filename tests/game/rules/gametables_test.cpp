// Tests of the shared mode, weapon and item tables and the mode tests the client's edit rule reads.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "game/gamemode.h"
#include "game/rules/gametables.h"

// Checks rows of the shared tables, and the lookups over them, against values written out here, so
// a deliberate change to one of those rows has to be made in both places. The mode lookups take a
// mode number and must cope with numbers outside the table, while modetable itself is read by row.
// The weapon table is indexed by gun number. Items go through itemspecof, which answers null for a
// type that is no item.
TEST(gametables, modeflagsandvalidity)
{
    const struct
    {
        int mode;
        int flags;
        const char *name;
    } cases[] = {{-3, 0x24000, "SP"}, {-1, 0x6000, "demo"}, {0, 0x8000, "ffa"}, {1, 0x1000, "coop edit"},
                 {9, 0x65, "capture"}, {13, 0x301, "protect"}, {20, 0x80001, "collect"}, {22, 0x80013, "effic collect"}};
    for(const auto &c : cases)
    {
        EXPECT_TRUE(modevalid(c.mode));
        EXPECT_EQ(modeflags(c.mode), c.flags) << c.mode;
        EXPECT_STREQ(gamemodetext(c.mode, "unknown"), c.name);
    }
    // -4 and 23 are the nearest numbers outside the modes -3 to 22. The two extremes catch
    // arithmetic on the mode that would overflow before a range check.
    for(int mode : {-4, 23, INT_MAX, INT_MIN})
    {
        EXPECT_FALSE(modevalid(mode));
        EXPECT_EQ(modeflags(mode), 0);
        EXPECT_STREQ(gamemodetext(mode, "unknown"), "unknown");
        EXPECT_FALSE(modetimed(mode));
    }
    // only the row's M_OVERTIME bit is unused
    for(int mode = FIRSTMODE; mode <= LASTMODE; mode++)
        EXPECT_FALSE(modeflags(mode) & M_OVERTIME);
    EXPECT_TRUE(modetimed(0));
    EXPECT_FALSE(modetimed(1));
    EXPECT_FALSE(modetimed(-1));
    EXPECT_FALSE(modetimed(-2));
    // Rows start at mode -3, so the index is the mode plus 3: row 0 is mode -3 and row 3 is mode
    // 0.
    EXPECT_EQ(modetable[0].info, nullptr);
    EXPECT_STREQ(modetable[3].info, "Free For All: Collect items for ammo. Frag everyone to score points.");
    // the capture text keeps its two blanks after "them."
    EXPECT_NE(strstr(modetable[9 + 3].info, "them.  \fs\f1Your team\fr"), nullptr);
}

TEST(gametables, editisallowedexactlyinmodeswiththeeditbit)
{
    // Runs three numbers past each end of the table, so modes without a row are shown to forbid
    // editing too.
    for(int mode = -6; mode < 26; mode++)
        EXPECT_EQ(modeallowsedit(mode), mode == MODE_COOPEDIT) << mode;
}

TEST(gametables, weaponsanditems)
{
    const struct
    {
        int gun, delay, damage, range, rays, radius;
        const char *name;
    } guns[] = {{0, 250, 50, 14, 1, 0, "fist"}, {1, 1400, 10, 1024, 20, 0, "shotgun"}, {2, 100, 30, 1024, 1, 0, "chaingun"},
                {3, 800, 120, 1024, 1, 40, "rocketlauncher"}, {4, 1500, 100, 2048, 1, 0, "rifle"},
                {5, 600, 90, 1024, 1, 45, "grenadelauncher"}, {6, 500, 35, 1024, 1, 0, "pistol"},
                {11, 0, 120, 0, 1, 40, "barrel"}};
    for(const auto &g : guns)
    {
        const weaponspec &w = weapontable[g.gun];
        EXPECT_EQ(w.shotdelay, g.delay) << g.name;
        EXPECT_EQ(w.damage, g.damage) << g.name;
        EXPECT_EQ(w.range, g.range) << g.name;
        EXPECT_EQ(w.rays, g.rays) << g.name;
        EXPECT_EQ(w.blastradius, g.radius) << g.name;
        EXPECT_STREQ(w.name, g.name);
    }
    for(int gun = GUN_FIREBALL; gun < NUMGUNS; gun++)
        EXPECT_EQ(weapontable[gun].modeldir, nullptr);
    EXPECT_EQ(weapontable[GUN_GRENADE].lifetime, 1500);

    // ammunition items name the weapon they feed, in weapon order
    for(int type = FIRSTITEM; type < FIRSTITEM + 6; type++)
        EXPECT_EQ(itemspecof(type)->info, type - 7);
    EXPECT_EQ(itemspecof(ITEM_HEALTHBOOST)->max, 1000);
    EXPECT_EQ(itemspecof(ITEM_YELLOWARMOUR)->info, 2);
    EXPECT_EQ(itemspecof(ITEM_QUAD)->add, 20000);
    // Types 7 and 19 border the items on either side. A caller holding an unchecked type has to
    // test for null before reading the row.
    EXPECT_EQ(itemspecof(7), nullptr);
    EXPECT_EQ(itemspecof(19), nullptr);
}
