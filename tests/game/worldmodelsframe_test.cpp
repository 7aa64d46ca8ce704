// The game's own models in the built client: a generated map with items loads every model it asks for, the items and the first-person weapon show in a screenshot read back with ImageMagick, each weapon in hand has a shape of its own, and the rifle fired with the mouse kicks back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/entitytypes.h"
#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

liveentity *additem(int type, float x, float y, float z, int attr2 = 0)
{
    liveentity *e = allocentity();
    e->type = uint8_t(type);
    e->o[0] = x;
    e->o[1] = y;
    e->o[2] = z;
    e->attr2 = int16_t(attr2);
    dynarrayadd(gameentities(), e);
    return e;
}

using box = picturebox;

box maskbox(const std::string &shot, const std::string &condition)
{
    return conditionbox(shot, condition, SHOTW / 2, 0, SHOTW / 2, SHOTH);
}

// Hues of the models' flat skins, whatever the light makes of their brightness.
const char *const TELEPORTERPAD = "r > 2*g && b > 2*g && r > 0.2";
const char *const PISTOLGOLD = "r > 2.5*b && g > 2*b && r > g && r > 0.2";
const char *const QUADPURPLE = "b > 1.5*r && r > 2*g && b > 0.2";
const char *const PLAYERGREEN = "g > 2.5*r && g > 2.5*b && g > 0.2";
const char *const BLUEVEST = "b > 1.8*r && b > 1.4*g && b > 0.2";
const char *const YELLOWARMOUR = "r > 3*b && g > 3*b && abs(r-g) < 0.15 && r > 0.2";

// Runs the client on the map that the entities of gameentities() make in a
// world of 512 (the player enters at its centre looking along +y, +x to
// its left), with the map configuration and the script given; returns the
// screenshot's path in the run's home, or "" after a failure, and keeps the
// run's result in *result when asked.
std::string shootmap(clientrun &client, const std::string &mapcfg, const std::string &script, clientresult *result = nullptr)
{
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    EXPECT_NE(sethomedirectory(home.c_str()), nullptr);
    EXPECT_TRUE(savemapfile("modeltest", true));
    clearentitylist();
    client.home.write("packages/base/modeltest.cfg", mapcfg);

    // the picture is taken after so many frames of game time, however long they take
    client.frameclock = 50;
    const std::string shot = client.homefile("models.png");
    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH),
                                 "-xconsize 0; mainmenu 0; glare 0; shadowmap 0; " + script +
                                     "; map modeltest; sleep 1500 [screenshot models.png]; sleep 2000 [quit]"});
    EXPECT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(r.logwith("read map packages/base/modeltest.ogz").empty()) << r.out;
    EXPECT_TRUE(r.logwith("could not load").empty()) << r.out;
    if(result)
        *result = r;
    if(!std::filesystem::exists(shot))
    {
        ADD_FAILURE() << "no screenshot\n" << r.out << r.err;
        return "";
    }
    return shot;
}

TEST(WorldModelsFrame, AMapWithItemsLoadsEveryModelAndShowsThemWithTheHudGun)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    for(int hudgun = 1; hudgun >= 0; hudgun--)
    {
        SCOPED_TRACE("hudgun " + std::to_string(hudgun));
        clientrun client;
        resetworld(9);
        additem(ENT_HEALTH, 256, 280, 262);
        additem(ENT_TELEPORT, 246, 290, 257);
        // coop edit: the quad waits for the server and is not drawn
        additem(ENT_QUADDAMAGE, 249, 276, 262);
        const std::string shot = shootmap(client, "", "hudgun " + std::to_string(hudgun) + "; mode 1");
        ASSERT_FALSE(shot.empty());

        // the teleporter's pad lies on the floor right of the view's centre
        const box pad = maskbox(shot, TELEPORTERPAD);
        EXPECT_GT(pad.w, 20) << pad.w << "x" << pad.h;
        EXPECT_GT(pad.x + pad.w / 2, SHOTW / 2);
        EXPECT_GT(pad.y, SHOTH / 2);
        EXPECT_EQ(maskbox(shot, QUADPURPLE).w, 0);
        // the first-person pistol reaches from the lower right edge toward the centre
        const box gun = maskbox(shot, PISTOLGOLD);
        if(hudgun)
        {
            EXPECT_GT(gun.w, 30) << gun.w << "x" << gun.h;
            EXPECT_EQ(gun.y + gun.h, SHOTH);
        }
        else
            EXPECT_EQ(gun.w, 0) << gun.w << "x" << gun.h << "+" << gun.x << "+" << gun.y;
    }
}

