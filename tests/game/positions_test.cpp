// Position messages: their bytes, reading them back, which updates the client drops, and smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/worldgen.h"

namespace
{

std::vector<uint8_t> packed(const positionsource &s)
{
    dynarray<uint8_t> d;
    packposition(s, d);
    std::vector<uint8_t> bytes(d.buf, d.buf + d.count);
    dynarrayfree(d);
    return bytes;
}

positionupdate readback(std::vector<uint8_t> bytes)
{
    bytebuffer b = {bytes.data(), 0, int32_t(bytes.size())};
    positionupdate u;
    EXPECT_EQ(decint(b), msg_position);
    readposition(b, u);
    EXPECT_FALSE(b.overread());
    EXPECT_EQ(b.remaining(), 0);
    return u;
}

// A source at rest at the origin with eye level 0, so the feet are at z.
positionsource atrest()
{
    positionsource s;
    s.clientnum = 3;
    return s;
}

} // namespace

TEST(positioncode, coordinatesusetwobytesandathirdwhenoutside16bits)
{
    struct
    {
        float x;
        int flag;
        std::vector<uint8_t> bytes;
        float back;
    } cases[] = {{-1.0f, POSFLAG_XHIGH, {0xF0, 0xFF, 0xFF}, -1.0f},
                 {0.03f, 0, {0x00, 0x00}, 0.0f},
                 {4096.0f, POSFLAG_XHIGH, {0x00, 0x00, 0x01}, 4096.0f},
                 {4095.9375f, 0, {0xFF, 0xFF}, 4095.9375f}};
    for(const auto &c : cases)
    {
        positionsource s = atrest();
        s.origin[0] = c.x;
        std::vector<uint8_t> b = packed(s);
        // code, client number, state byte, flags, then x
        ASSERT_GE(b.size(), 4 + c.bytes.size());
        EXPECT_EQ(b[0], msg_position);
        EXPECT_EQ(b[1], 3);
        EXPECT_EQ(b[3], c.flag) << c.x;
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.begin() + 4 + c.bytes.size()), c.bytes) << c.x;
        EXPECT_FLOAT_EQ(readback(b).feet16[0] / 16.0f, c.back);
    }
}

// What a shot's decoded ints and the records' far-away place come back as.
TEST(positioncode, wiresixteenthssaturateattheendsoftheintrange)
{
    struct
    {
        float coordinate;
        int32_t sixteenths;
    } cases[] = {{0.0f, 0},
                 {1.5f, 24},
                 {-1.5f, -24},
                 {0.03f, 0},
                 {134217720.0f, 2147483520},
                 // INT32_MAX / 16 as a float is 2^27, whose sixteenths are 2^31
                 {float(INT32_MAX) / 16, INT32_MAX},
                 {float(INT32_MIN) / 16, INT32_MIN},
                 {-1e10f, INT32_MIN},
                 {1e10f, INT32_MAX},
                 {INFINITY, INT32_MAX},
                 {-INFINITY, INT32_MIN},
                 {NAN, 0}};
    for(const auto &c : cases)
        EXPECT_EQ(wiresixteenths(c.coordinate), c.sixteenths) << c.coordinate;
}

TEST(positioncode, speedsandfallingfollowtheirflags)
{
    positionsource s = atrest();
    s.velocity[1] = 300;
    std::vector<uint8_t> b = packed(s);
    EXPECT_EQ(b[3], POSFLAG_SPEEDHIGH);
    // after x, y, z (2 bytes each), direction (2) and roll (1)
    EXPECT_EQ(b[4 + 6 + 3], 0x2C);
    EXPECT_EQ(b[4 + 6 + 4], 0x01);
    positionupdate u = readback(b);
    EXPECT_NEAR(u.velocity[1], 300, 0.01f);
    EXPECT_NEAR(u.velocity[0], 0, 0.01f);

    s.velocity[1] = 70000;
    b = packed(s);
    EXPECT_EQ(b[4 + 6 + 3], 0xFF);
    EXPECT_EQ(b[4 + 6 + 4], 0xFF);

    positionsource fall = atrest();
    fall.fallvelocity[2] = -50;
    b = packed(fall);
    EXPECT_EQ(b[3], POSFLAG_FALLING);
    u = readback(b);
    EXPECT_FLOAT_EQ(u.fallvelocity[0], 0);
    EXPECT_FLOAT_EQ(u.fallvelocity[1], 0);
    EXPECT_FLOAT_EQ(u.fallvelocity[2], -50);

    fall.fallvelocity[0] = 400;
    b = packed(fall);
    EXPECT_EQ(b[3], POSFLAG_FALLING | POSFLAG_FALLHIGH | POSFLAG_FALLDIR);
    u = readback(b);
    EXPECT_NEAR(u.fallvelocity[0], 403 * 400 / sqrtf(400 * 400 + 50 * 50), 3);
}

