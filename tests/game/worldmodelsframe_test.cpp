// The game's own models in the built client: a generated map with items loads every model it asks for, the items and the first-person weapon show in a screenshot read back with ImageMagick, the item kinds side by side differ in shape or colour, each weapon in hand has a shape of its own, and the rifle fired with the mouse kicks back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
std::string shootmap(clientrun &client, const std::string &mapcfg, const std::string &script, clientresult *result = nullptr,
                     int width = SHOTW, int height = SHOTH)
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
    clientresult r = client.run({"-t0", "-w" + std::to_string(width), "-h" + std::to_string(height),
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

// The eleven item kinds stand in a row across a view of 70 degrees, 60 units ahead;
// each one's window of the picture, the pixels that differ from the same
// view without the items (its silhouette and shadow) and their colours.
const int ROWW = 1024, ROWH = 768, ROWFOV = 70, ROWITEMS = ENT_QUADDAMAGE - ENT_SHELLS + 1;
const float ROWSTEP = 7.5f, ROWAHEAD = 60;

struct itemlook
{
    std::vector<bool> mask; // ROWW / ROWITEMS wide, the rows of the view above the HUD
    int pixels = 0;
    double r = 0, g = 0, b = 0; // mean colour of the silhouette, 0..1
    std::vector<uint8_t> rgb;   // the window's pixels
};

const int WINDOWW = ROWW / ROWITEMS, WINDOWY0 = ROWH * 3 / 8, WINDOWY1 = ROWH * 2 / 3;

float rowx(int i)
{
    return 256 + ROWSTEP * (ROWITEMS - 1) / 2 - ROWSTEP * i; // +x is the view's left
}

std::vector<itemlook> itemlooks(const std::string &shot, const std::string &bare)
{
    const std::string a = magickdecode(shot, "rgb"), c = magickdecode(bare, "rgb");
    std::vector<itemlook> out;
    if(a.size() != size_t(ROWW) * ROWH * 3 || c.size() != a.size())
        return out;
    const float halfwidth = ROWAHEAD * tanf(ROWFOV / 2 * 3.14159265f / 180);
    for(int i = 0; i < ROWITEMS; i++)
    {
        itemlook l;
        const int centre = int(ROWW / 2 - (rowx(i) - 256) / halfwidth * ROWW / 2);
        for(int y = WINDOWY0; y < WINDOWY1; y++)
            for(int x = centre - WINDOWW / 2; x < centre - WINDOWW / 2 + WINDOWW; x++)
            {
                const size_t at = (size_t(y) * ROWW + std::min(std::max(x, 0), ROWW - 1)) * 3;
                int d = 0;
                for(int k = 0; k < 3; k++)
                {
                    l.rgb.push_back(uint8_t(a[at + k]));
                    d += abs(int(uint8_t(a[at + k])) - int(uint8_t(c[at + k])));
                }
                const bool on = d > 60 && x >= 0 && x < ROWW;
                l.mask.push_back(on);
                if(on)
                {
                    l.pixels++;
                    l.r += uint8_t(a[at]) / 255.0;
                    l.g += uint8_t(a[at + 1]) / 255.0;
                    l.b += uint8_t(a[at + 2]) / 255.0;
                }
            }
        if(l.pixels)
        {
            l.r /= l.pixels;
            l.g /= l.pixels;
            l.b /= l.pixels;
        }
        out.push_back(l);
    }
    return out;
}

// A colour class of pixels (channels 0..1), whatever the light makes of their brightness.
using colourtest = bool (*)(float r, float g, float b);

// How many of the silhouette's pixels are of the colour.
int pixelsof(const itemlook &l, colourtest colour)
{
    int n = 0;
    for(size_t i = 0; i < l.mask.size(); i++)
        if(l.mask[i] && colour(l.rgb[3 * i] / 255.0f, l.rgb[3 * i + 1] / 255.0f, l.rgb[3 * i + 2] / 255.0f))
            n++;
    return n;
}

TEST(WorldModelsFrame, EveryItemKindHasAShapeAndColoursOfItsOwn)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    // the same view without the items, then with them
    clientrun clients[2];
    std::string shots[2];
    for(int withitems = 0; withitems <= 1; withitems++)
    {
        resetworld(9);
        if(withitems)
            for(int i = 0; i < ROWITEMS; i++)
                additem(ENT_SHELLS + i, rowx(i), 256 + ROWAHEAD, 262);
        shots[withitems] = shootmap(clients[withitems], "", "hudgun 0; fov " + std::to_string(ROWFOV) + "; mode -2", nullptr, ROWW, ROWH);
        ASSERT_FALSE(shots[withitems].empty());
    }
    const std::vector<itemlook> looks = itemlooks(shots[1], shots[0]);
    ASSERT_EQ(int(looks.size()), ROWITEMS);

    // each shows its skin's colours, whatever the light makes of their
    // brightness: the main one and one of its painted or modelled details
    const colourtest grey = [](float r, float g, float b) { return std::min({r, g, b}) > 0.2f && std::max({r, g, b}) - std::min({r, g, b}) < 0.06f; };
    const colourtest red = [](float r, float g, float b) { return r > 0.15f && r > 2.5f * g && r > 2.5f * b; };
    const colourtest orange = [](float r, float g, float b) { return r > 0.15f && r > 1.5f * g && g > 1.8f * b; };
    const colourtest brass = [](float r, float g, float b) { return r > 0.15f && g > 0.7f * r && g < 0.95f * r && b < 0.55f * g; };
    const colourtest steelblue = [](float r, float g, float b) { return b > 0.12f && b > 1.25f * r && b > 1.15f * g; };
    const colourtest green = [](float r, float g, float b) { return g > 0.1f && g > 1.5f * r && g > 1.8f * b; };
    const colourtest redbrown = [](float r, float g, float b) { return r > 0.12f && r > 1.6f * g && r > 2 * b && g > 1.1f * b; };
    const colourtest teal = [](float r, float g, float b) { return g > 0.1f && g > 1.8f * r && b > 1.8f * r && fabsf(g - b) < 0.1f; };
    const colourtest lightblue = [](float r, float g, float b) { return b > 0.25f && b > 1.4f * r && g > 1.2f * r; };
    const colourtest yellow = [](float r, float g, float b) { return r > 0.12f && r > 3 * b && g > 3 * b && fabsf(r - g) < 0.15f; };
    const colourtest purple = [](float r, float g, float b) { return b > 0.12f && b > 1.5f * r && r > 2 * g; };
    struct wanted
    {
        const char *what;
        colourtest main, detail;
    } const wants[ROWITEMS] = {
        {"shells: orange hulls on brass heads", orange, brass},
        {"bullets: a brass belt over a blue-grey can", steelblue, brass},
        {"rockets: green with red noses", green, red},
        {"rifle rounds: long red-brown cases with steel tips", redbrown, grey},
        {"grenades: teal", teal, teal},
        {"pistol clips: steel with brass rounds", grey, brass},
        {"health: a white case with a red cross", grey, red},
        {"health boost: a light-blue canister with white caps", lightblue, grey},
        {"green armour", green, green},
        {"yellow armour", yellow, yellow},
        {"quad: a purple crystal", purple, purple},
    };
    for(int i = 0; i < ROWITEMS; i++)
    {
        SCOPED_TRACE(wants[i].what);
        const itemlook &l = looks[i];
        EXPECT_GT(l.pixels, 600) << "the item hardly shows";
        EXPECT_GT(pixelsof(l, wants[i].main), l.pixels / 5) << l.r << "," << l.g << "," << l.b;
        EXPECT_GT(pixelsof(l, wants[i].detail), 20) << l.r << "," << l.g << "," << l.b;
    }
    // and every two differ at a glance: in their silhouettes (a quarter of
    // what either covers is the one's alone) or the hues of their mean colours
    const auto hue = [](const itemlook &l, int k) {
        const double sum = l.r + l.g + l.b;
        return sum > 0 ? (k == 0 ? l.r : k == 1 ? l.g : l.b) / sum : 0;
    };
    for(int a = 0; a < ROWITEMS; a++)
        for(int b = a + 1; b < ROWITEMS; b++)
        {
            double dc = 0;
            for(int k = 0; k < 3; k++)
                dc += fabs(hue(looks[a], k) - hue(looks[b], k));
            EXPECT_TRUE(unshared(looks[a].mask, looks[b].mask) > 0.25 || dc > 0.2)
                << wants[a].what << " and " << wants[b].what << " look alike: " << unshared(looks[a].mask, looks[b].mask) << ", " << dc;
        }
}

// The models of things thrown about, the rocket, the grenade, the gibs and
// the debris, and the mode views' flags on their bases, stood as map models
// in a row of the same view: each shows in the colours of its skin.
TEST(WorldModelsFrame, TheProjectilesDebrisFlagsAndBasesShowInTheirColours)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    struct shown
    {
        const char *model;
        float x, y, z, yaw;
    };
    // 34 units ahead the small ones, the bases and flags far behind them
    const shown row[] = {
        {"projectiles/rocket", 272, 290, 259, 30},    {"projectiles/grenade", 267, 290, 258, 0}, {"gibs/gib01", 263, 290, 258, 0},
        {"gibs/gib02", 260, 290, 258, 0},             {"gibs/gib03", 257, 290, 258, 0},          {"debris/debris01", 254, 290, 258, 0},
        {"debris/debris02", 251, 290, 258, 0},        {"debris/debris03", 248, 290, 258, 0},     {"barreldebris/debris01", 245, 290, 258, 0},
        {"barreldebris/debris02", 242, 290, 258, 0},  {"barreldebris/debris03", 239, 290, 258, 0},
        {"base/red", 300, 380, 256, 0},               {"flags/red", 300, 380, 260, 0},          {"base/blue", 212, 380, 256, 0},
        {"flags/blue", 212, 380, 260, 0},
    };
    std::string cfg;
    clientrun clients[2];
    std::string shots[2];
    for(int withmodels = 0; withmodels <= 1; withmodels++)
    {
        resetworld(9);
        if(withmodels)
            for(int i = 0; i < int(sizeof(row) / sizeof(row[0])); i++)
            {
                liveentity *e = additem(ENT_MAPMODEL, row[i].x, row[i].y, row[i].z, i);
                e->attr1 = int16_t(row[i].yaw);
                cfg += std::string("mmodel ") + row[i].model + "\n";
            }
        shots[withmodels] = shootmap(clients[withmodels], withmodels ? cfg : "", "hudgun 0; fov 70; mode 1", nullptr, ROWW, ROWH);
        ASSERT_FALSE(shots[withmodels].empty());
    }
    const std::string a = magickdecode(shots[1], "rgb"), bare = magickdecode(shots[0], "rgb");
    ASSERT_EQ(a.size(), size_t(ROWW) * ROWH * 3);
    ASSERT_EQ(bare.size(), a.size());
    // the pixels of the rectangle that the models changed and that are of the colour
    const auto count = [&](int x0, int y0, int x1, int y1, colourtest colour) {
        int n = 0;
        for(int y = std::max(y0, 0); y < std::min(y1, ROWH); y++)
            for(int x = std::max(x0, 0); x < std::min(x1, ROWW); x++)
            {
                const uint8_t *p = reinterpret_cast<const uint8_t *>(a.data()) + (size_t(y) * ROWW + x) * 3;
                const uint8_t *q = reinterpret_cast<const uint8_t *>(bare.data()) + (size_t(y) * ROWW + x) * 3;
                if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 60 && (!colour || colour(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f)))
                    n++;
            }
        return n;
    };
    // where a point of the floor's height lands across the view
    const auto across = [](float x, float y) { return int(ROWW / 2 - (x - 256) / ((y - 256) * tanf(ROWFOV / 2 * 3.14159265f / 180)) * ROWW / 2); };
    const colourtest white = [](float r, float g, float b) { return std::min({r, g, b}) > 0.35f && std::max({r, g, b}) - std::min({r, g, b}) < 0.08f; };
    const colourtest orange = [](float r, float g, float b) { return r > 0.25f && r > 1.5f * g && g > 1.5f * b; };
    const colourtest red = [](float r, float g, float b) { return r > 0.12f && r > 2.5f * g && r > 2.5f * b; };
    const colourtest green = [](float r, float g, float b) { return g > 0.1f && g > 1.5f * r && g > 1.5f * b; };
    const colourtest stone = [](float r, float g, float b) { return r > 0.1f && r >= b && std::max({r, g, b}) - std::min({r, g, b}) < 0.1f; };
    const colourtest wood = [](float r, float g, float b) { return r > 0.1f && r > 1.3f * g && g > 1.2f * b; };
    const colourtest blue = [](float r, float g, float b) { return b > 0.12f && b > 1.5f * r && b > 1.3f * g; };
    struct small
    {
        colourtest colour;
        double share; // of the pixels the model changed
    } const smalls[] = {{white, 0.15}, {green, 0.5}, {red, 0.5}, {red, 0.5}, {red, 0.5}, {stone, 0.5}, {stone, 0.5}, {stone, 0.5},
                        {wood, 0.3}, {wood, 0.3}, {wood, 0.3}};
    const int y0 = ROWH * 7 / 10, y1 = ROWH * 9 / 10;
    for(int i = 0; i < 11; i++)
    {
        SCOPED_TRACE(row[i].model);
        const int x = across(row[i].x, row[i].y);
        const int all = count(x - 32, y0, x + 32, y1, nullptr);
        EXPECT_GT(all, 100) << "it hardly shows";
        EXPECT_GT(count(x - 32, y0, x + 32, y1, smalls[i].colour), all * smalls[i].share);
        if(smalls[i].colour == stone)
        {
            EXPECT_LT(count(x - 32, y0, x + 32, y1, wood), all / 10) << "the stone chips are not wood";
        }
    }
    EXPECT_GT(count(across(272, 290) - 32, y0, across(272, 290) + 32, y1, orange), 30) << "the rocket's exhaust";
    // each flag's cloth flies to its left in its team's colour above its base's plate of the same
    for(const int i : {11, 13})
    {
        SCOPED_TRACE(row[i].model);
        const int x = across(row[i].x, row[i].y);
        const colourtest team = i == 11 ? red : blue, other = i == 11 ? blue : red;
        EXPECT_GT(count(x - 90, ROWH / 3, x, ROWH * 47 / 100, team), 1500);
        EXPECT_EQ(count(x - 90, ROWH / 3, x, ROWH * 47 / 100, other), 0);
        EXPECT_EQ(count(x, ROWH / 3, x + 90, ROWH * 47 / 100, team), 0) << "nothing of it to the pole's right";
        EXPECT_GT(count(x - 70, ROWH * 56 / 100, x + 70, ROWH * 63 / 100, team), 500);
        EXPECT_EQ(count(x - 70, ROWH * 56 / 100, x + 70, ROWH * 63 / 100, other), 0);
    }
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