TEST(WorldModelsFrame, SinglePlayerShowsEveryItemAndAMovableWithItsMapModel)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    resetworld(9);
    additem(ENT_QUADDAMAGE, 254, 276, 262);
    // a box of map-model slot 0 falls to the floor ahead
    additem(ENT_BOX, 238, 292, 270, 0);
    const std::string shot = shootmap(client, "mmodel \"armor/yellow\"\n", "hudgun 0; mode -2");
    ASSERT_FALSE(shot.empty());

    const box quad = maskbox(shot, QUADPURPLE);
    EXPECT_GT(quad.w, 10) << quad.w << "x" << quad.h;
    const box crate = maskbox(shot, YELLOWARMOUR);
    EXPECT_GT(crate.w, 10) << crate.w << "x" << crate.h;
}

TEST(WorldModelsFrame, AModelWhoseScriptAddsMapModelSlotsLoadsAndTheOthersStillShow)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    // The green armour's box under a name of its own, in slot 0, whose
    // script adds enough map-model slots to move the list while it loads;
    // the yellow armour in slot 1. A map-model entity of slot 0 loads it
    // with the map; a box of slot 0 loads it when it spawns, and again in
    // the frame after a clear, among the boxes planned for drawing.
    struct variant
    {
        int type;
        const char *script;
        int slots;
    };
    const variant variants[] = {
        {ENT_MAPMODEL, "mode 1", 66},
        {ENT_BOX, "mode -2; sleep 500 [clearmodel slotgrower]", 130},
    };
    for(const variant &v : variants)
    {
        SCOPED_TRACE(v.script);
        clientrun client;
        const std::filesystem::path dir = client.home.path / "packages/models/slotgrower";
        std::filesystem::create_directories(dir);
        const std::filesystem::path armour = std::filesystem::path(PROJECT_SOURCE_DIR) / "packages/models/armor/green";
        std::filesystem::copy_file(armour / "tris.md3", dir / "tris.md3");
        std::filesystem::copy_file(armour / "skin.png", dir / "skin.png");
        client.home.write("packages/models/slotgrower/md3.cfg", "md3load tris.md3\nmd3skin \"*\" skin.png\nloop i 64 [mmodel slotgrower]\n");
        resetworld(9);
        // the slot-0 model on the left comes first in the entity order
        additem(v.type, 270, 292, v.type == ENT_BOX ? 270 : 256, 0);
        additem(v.type, 238, 292, v.type == ENT_BOX ? 270 : 256, 1);
        clientresult r;
        const std::string shot = shootmap(client, "mmodel slotgrower\nmmodel armor/yellow\n",
                                          std::string("hudgun 0; ") + v.script + "; sleep 1000 [echo map model slots (nummapmodels)]", &r);
        ASSERT_FALSE(shot.empty());

        EXPECT_TRUE(r.haslog("map model slots " + std::to_string(v.slots))) << r.out;
        const box yellow = maskbox(shot, YELLOWARMOUR);
        EXPECT_GT(yellow.w, 10) << yellow.w << "x" << yellow.h;
    }
}

TEST(WorldModelsFrame, AModelsScriptCannotChangeTheMapUnderTheEntityThatLoadsIt)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    // the model first loads when a new map-model entity is placed for it in edit mode
    for(const char *change : {"map crypt", "newmap 10"})
    {
        SCOPED_TRACE(change);
        clientrun client;
        const std::filesystem::path dir = client.home.path / "packages/models/mapchanger";
        std::filesystem::create_directories(dir);
        const std::filesystem::path armour = std::filesystem::path(PROJECT_SOURCE_DIR) / "packages/models/armor/yellow";
        std::filesystem::copy_file(armour / "tris.md3", dir / "tris.md3");
        std::filesystem::copy_file(armour / "skin.png", dir / "skin.png");
        client.home.write("packages/models/mapchanger/md3.cfg", std::string("md3load tris.md3\nmd3skin \"*\" skin.png\n") + change + "\n");
        resetworld(9);
        clientresult r;
        EXPECT_FALSE(shootmap(client, "mmodel mapchanger\n",
                              "hudgun 0; mode 1; sleep 500 [edittoggle; newent mapmodel 0; edittoggle];"
                              " sleep 1000 [echo on map (mapname) with model (mapmodelname 0)]",
                              &r)
                         .empty());
        EXPECT_TRUE(r.haslog("cannot change the map while a model loads")) << r.out;
        EXPECT_TRUE(r.haslog("on map modeltest with model mapchanger")) << r.out;
        EXPECT_TRUE(r.logwith("read map packages/base/crypt.ogz").empty()) << r.out;
    }
}

