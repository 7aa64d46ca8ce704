// Teleport and jump-pad notices over the network: the client's raw channel-0 packets through the game server's host reach another libenet client.
#include <functional>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/items.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/serverupdate.h"
#include "tests/support/clientserver.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamewire.h"
#include "tests/support/placedentity.h"

namespace
{

// Our own reading of wire-coded ints: one signed byte, or 0x80 and a
// little-endian int16, or 0x81 and an int32. False when the bytes run out.
bool decodewireints(const std::vector<uint8_t> &bytes, std::vector<int> &out)
{
    size_t i = 0;
    while(i < bytes.size())
    {
        const uint8_t b = bytes[i++];
        if(b == 0x80)
        {
            if(i + 2 > bytes.size())
                return false;
            out.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
            i += 2;
        }
        else if(b == 0x81)
        {
            if(i + 4 > bytes.size())
                return false;
            out.push_back(int32_t(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                                  uint32_t(bytes[i + 3]) << 24));
            i += 4;
        }
        else
            out.push_back(int8_t(b));
    }
    return true;
}

class EntityNotices : public clientserverfixture
{
protected:
    void TearDown() override
    {
        dropconnection(false, true);
        cancelconnect();
        clearentitylist();
        clientserverfixture::TearDown();
        player->clientnum = -1;
        setplayerstate(player, lifealive);
    }
    // The ints of every channel-0 packet bob got that starts with the code.
    static std::vector<std::vector<int>> notices(const testclient *bob, int code)
    {
        std::vector<std::vector<int>> out;
        for(const receivedpacket &p : bob->withcode(code, 0))
        {
            std::vector<int> ints;
            if(decodewireints(p.bytes, ints))
                out.push_back(ints);
        }
        return out;
    }
};

} // namespace

TEST_F(EntityNotices, TeleportAndJumpPadNoticesCarryTheBodysNumberAndIndexes)
{
    setupgameclient();
    connecttoserver("127.0.0.1", server.address.port, "");
    ASSERT_TRUE(frameuntil([] { return clientnet.connected && player->clientnum >= 0 && playerstate(player) == lifealive; }))
        << lastconsoleline();
    // the server has the client alive (looked up each time: a server that
    // dropped the client freed its record)
    ASSERT_TRUE(frameuntil([] {
        for(clientrecord *r : clientlist)
            if(r->number == player->clientnum)
                return r->state.lifestate == CS_ALIVE;
        return false;
    }));
    testclient *bob = join("bob");
    ASSERT_NE(bob, nullptr);
    // the map's entities as this client knows them; indexes above 127 take
    // the longer wire forms
    for(int i = 0; i < 200; i++)
        placegameentity(ENT_LIGHT, 0, 0, 0);
    const int tp = placegameentity(ENT_TELEPORT, 100, 100, 100, 3);
    const int td = placegameentity(ENT_TELEDEST, 400, 400, 300, 0, 3);
    const int pad = placegameentity(ENT_JUMPPAD, 50, 50, 100, 30);
    attemptpickup(tp, player);
    gamemillis += 1000;
    attemptpickup(pad, player);
    const int me = player->clientnum;
    ASSERT_TRUE(frameuntil([&] { return !notices(bob, msg_teleported).empty() && !notices(bob, msg_jumped).empty(); }));
    EXPECT_EQ(notices(bob, msg_teleported)[0], (std::vector<int>{msg_teleported, me, tp, td}));
    EXPECT_EQ(notices(bob, msg_jumped)[0], (std::vector<int>{msg_jumped, me, pad}));
}
