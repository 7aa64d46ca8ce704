// Malformed and random packets from real clients: every code alone, floods and mutations; only the sender is dropped and the others play on.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game/rules/clientpacket.h"
#include "game/rules/gametables.h"
#include "game/rules/playeractions.h"
#include "game/rules/positioncode.h"
#include "game/rules/serverupdate.h"
#include "tests/support/gamewire.h"

namespace
{

struct badfixture : gameserverfixture
{
    testclient *bystander = nullptr;

    void SetUp() override
    {
        gameserverfixture::SetUp();
        if(IsSkipped())
            return;
        bystander = join("bystander");
        ASSERT_NE(bystander, nullptr);
    }

    // Feeds the bytes as client n's packet; whether it is still there.
    bool feed(int n, const std::vector<uint8_t> &bytes, int channel = 1)
    {
        clientrecord *before = clientgamedata(n);
        ENetPacket *packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        handleclientpacket(packet, n, channel);
        if(!packet->referenceCount)
            enet_packet_destroy(packet);
        return before && clientgamedata(n) == before;
    }

    // The bystander still plays: its chat is relayed.
    void bystanderplays()
    {
        clientrecord *r = recordof(bystander);
        ASSERT_NE(r, nullptr);
        r->messagebuffer.count = 0;
        r->overflowcount = 0;
        EXPECT_TRUE(feed(r->number, wire().i(msg_clientping).i(3).bytes));
        EXPECT_GT(r->messagebuffer.count, 0);
        r->messagebuffer.count = 0;
    }
};

} // namespace

TEST_F(badfixture, everycodealonewithzerosafterit)
{
    int dropped = 0;
    for(int code = 0; code < NUMMESSAGES; code++)
    {
        testclient *c = join("sender");
        ASSERT_NE(c, nullptr);
        clientrecord *r = recordof(c);
        r->state.lifestate = code % 2 ? CS_ALIVE : CS_SPECTATOR;
        std::vector<uint8_t> bytes = wire().i(code).bytes;
        bytes.resize(bytes.size() + 64, 0);
        const int n = r->number;
        const bool stayed = feed(n, bytes);
        if(clientmaynotsend(code) || iseditmessage(code))
        {
            EXPECT_FALSE(stayed) << code;
        }
        if(!stayed)
        {
            dropped++;
            ASSERT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
            EXPECT_TRUE(c->disconnectdata == DISC_MSGERR || c->disconnectdata == DISC_EOP) << code << " " << c->disconnectdata;
        }
        else
            dropremoteclient(n, DISC_NONE);
        deleteactions(recordof(bystander));
        bystanderplays();
    }
    EXPECT_GE(dropped, NUMREFUSEDMESSAGES);
    // counts and lengths of -1, 0 and huge
    for(int count : {-1, 0, 0x7FFFFFFF, int(0x80000000)})
    {
        testclient *c = join("counter");
        ASSERT_NE(c, nullptr);
        clientrecord *r = recordof(c);
        r->state.lifestate = CS_ALIVE;
        wire w;
        w.i(msg_shoot).i(1).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(count);
        w.i(msg_blast).i(1).i(3).i(1).i(count);
        w.i(msg_items).i(count).i(count);
        w.i(msg_actas).i(count).i(msg_sound).i(1);
        const int n = r->number;
        feed(n, w.bytes);
        dropremoteclient(n, DISC_NONE);
        bystanderplays();
    }
}

TEST_F(badfixture, outofrangenumbersinpositionsactasandhits)
{
    testclient *c = join("sender");
    ASSERT_NE(c, nullptr);
    clientrecord *r = recordof(c);
    r->state.lifestate = CS_ALIVE;
    for(int number : {-1, 127, 128, 255, 100000, 0x7FFFFFFF})
    {
        positionsource s;
        s.clientnum = number;
        dynarray<uint8_t> d;
        packposition(s, d);
        std::vector<uint8_t> bytes(d.begin(), d.end());
        dynarrayfree(d);
        EXPECT_TRUE(feed(r->number, bytes, 0)) << number;
        EXPECT_TRUE(feed(r->number, wire().i(msg_actas).i(number).i(msg_sound).i(1).bytes)) << number;
        wire shot;
        shot.i(msg_shoot).i(1).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(1).i(number).i(0).i(0).i(1).i(0).i(0).i(0);
        EXPECT_TRUE(feed(r->number, shot.bytes)) << number;
        flushactions(r, 1 << 30);
        EXPECT_TRUE(feed(r->number, wire().i(msg_teleported).i(number).i(0).i(0).i(msg_jumped).i(number).i(0).bytes));
    }
    for(int gun : {-1, 7, 12, 1000})
    {
        wire shot;
        shot.i(msg_shoot).i(1).i(gun).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(msg_weaponselect).i(gun);
        EXPECT_TRUE(feed(r->number, shot.bytes)) << gun;
        flushactions(r, 1 << 30);
        EXPECT_GE(r->state.gun, 0);
        EXPECT_LE(r->state.gun, 6);
    }
    bystanderplays();
}

TEST_F(badfixture, randomandmutatedpacketsdroponlytheirsender)
{
    std::mt19937 random(20240601);
    const std::vector<std::vector<uint8_t>> seeds = {
        wire().i(msg_say).s("hello").bytes,
        wire().i(msg_shoot).i(100).i(1).i(0).i(0).i(0).i(16).i(16).i(16).i(2).i(0).i(0).i(16).i(3).i(0).i(0).i(100).i(1).i(0).i(0).i(16).i(3).i(0).i(100).i(0).bytes,
        wire().i(msg_blast).i(100).i(3).i(5).i(1).i(0).i(0).i(16).i(1).i(0).i(0).i(0).bytes,
        wire().i(msg_team).s("evil").i(msg_name).s("x").i(msg_spawned).i(0).i(1).bytes,
        wire().i(msg_items).i(0).i(8).i(1).i(9).i(-1).bytes,
        wire().i(msg_actas).i(128).i(msg_sound).i(3).i(msg_teamsay).s("t").bytes,
    };
    int senders = 0;
    testclient *c = nullptr;
    for(int round = 0; round < 3000; round++)
    {
        if(!c)
        {
            c = join("fuzzer");
            ASSERT_NE(c, nullptr);
            senders++;
            recordof(c)->state.lifestate = CS_ALIVE;
        }
        std::vector<uint8_t> bytes;
        if(random() % 4 == 0)
        {
            bytes.resize(random() % 64);
            for(uint8_t &b : bytes)
                b = uint8_t(random());
        }
        else
        {
            bytes = seeds[random() % seeds.size()];
            for(int k = int(random() % 4); k >= 0; k--)
            {
                const size_t at = random() % (bytes.size() + 1);
                switch(random() % 3)
                {
                case 0:
                    if(at < bytes.size())
                        bytes[at] = uint8_t(random());
                    break;
                case 1:
                    bytes.insert(bytes.begin() + long(at), uint8_t(random()));
                    break;
                default:
                    bytes.resize(at);
                    break;
                }
            }
        }
        const int n = server.slotof(c);
        if(!feed(n, bytes, int(random() % 3)))
            c = nullptr;
        else if(round % 50 == 0)
        {
            flushactions(recordof(c), 1 << 30);
            flushgamepackets(true);
        }
        recordof(bystander)->overflowcount = 0;
    }
    flushgamepackets(true);
    server.settle();
    EXPECT_GT(senders, 1);
    EXPECT_FALSE(bystander->disconnected);
    bystanderplays();
}