TEST(positioncode, anglesandstatebitsreadback)
{
    positionsource s = atrest();
    s.yaw = -90;
    s.pitch = 95;
    s.roll = -120;
    s.move = -1;
    s.strafe = -1;
    s.lifesequence = 3;
    s.motionstate = 5;
    std::vector<uint8_t> b = packed(s);
    EXPECT_EQ(b[2], 0xC0 | 0x30 | 0x08 | 5);
    positionupdate u = readback(b);
    EXPECT_FLOAT_EQ(u.yaw, 270);
    EXPECT_FLOAT_EQ(u.pitch, 90);
    EXPECT_FLOAT_EQ(u.roll, -90);
    EXPECT_EQ(u.move(), -1);
    EXPECT_EQ(u.strafe(), -1);
    EXPECT_EQ(u.lifeparity(), 1);
    EXPECT_EQ(u.motionstate(), 5);
    EXPECT_EQ(directioncode(359.9f, 90), 359 + 180 * 360);
    float yaw = 0;
    float pitch = 0;
    decodedirection(65535, yaw, pitch);
    EXPECT_FLOAT_EQ(pitch, 90);
    // values far outside any world neither overflow nor read as garbage
    s.origin[0] = 1e30f;
    s.origin[1] = NAN;
    s.velocity[0] = INFINITY;
    b = packed(s);
    u = readback(b);
    EXPECT_EQ(u.feet16[1], 0);
}

class remoteplayers : public testing::Test
{
protected:
    gameplayer other;
    dynent &body = other;
    void SetUp() override
    {
        copytext(other.name, "other");
        other.clientnum = 5;
        other.lifenumber = 2;
        body.eyelevel = 14;
        clientslots.count = 0;
        while(clientslots.count <= 5)
            dynarrayadd(clientslots, (gameplayer *)nullptr);
        clientslots[5] = &other;
        // keep the local player away from the remote one
        localplayer->origin[0] = -1000;
        gamemillis = 5000;
        realmillis = 5000;
        smoothmove = 75;
        smoothdist = 32;
        clearconsole();
    }
    void TearDown() override
    {
        clientslots.count = 0;
        gamemillis = 0;
        realmillis = 0;
    }
    void feed(const positionsource &s)
    {
        std::vector<uint8_t> b = packed(s);
        bytebuffer view = {b.data(), 0, int32_t(b.size())};
        readpositions(view);
    }
    positionsource at(float x, int life = 2)
    {
        positionsource s;
        s.clientnum = 5;
        s.lifesequence = life;
        s.origin[0] = x;
        s.origin[1] = 100;
        s.origin[2] = 50 + 14;
        s.eyelevel = 14;
        return s;
    }
};

TEST_F(remoteplayers, stalelivesanddeadplayersaredropped)
{
    feed(at(200, 3));
    EXPECT_FLOAT_EQ(body.origin[0], 0);
    body.lifestate = lifedead;
    feed(at(200));
    EXPECT_FLOAT_EQ(body.origin[0], 0);
    body.lifestate = lifespawning;
    smoothmove = 0;
    feed(at(200));
    EXPECT_FLOAT_EQ(body.origin[0], 200);
    EXPECT_FLOAT_EQ(body.origin[2], 64);
    EXPECT_EQ(body.lifestate, lifealive);
    EXPECT_EQ(other.lastpositiontime, 5000);
}