TEST(WorldModelsFrame, AWeaponsScriptCannotClearThePlayerModelThatHoldsIt)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    // the carried pistol under the shipped name, whose script clears the
    // player's models; cleared by hand, it loads again while the player
    // that holds it is drawn
    const std::filesystem::path dir = client.home.path / "packages/models/vwep/pistol";
    std::filesystem::create_directories(dir);
    const std::filesystem::path pistol = std::filesystem::path(PROJECT_SOURCE_DIR) / "packages/models/vwep/pistol";
    std::filesystem::copy_file(pistol / "tris.md3", dir / "tris.md3");
    std::filesystem::copy_file(pistol / "skin.png", dir / "skin.png");
    client.home.write("packages/models/vwep/pistol/md3.cfg",
                      "md3load tris.md3\nmd3skin \"*\" skin.png\nclearmodel varodiv\nclearmodel varodiv/blue\nclearmodel varodiv/red\n");
    resetworld(9);
    clientresult r;
    const std::string shot = shootmap(client, "", "thirdperson 1; playermodel 0; hudgun 0; mode 1; sleep 800 [clearmodel vwep/pistol]", &r);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(r.haslog("cleared model vwep/pistol")) << r.out;
    EXPECT_TRUE(r.haslog("cannot clear a model while a model loads")) << r.out;
    EXPECT_FALSE(r.haslog("cleared model varodiv")) << r.out;
    // the player still stands in the middle of the view
    const box body = maskbox(shot, PLAYERGREEN);
    EXPECT_GT(body.w, 3) << body.w << "x" << body.h;
}

TEST(WorldModelsFrame, SeenFromBehindThePlayerShowsItsModelWithItsArmour)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    resetworld(9);
    const std::string shot = shootmap(client, "", "thirdperson 1; playermodel 0; mode 1");
    ASSERT_FALSE(shot.empty());
    // the model's green body stands in the middle of the view, the spawn
    // armour's blue vest hung at its shield tag over the chest
    const box body = maskbox(shot, PLAYERGREEN);
    EXPECT_GT(body.w, 3) << body.w << "x" << body.h;
    const box vest = maskbox(shot, BLUEVEST);
    EXPECT_GT(vest.h, 15) << vest.w << "x" << vest.h;
    EXPECT_GT(vest.y, SHOTH / 2);
    EXPECT_LT(vest.x, SHOTW / 2 + 30);
    EXPECT_GT(vest.y + vest.h, body.y) << "the vest is below the shoulders";
}

// The pixels of the lower right of the view, above the HUD's strip, where a
// shot differs from the same view without the first-person weapon: what of
// the weapon shows.
std::vector<bool> weaponsilhouette(const std::string &shot, const std::string &bare)
{
    const std::string a = magickdecode(shot, "rgb"), b = magickdecode(bare, "rgb");
    std::vector<bool> out;
    if(a.size() != size_t(SHOTW) * SHOTH * 3 || b.size() != a.size())
        return out;
    for(int y = SHOTH * 2 / 5; y < SHOTH * 16 / 18; y++)
        for(int x = SHOTW * 2 / 5; x < SHOTW; x++)
        {
            const size_t i = (size_t(y) * SHOTW + x) * 3;
            int d = 0;
            for(int k = 0; k < 3; k++)
                d += abs(int(uint8_t(a[i + k])) - int(uint8_t(b[i + k])));
            out.push_back(d > 60);
        }
    return out;
}

int countof(const std::vector<bool> &mask)
{
    int n = 0;
    for(bool on : mask)
        n += on;
    return n;
}

// How many pixels one silhouette has that the other has not, of all they cover.
double unshared(const std::vector<bool> &a, const std::vector<bool> &b)
{
    int either = 0, one = 0;
    for(size_t i = 0; i < a.size() && i < b.size(); i++)
    {
        either += a[i] || b[i];
        one += a[i] != b[i];
    }
    return either ? double(one) / either : 0;
}

