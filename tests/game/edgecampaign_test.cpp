// An edge-value campaign against the server program: every message code with counts, indexes, times and texts at and past their limits, in each mode family; the server (in the test build, with its sanitizers) runs on, and the game client joined beside it stays connected and reads nothing illegal.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/liveserver.h"

namespace
{

// ---- the values at and past the limits ---------------------------------------------------

const int32_t edgeints[] = {0, 1, -1, 2, 6, 7, 12, 127, 128, -126, -127, -128, 255, 256, 9999, 10000, 32767, 32768,
                            -32768, -32769, 65535, 65536, 0x1FFFFFFF, INT32_MAX, INT32_MIN};
const int32_t edgetimes[] = {0, 1, -1, 1000, 1 << 30, -(1 << 30), INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
const int32_t edgecounts[] = {-1, 0, 1, 2, 3, 20, 100, 101, 1000, INT32_MAX, INT32_MIN};
const float edgefloats[] = {0.0f, 1.5f, -1.0f, 1e30f, -1e30f, FLT_MAX, INFINITY, -INFINITY, NAN};

std::vector<std::string> edgetexts()
{
    return {"",
            "x",
            std::string(15, 'n'),
            std::string(16, 'n'),
            std::string(259, 't'),
            std::string(260, 't'),
            std::string(4999, 'l'),
            std::string(5000, 'l'),
            std::string(5001, 'l'),
            "line\nbreak\rand\ttab",
            "\f3colour\f",
            "\xff\x80 high",
            "../../up",
            "/root"};
}

// The fields of each code as a client sends them, one letter each: i int,
// n client number, t time, s text, S a selection block, f float, p a whole
// position, m a map variable, b raw bytes after two lengths, l an item
// list, cK a count and that many groups of K ints. Codes without a row get
// a few ints and a text.
struct shape
{
    int code;
    const char *fields;
    int channel;
};

const shape shapes[] = {
    {msg_connect, "sisss", 1},  {msg_position, "p", 0},      {msg_say, "s", 1},           {msg_sound, "i", 1},
    {msg_shoot, "tiiiiiiic7", 1}, {msg_blast, "tiic7", 1},   {msg_suicide, "", 1},        {msg_spawnrequest, "", 1},
    {msg_spawned, "ii", 1},     {msg_weaponselect, "i", 1},  {msg_taunt, "", 1},          {msg_mapvote, "si", 1},
    {msg_itempickup, "i", 1},   {msg_teleported, "nii", 0},  {msg_jumped, "ni", 0},       {msg_ping, "t", 1},
    {msg_clientping, "i", 1},   {msg_endgame, "", 1},        {msg_items, "l", 1},         {msg_edittoggle, "i", 1},
    {msg_editent, "iiiiiiiiii", 1}, {msg_editface, "Sii", 1}, {msg_edittex, "Sii", 1},    {msg_editmat, "Sii", 1},
    {msg_editflip, "S", 1},     {msg_editcopy, "S", 1},      {msg_editpaste, "S", 1},     {msg_editrotate, "Si", 1},
    {msg_editreplace, "Siii", 1}, {msg_editdelcube, "S", 1}, {msg_remip, "", 1},          {msg_newmap, "i", 1},
    {msg_getmap, "", 1},        {msg_copybuffer, "b", 1},    {msg_mapvar, "m", 1},        {msg_mastermode, "i", 1},
    {msg_kick, "ns", 1},        {msg_clearbans, "", 1},      {msg_spectator, "ni", 1},    {msg_setmaster, "nis", 1},
    {msg_setteam, "ns", 1},     {msg_basesetup, "c4", 1},    {msg_ammorefill, "", 1},     {msg_listdemos, "", 1},
    {msg_getdemo, "i", 1},      {msg_recorddemo, "i", 1},    {msg_stopdemo, "", 1},       {msg_cleardemos, "i", 1},
    {msg_flagtaken, "ii", 1},   {msg_flagdropask, "", 1},    {msg_flagsetup, "c4", 1},    {msg_teamsay, "s", 1},
    {msg_auth, "ss", 1},        {msg_authkick, "ssns", 1},   {msg_authanswer, "sis", 1},  {msg_pausegame, "i", 1},
    {msg_gamespeed, "i", 1},    {msg_addbot, "i", 1},        {msg_delbot, "", 1},         {msg_actas, "ni", 1},
    {msg_botlimit, "i", 1},     {msg_botbalance, "i", 1},    {msg_mapcheck, "si", 1},     {msg_checkmaps, "", 1},
    {msg_name, "s", 1},         {msg_model, "i", 1},         {msg_team, "s", 1},          {msg_skullsetup, "c4", 1},
    {msg_skulltaken, "i", 1},   {msg_skullsbanked, "i", 1},  {msg_servcmd, "s", 1},       {msg_demopacket, "", 1},
};

const char *shapeof(int code, int &channel)
{
    channel = 1;
    for(const shape &s : shapes)
        if(s.code == code)
        {
            channel = s.channel;
            return s.fields;
        }
    return "iis";
}

// One message of the code with values drawn from the edges; the campaign's
// generator is seeded, so every run sends the same messages.
struct edgewriter
{
    std::mt19937 &random;
    int selfnumber;
    int othernumber;
    dynarray<uint8_t> d;

    template<class T, size_t N>
    T pick(const T (&values)[N])
    {
        return values[random() % N];
    }

    void text(bool last)
    {
        static const std::vector<std::string> texts = edgetexts();
        const std::string &t = texts[random() % texts.size()];
        // the last text of a message may run to the end of the packet
        if(last && random() % 8 == 0)
        {
            for(char c : t)
                encint(d, int8_t(c));
            return;
        }
        encstring(t.c_str(), d);
    }

    int number()
    {
        switch(random() % 4)
        {
        case 0:
            return selfnumber;
        case 1:
            return othernumber;
        default:
        {
            static const int32_t numbers[] = {-1, 0, 1, 2, 127, 128, 129, 255, 256, INT32_MAX, INT32_MIN};
            return pick(numbers);
        }
        }
    }

    void position()
    {
        positionsource s;
        s.clientnum = random() % 3 ? selfnumber : number();
        s.lifesequence = int(random() % 4);
        for(float &c : s.origin)
            c = float(pick(edgeints)) / float(1 + random() % 64);
        s.eyelevel = 14;
        for(float &c : s.velocity)
            c = random() % 2 ? pick(edgefloats) : float(random() % 400);
        for(float &c : s.fallvelocity)
            c = random() % 2 ? 0.0f : float(random() % 400) - 200.0f;
        s.yaw = pick(edgefloats);
        s.pitch = float(int(random() % 400) - 200);
        s.roll = float(int(random() % 400) - 200);
        s.move = int8_t(int(random() % 3) - 1);
        s.strafe = int8_t(int(random() % 3) - 1);
        s.motionstate = uint8_t(random() % 8);
        dynarray<uint8_t> p;
        packposition(s, p);
        // flags of any kind, those that break the layout among them, and
        // bytes after the message
        if(random() % 3 == 0 && p.count > 3)
            p[3] = uint8_t(p[3] ^ (1 << (random() % 7)));
        dynarrayput(d, p.buf, p.count);
        dynarrayfree(p);
        if(random() % 4 == 0)
            for(int k = int(random() % 4); k >= 0; k--)
                dynarrayadd(d, uint8_t(random()));
    }

    void build(int code, const char *fields)
    {
        encint(d, code);
        for(const char *f = fields; *f; f++)
        {
            const bool last = !f[1];
            switch(*f)
            {
            case 'i':
                encint(d, pick(edgeints));
                break;
            case 't':
                encint(d, pick(edgetimes));
                break;
            case 'n':
                encint(d, number());
                break;
            case 's':
                text(last);
                break;
            case 'f':
                encfloat(d, pick(edgefloats));
                break;
            case 'S':
                for(int i = 0; i < 13; i++)
                    encint(d, pick(edgeints));
                break;
            case 'p':
                position();
                break;
            case 'm':
            {
                static const int32_t kinds[] = {0, 1, 2, 3, -1};
                const int32_t kind = pick(kinds);
                encint(d, kind);
                text(false);
                if(kind == 0)
                    encint(d, pick(edgeints));
                else if(kind == 1)
                    encfloat(d, pick(edgefloats));
                else if(kind == 2)
                    text(true);
                break;
            }
            case 'b':
            {
                const int32_t unpacked = pick(edgecounts), packed = pick(edgecounts);
                encint(d, unpacked);
                encint(d, packed);
                for(int32_t k = 0; k < packed && k < 200; k++)
                    dynarrayadd(d, uint8_t(random()));
                break;
            }
            case 'l':
                for(int k = int(random() % 4); k > 0; k--)
                {
                    encint(d, pick(edgeints));
                    encint(d, pick(edgeints));
                }
                if(random() % 4)
                    encint(d, -1);
                break;
            case 'c':
            {
                const int group = f[1] - '0';
                f++;
                const int32_t count = pick(edgecounts);
                encint(d, count);
                for(int32_t k = 0; k < count && k < 3; k++)
                    for(int i = 0; i < group; i++)
                        encint(d, pick(edgeints));
                break;
            }
            default:
                break;
            }
        }
        // now and then the message ends early
        if(random() % 10 == 0 && d.count > 1)
            d.count = 1 + int(random() % uint32_t(d.count - 1));
    }
};

// The test's side of a connection waits a minute for the server before it
// gives up on it, so a machine too busy to run the server for a few seconds
// does not end the campaign; the server keeps its own patience.
void patientpeer(ENetPeer *peer)
{
    enet_peer_timeout(peer, 0, 60000, 120000);
}

struct campaignpeer
{
    rawpeer peer;
    size_t seen = 0; // packets already looked at for a pong
    int cn = -1;
};

class EdgeCampaign : public liveserverclient
{
protected:
    campaignpeer *edge = nullptr;
    int joins = 0;
    int sent = 0;

    void TearDown() override
    {
        delete edge;
        edge = nullptr;
        liveserverclient::TearDown();
    }

    void servicepeers() override
    {
        if(edge)
            edge->peer.service();
    }

    // The campaign's client, joined (again after a drop) from an address of
    // its own, so that what it does to its address never touches the game
    // client's. False when it cannot join.
    bool ensurejoined(bool master)
    {
        if(edge && !edge->peer.dropped && edge->cn >= 0)
            return true;
        for(int attempt = 0; attempt < 5; attempt++)
        {
            delete edge;
            edge = new campaignpeer;
            if(!edge->peer.start(port, "127.0.0.2"))
                return false;
            patientpeer(edge->peer.peer);
            if(!polluntil([this] { return edge->peer.peer->state == ENET_PEER_STATE_CONNECTED || edge->peer.dropped; }))
                return false;
            if(!edge->peer.dropped)
            {
                edge->peer.join("edge");
                polluntil([this] { return lookupplayer("edge") >= 0 || edge->peer.dropped; });
            }
            if(!edge->peer.dropped && lookupplayer("edge") >= 0)
            {
                edge->cn = lookupplayer("edge");
                joins++;
                if(master)
                    runscript("setmaster 1 edge");
                return true;
            }
            // a master mode it set keeps it out: the admin opens the server
            runscript("mastermode 1");
            for(int i = 0; i < 10; i++)
                service();
        }
        return false;
    }

    // Sends the message, then a ping on the same channel, and serves until an
    // answer to it or to a later ping came back (everything before it was
    // read) or the client was dropped. The answers travel unreliably, so a
    // ping goes again now and then, as a client's do. The bound ends a run
    // that went wrong; it paces nothing.
    bool sendandsettle(const dynarray<uint8_t> &message, int channel)
    {
        edge->peer.send(channel, message);
        const int first = sent + 1;
        for(int round = 0; round < 20000; round++)
        {
            if(round % 200 == 0)
            {
                dynarray<uint8_t> ping;
                encint(ping, msg_ping);
                encint(ping, ++sent);
                // a map upload takes the whole packet: the ping goes on channel 1
                edge->peer.send(channel == 2 ? 1 : channel, ping);
                dynarrayfree(ping);
            }
            service();
            for(; edge->seen < edge->peer.received.size(); edge->seen++)
            {
                std::vector<uint8_t> p = edge->peer.received[edge->seen];
                bytebuffer b = makebufferview(p.data(), int(p.size()));
                if(decint(b) == msg_pong && decint(b) >= first && !b.overread())
                    return true;
            }
            if(edge->peer.dropped)
                return true;
            // wait for the network instead of spinning
            enet_host_service(edge->peer.host, nullptr, 1);
        }
        return false;
    }

    // The game client heard nothing it calls illegal and is still connected.
    void checkgameclient(const char *where)
    {
        for(int i = 0; i < consolelines.count; i++)
            ASSERT_EQ(strstr(consolelines[i].text, "illegal network message"), nullptr) << where << ": " << consolelines[i].text;
        ASSERT_TRUE(clientnet.connected) << where << "\n" << lastconsoleline();
        ASSERT_TRUE(server.running()) << where << "\n" << server.err();
        clearconsole();
    }

    void play(int mode)
    {
        runscript("mastermode 1");
        runscript(("mode " + std::to_string(mode) + "; map campaign").c_str());
        ASSERT_TRUE(polluntil([mode] { return std::string(curmapname()) == "campaign" && gamemode == mode; }))
            << lastconsoleline() << "\n"
            << server.out();
    }
};

} // namespace

TEST_F(EdgeCampaign, EveryMessageCodeAtAndPastItsLimitsInEachModeFamily)
{
    startserver("the campaign's admin secret");
    if(HasFatalFailure())
        return;
    joinserver();
    if(HasFatalFailure())
        return;
    for(size_t i = 0; i < clienthost->peerCount; i++)
        patientpeer(&clienthost->peers[i]);
    runscript("dauth test.example");
    ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << server.out();
    std::vector<int> codes;
    for(int code = 0; code < NUMMESSAGES; code++)
        codes.push_back(code);
    for(int code : {-1, -128, 112, 127, 128, 255, 1000, INT32_MAX, INT32_MIN})
        codes.push_back(code);
    // ffa, coop edit, teamplay, capture, ctf, collect; a master in every other
    const int modes[] = {0, 1, 2, 9, 11, 20};
    const int variants = 10;
    for(int m = 0; m < int(sizeof(modes) / sizeof(modes[0])); m++)
    {
        const int mode = modes[m];
        const bool master = m % 2 == 1;
        play(mode);
        if(HasFatalFailure())
            return;
        delete edge;
        edge = nullptr;
        for(int code : codes)
        {
            int channel = 1;
            const char *fields = shapeof(code, channel);
            std::mt19937 random(uint32_t(mode) * 100003u + uint32_t(code));
            for(int v = 0; v < variants; v++)
            {
                ASSERT_TRUE(ensurejoined(master)) << "mode " << mode << " code " << code << "\n" << server.out();
                edgewriter w{random, edge->cn, player->clientnum, {}};
                w.build(code, fields);
                const int used = code == msg_position ? 0 : (random() % 16 == 0 ? 2 : channel);
                const bool settled = sendandsettle(w.d, used);
                dynarrayfree(w.d);
                ASSERT_TRUE(settled) << "mode " << mode << " code " << code << " variant " << v << "\n"
                                     << server.out() << server.err();
            }
            const std::string where = "mode " + std::to_string(mode) + " code " + std::to_string(code);
            checkgameclient(where.c_str());
            if(HasFatalFailure())
                return;
            // whatever master mode the code left, the next one starts open
            runscript("mastermode 1");
        }
    }
    EXPECT_GT(joins, 1);
    // the campaign's client still plays with the game client at the end
    ASSERT_TRUE(ensurejoined(false));
    dynarray<uint8_t> say;
    encint(say, msg_say);
    encstring("campaign over", say);
    edge->peer.send(1, say);
    dynarrayfree(say);
    EXPECT_TRUE(polluntil([] {
        for(int i = 0; i < consolelines.count; i++)
            if(strstr(consolelines[i].text, ":\f0 campaign over"))
                return true;
        return false;
    })) << lastconsoleline();
    EXPECT_EQ(player->privilege, 3);
    EXPECT_EQ(server.err().find("runtime error"), std::string::npos) << server.err();
    EXPECT_EQ(server.err().find("AddressSanitizer"), std::string::npos) << server.err();
    EXPECT_TRUE(server.running());
}