TEST_F(remoteplayers, shortjumpsaresmoothedlongonesshownatonce)
{
    smoothmove = 0;
    feed(at(200));
    smoothmove = 75;
    feed(at(220));
    EXPECT_FLOAT_EQ(body.origin[0], 200) << "a 20-unit jump glides";
    EXPECT_FLOAT_EQ(other.targetpos[0], 220);
    EXPECT_FLOAT_EQ(other.smoothoffset[0], -20);
    EXPECT_EQ(other.blendstart, 5000);
    // the glide itself runs in the game's frame (gameupdate_test)
    feed(at(240));
    EXPECT_FLOAT_EQ(body.origin[0], 240) << "a 40-unit jump from where it is shown appears at once";
    EXPECT_EQ(other.blendstart, 0);
}

TEST_F(remoteplayers, anothercodeonchannelzeroisillegal)
{
    std::vector<uint8_t> b = {uint8_t(msg_say), 'h', 'i', 0};
    bytebuffer view = {b.data(), 0, int32_t(b.size())};
    readpositions(view);
    EXPECT_TRUE(consolehas("\f3illegal network message (type)"));
    // a cut position message places nobody
    std::vector<uint8_t> cut = packed(at(300));
    cut.resize(cut.size() - 3);
    bytebuffer cutview = {cut.data(), 0, int32_t(cut.size())};
    readpositions(cutview);
    EXPECT_FLOAT_EQ(body.origin[0], 0);
}

// Another client's player comes to rest on a floor or a slope and sends its
// position; the body shown here takes the floor it stands on from the state
// received, not the one it last had here, so it is predicted standing on
// the right surface until the next update.
TEST_F(remoteplayers, apositiontakesthefloorofitsstate)
{
    // the floor at z 512, and a ramp rising 16 in 16 along +x at x 192..208
    resetworld(10);
    for(int y = 64; y < 144; y += 16)
    {
        int32_t o[3], got = 0;
        cube *c = findcube(192, y, 512, 16, o, &got);
        solidcube(c);
        c->edges[8] = c->edges[10] = 0;
        c->edges[9] = c->edges[11] = 8 << 4;
    }
    classifyleaves(worldleaves());
    resetclipcache();
    smoothmove = 0;
    struct floorcase
    {
        const char *where;
        float x, z;
        float normalz;
    };
    const floorcase cases[] = {{"on the ramp", 200, 540, 0.7071f}, {"on the floor", 150, 540, 1}};
    for(const floorcase &c : cases)
    {
        // the sender's own body falls and comes to rest there
        gameplayer sender;
        sender.clientnum = 5;
        sender.lifenumber = 2;
        dynent &d = sender;
        d.origin[0] = d.stepposition[0] = c.x;
        d.origin[1] = d.stepposition[1] = 100;
        d.origin[2] = d.stepposition[2] = c.z;
        simulatedmillis = gamemillis;
        for(int i = 0; i < 200 && d.motionstate < motionslope; i++)
        {
            gamemillis += 16;
            planphysicssteps();
            movebody(&sender, 10, true);
        }
        ASSERT_GE(d.motionstate, motionslope) << c.where;
        ASSERT_NEAR(d.floornormal[2], c.normalz, 0.01f) << c.where;
        // the body here last stood somewhere else, on ground sloping the other way
        body.motionstate = motionfloor;
        body.airtime = 0;
        body.floornormal[0] = 0.6f;
        body.floornormal[1] = 0;
        body.floornormal[2] = 0.8f;
        dynarray<uint8_t> bytes;
        positionsource source;
        bodyposition(sender, source);
        packposition(source, bytes);
        bytebuffer view = {bytes.buf, 0, bytes.count};
        readpositions(view);
        dynarrayfree(bytes);
        EXPECT_EQ(body.motionstate, d.motionstate) << c.where;
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(body.floornormal[k], d.floornormal[k], 0.01f) << c.where << " axis " << k;
    }
    resetworld(10);
}