TEST(WorldModelsFrame, EachWeaponInHandHasAShapeOfItsOwn)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    resetworld(9);
    // the view without a weapon, then each weapon taken in turn
    std::string script = "hudgun 0; mode 1; sleep 1500 [screenshot bare.png; hudgun 1]; ";
    int at = 1500;
    for(int w = 0; w <= 6; w++)
    {
        script += "sleep " + std::to_string(at + 200) + " [setweapon " + std::to_string(w) + " 1]; ";
        script += "sleep " + std::to_string(at + 1200) + " [screenshot gun" + std::to_string(w) + ".png; echo HELD (getweapon)]; ";
        at += 1200;
    }

    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    ASSERT_TRUE(savemapfile("modeltest", true));
    clearentitylist();
    client.home.write("packages/base/modeltest.cfg", "");
    client.frameclock = 50;
    const clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH),
                                       "-xconsize 0; mainmenu 0; glare 0; shadowmap 0; map modeltest; " + script + "; sleep " +
                                           std::to_string(at + 500) + " [quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.logwith("could not load").empty()) << r.out;
    EXPECT_TRUE(r.logwith("invalid frame").empty()) << r.out;
    const std::string bare = client.homefile("bare.png");

    std::vector<std::vector<bool>> seen;
    for(int w = 0; w <= 6; w++)
    {
        SCOPED_TRACE("weapon " + std::to_string(w));
        EXPECT_TRUE(r.haslog("HELD " + std::to_string(w))) << r.out;
        seen.push_back(weaponsilhouette(client.homefile("gun" + std::to_string(w) + ".png"), bare));
        ASSERT_FALSE(seen.back().empty()) << r.out;
        EXPECT_GT(countof(seen.back()), int(seen.back().size() / 50)) << "the weapon hardly shows";
    }
    // every two weapons cover different parts of the view: a sixth of what
    // either covers is the one's alone
    for(int a = 0; a <= 6; a++)
        for(int b = a + 1; b <= 6; b++)
            EXPECT_GT(unshared(seen[a], seen[b]), 1.0 / 6) << "weapons " << a << " and " << b << " look alike";
}

// Where the rifle lies in a view of 800 x 600: the mean position of its
// dark steel and red-brown wood in the lower right, above the HUD's strip
// (the floor's tiles are light and grey-blue).
struct gunplace
{
    int pixels = 0;
    double x = 0, y = 0;
};

gunplace rifleplace(const std::string &shot)
{
    const int w = 800, h = 600;
    const std::string rgb = magickdecode(shot, "rgb");
    gunplace g;
    if(rgb.size() != size_t(w) * h * 3)
        return g;
    for(int y = h / 3; y < h * 16 / 18; y++)
        for(int x = w / 3; x < w; x++)
        {
            const uint8_t *c = reinterpret_cast<const uint8_t *>(rgb.data()) + (size_t(y) * w + x) * 3;
            const int lum = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
            if(lum < 45 || (c[0] > 2 * c[1] && c[0] > 2 * c[2]))
            {
                g.pixels++;
                g.x += x;
                g.y += y;
            }
        }
    if(g.pixels)
    {
        g.x /= g.pixels;
        g.y /= g.pixels;
    }
    return g;
}

// A shot kicks the weapon in hand: the rifle, fired with the mouse button
// as a person fires, is thrown back toward the eye and tips up just after
// the shot. The weapon does not sway, so
// only its animation can move it.
TEST(WorldModelsFrame, TheRifleFiredWithTheMouseKicksBackInHand)
{
    if(!havecommand("xdotool") || !havecommand("convert"))
        GTEST_SKIP() << "xdotool and ImageMagick are needed";
    virtualdisplay display("800x600x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    resetworld(9);
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    ASSERT_TRUE(savemapfile("modeltest", true));
    clearentitylist();
    client.home.write("packages/base/modeltest.cfg", "");
    client.frameclock = 50;
    // instagib: the player holds the rifle with its ammunition; the picture
    // is taken a frame or two after the frame that counts the shot (50 ms
    // each), while the shot's first frames (88 ms each) are drawn
    ASSERT_TRUE(client.start({"-t0", "-w800", "-h600",
                              "-xconsize 0; mainmenu 0; glare 0; shadowmap 0; hudgunsway 0; mode 3; map modeltest; "
                              "sleep 2000 [screenshot rest.png; echo READY (getweapon)]; "
                              "watchshot = [if (> (gettotalshots) 0) [sleep 1 [sleep 1 [screenshot kick.png; echo KICKED (getweapon); sleep 500 [quit]]]] [sleep 1 [watchshot]]]; "
                              "sleep 2000 [watchshot]; sleep 60000 [quit]"}));
    ASSERT_TRUE(client.waitforlog("READY 4", 120)) << client.logsofar();
    ASSERT_TRUE(runsilently("xdotool mousedown 1"));
    const bool kicked = client.waitforlog("KICKED 4", 120);
    runsilently("xdotool mouseup 1");
    const clientresult r = client.finish(60);
    ASSERT_TRUE(kicked) << "the click fired nothing\n" << r.out;
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    const gunplace rest = rifleplace(client.homefile("rest.png")), kick = rifleplace(client.homefile("kick.png"));
    ASSERT_GT(rest.pixels, 2000) << "no rifle in hand";
    // the long barrel tipped up lifts the middle of what shows
    EXPECT_LT(kick.y, rest.y - 4) << rest.x << "," << rest.y << " -> " << kick.x << "," << kick.y;
    EXPECT_GT(kick.pixels, rest.pixels * 51 / 50) << "nearer the eye, the rifle covers more";
}

} // namespace
