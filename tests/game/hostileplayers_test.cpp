// One hostile player against the server program run as a child: what it sends is dropped or costs it its connection, while the game client joined beside it stays connected and reads nothing forged.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/positioncode.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/liveserver.h"

namespace
{

// What the game client received, packet by packet, as its parser saw it.
struct heardpacket
{
    int channel;
    std::vector<uint8_t> bytes;
};
std::vector<heardpacket> heard;

void hear(int channel, packetbuffer &p)
{
    heard.push_back({channel, std::vector<uint8_t>(p.buf, p.buf + p.maxlen)});
}

// Whether a packet the game client received holds these bytes in a row.
bool heardbytes(const std::vector<uint8_t> &run)
{
    for(const heardpacket &p : heard)
        if(std::search(p.bytes.begin(), p.bytes.end(), run.begin(), run.end()) != p.bytes.end())
            return true;
    return false;
}

std::vector<uint8_t> ints(std::initializer_list<int> values)
{
    dynarray<uint8_t> d;
    for(int v : values)
        encint(d, v);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    dynarrayfree(d);
    return bytes;
}

std::vector<uint8_t> text(const std::string &s)
{
    dynarray<uint8_t> d;
    encstring(s.c_str(), d);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    dynarrayfree(d);
    return bytes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

dynarray<uint8_t> asdynarray(const std::vector<uint8_t> &bytes)
{
    dynarray<uint8_t> d;
    dynarrayput(d, bytes.data(), int(bytes.size()));
    return d;
}

// Whether any console line holds the text.
bool consolecontains(const std::string &what)
{
    for(int i = 0; i < consolelines.count; i++)
        if(std::string(consolelines[i].text).find(what) != std::string::npos)
            return true;
    return false;
}

// A player of the test's own: a raw ENet peer that joins by name and sends
// what the test gives it.
struct hostile
{
    rawpeer peer;
    int cn = -1;
    int life = -1;
    int32_t cnonserver = -1;
    uint32_t session = 0;

    void send(int channel, const std::vector<uint8_t> &bytes)
    {
        dynarray<uint8_t> d = asdynarray(bytes);
        peer.send(channel, d);
        dynarrayfree(d);
    }

    // The client number and session the server gave it in msg_serverinfo.
    bool readserverinfo()
    {
        for(const std::vector<uint8_t> &p : peer.received)
        {
            if(p.empty() || p[0] != msg_serverinfo)
                continue;
            std::vector<uint8_t> copy = p;
            bytebuffer b = makebufferview(copy.data(), int(copy.size()));
            decint(b);
            cnonserver = decint(b);
            decint(b);
            session = uint32_t(decint(b));
            return !b.overread();
        }
        return false;
    }

    std::string hashof(const char *password) const
    {
        fixedtext out;
        passwordhash(cnonserver, session, password, out, sizeof(out));
        return out;
    }

    // Joins by name with the password, hashed for this connection (after
    // readserverinfo).
    void joinwithpassword(const char *name, const char *password)
    {
        send(1, ints({msg_connect}) + text(name) + ints({1}) + text(hashof(password)) + text("") + text(""));
    }

    // A text of plain characters is coded one byte each, as it is.
    bool gotservertext(const std::string &want) const { return peer.holds(std::vector<uint8_t>(want.begin(), want.end())); }
};

class HostilePlayers : public liveserverclient
{
protected:
    std::vector<std::unique_ptr<hostile>> others;

    void TearDown() override
    {
        readpacketwatch = nullptr;
        heard.clear();
        others.clear();
        liveserverclient::TearDown();
    }

    void servicepeers() override
    {
        for(std::unique_ptr<hostile> &o : others)
            o->peer.service();
    }

    // The server and the game client joined to it as "me", which keeps
    // every packet it receives.
    void begin(const char *adminsecret = nullptr, const std::string &config = "", const char *password = "")
    {
        startserver(adminsecret, config);
        if(HasFatalFailure())
            return;
        joinserver({}, password);
        if(HasFatalFailure())
            return;
        heard.clear();
        readpacketwatch = hear;
        if(adminsecret)
        {
            runscript("dauth test.example");
            ASSERT_TRUE(polluntil([] { return player->privilege >= 3; })) << server.out();
        }
    }

    // A raw peer connected from the address, not yet joined.
    hostile *arrive(const char *from = nullptr)
    {
        others.push_back(std::make_unique<hostile>());
        hostile *h = others.back().get();
        if(!h->peer.start(port, from))
            return nullptr;
        if(!polluntil([h] { return h->peer.peer->state == ENET_PEER_STATE_CONNECTED || h->peer.dropped; }))
            return nullptr;
        return h->peer.dropped ? nullptr : h;
    }

    // A raw peer that joined by name; the game client knows it by now.
    hostile *enter(const char *name, const char *from = nullptr)
    {
        hostile *h = arrive(from);
        if(!h)
            return nullptr;
        h->peer.join(name);
        if(!polluntil([name] { return lookupplayer(name) >= 0; }))
            return nullptr;
        h->cn = lookupplayer(name);
        return h;
    }

    // A joined peer that answered its spawn state: the server and the game
    // client take its positions from now on.
    hostile *enteralive(const char *name)
    {
        hostile *h = enter(name);
        if(!h)
            return nullptr;
        if(!polluntil([h] { return (h->life = h->peer.lastspawnlife(h->cn)) >= 0; }))
            return nullptr;
        h->send(1, ints({msg_spawned, h->life, 1}));
        if(!polluntil([h] {
               gameplayer *who = playerbynum(h->cn);
               return who && who->lifenumber == h->life;
           }))
            return nullptr;
        return h;
    }

    // The peer's chat heard by the game client: what it sent before was read
    // by the server and what it relayed was read by the client.
    bool heardsay(hostile *h, const std::string &what, const std::string &heardas = "")
    {
        h->send(1, ints({msg_say}) + text(what));
        const std::string line = ":\f0 " + (heardas.empty() ? what : heardas);
        return polluntil([&] { return consolecontains(line); });
    }

    // A position of the peer's body at x; true once the game client placed it
    // there (far enough from the last one to be taken at once).
    // Positions travel unreliably from the server, so the peer sends its
    // position again now and then, as every client does all the time.
    bool movedto(hostile *h, float x)
    {
        int round = 0;
        return polluntil([&] {
            if(round++ % 10 == 0)
                h->send(0, position(h, x));
            gameplayer *who = playerbynum(h->cn);
            return who && fabsf(who->origin[0] - x) < 0.5f;
        });
    }

    static std::vector<uint8_t> position(const hostile *h, float x)
    {
        positionsource s;
        s.clientnum = h->cn;
        s.lifesequence = h->life;
        s.origin[0] = x;
        s.origin[1] = 300;
        s.origin[2] = 64;
        s.eyelevel = 14;
        dynarray<uint8_t> d;
        packposition(s, d);
        std::vector<uint8_t> bytes(d.begin(), d.end());
        dynarrayfree(d);
        return bytes;
    }

    // begin as the admin, whose vote for a map in a mode then puts the game
    // client in it.
    void beginplaying(const char *map, int mode)
    {
        begin("the admin's own secret");
        if(HasFatalFailure())
            return;
        runscript(("mode " + std::to_string(mode) + "; map " + map).c_str());
        ASSERT_TRUE(polluntil([map, mode] { return std::string(curmapname()) == map && gamemode == mode; }))
            << lastconsoleline() << "\n"
            << server.out();
    }

    // The game client is connected, printed no illegal message and every
    // packet of positions it got reads whole in the clients' layout, with no
    // notice of a teleport or jump pad in it (nobody used one).
    void honestclientunharmed()
    {
        EXPECT_TRUE(clientnet.connected);
        EXPECT_FALSE(consolecontains("illegal network message")) << lastconsoleline();
        for(int i = 0; i < consolelines.count; i++)
        {
            const std::string line = consolelines[i].text;
            EXPECT_EQ(line.find_first_of("\r\n\v\t"), std::string::npos) << line;
        }
        for(const heardpacket &p : heard)
        {
            if(p.channel != 0)
                continue;
            std::vector<uint8_t> copy = p.bytes;
            bytebuffer b = makebufferview(copy.data(), int(copy.size()));
            while(b.remaining() > 0)
            {
                const int code = decint(b);
                ASSERT_TRUE(code == msg_position || code == msg_demopacket) << code;
                if(code == msg_demopacket)
                    continue;
                positionupdate u;
                readposition(b, u);
                ASSERT_FALSE(b.overread());
                EXPECT_TRUE(positionflagsvalid(u.flags)) << u.flags;
            }
        }
        EXPECT_TRUE(server.running());
        EXPECT_EQ(server.err().find("runtime error"), std::string::npos) << server.err();
        EXPECT_EQ(server.err().find("AddressSanitizer"), std::string::npos) << server.err();
    }

    int countinlog(const std::string &what)
    {
        const std::string log = server.out();
        int n = 0;
        for(size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            n++;
        return n;
    }

    // Serves the connection for at least the time given, as a client
    // waiting out the server's stated delay.
    void waitfor(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while(std::chrono::steady_clock::now() < until)
        {
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The seconds the last log line about the text says the address waits.
    int statedwait(const std::string &which)
    {
        const std::string log = server.out();
        const std::string mark = "wrong " + which + " password, ";
        const size_t at = log.rfind(mark);
        if(at == std::string::npos)
            return 0;
        const size_t in = log.find("the next is heard in ", at);
        const size_t end = log.find('\n', at);
        if(in == std::string::npos || in > end)
            return 0;
        return atoi(log.c_str() + in + strlen("the next is heard in "));
    }
};

} // namespace

TEST_F(HostilePlayers, PositionsWhoseFlagsBreakTheLayoutNeverReachTheOthers)
{
    begin();
    if(HasFatalFailure())
        return;
    hostile *h = enteralive("attacker");
    ASSERT_NE(h, nullptr) << server.out();
    ASSERT_TRUE(movedto(h, 200));
    // the flags byte follows the code, the number and the state byte
    const size_t flagsat = 3;
    struct
    {
        int fallflags;
        std::vector<uint8_t> tail;
        const char *what;
    } cases[] = {
        // bytes a reader skipping none takes as code -1: every other client was dropped
        {0x20, {0xFF, 0xFF}, "an illegal code"},
        {0x40, {0xFF, 0xFF}, "an illegal code"},
        {0x60, {0xFF, 0xFF, 0xFF}, "an illegal code"},
        // a jump-pad notice naming the game client's own player
        {0x20, ints({msg_jumped, 0, 0}), "a forged jump pad"},
        {0x40, ints({msg_teleported, 0, 0, 1}), "a forged teleport"},
    };
    float x = 200;
    for(const auto &c : cases)
    {
        std::vector<uint8_t> bad = position(h, x + 75);
        ASSERT_EQ(bad[flagsat] & 0x70, 0);
        bad[flagsat] = uint8_t(bad[flagsat] | c.fallflags);
        h->send(0, bad + c.tail);
        // the next good one arrives, so the bad one was read before it
        x += 150;
        ASSERT_TRUE(movedto(h, x)) << c.what << "\n" << server.out();
        honestclientunharmed();
    }
    EXPECT_FALSE(h->peer.dropped);
    EXPECT_GE(countinlog("client (127.0.0.1) attacker: dropped a position whose flags 0x20 break its layout\n"), 1)
        << server.out();
    EXPECT_TRUE(heardsay(h, "still moving"));
}

TEST_F(HostilePlayers, MapVariablesThatClientsWouldReadDifferentlyAreNotRelayed)
{
    beginplaying("hostile", 1);
    if(HasFatalFailure())
        return;
    hostile *h = enter("attacker");
    ASSERT_NE(h, nullptr) << server.out();
    const std::string longest(259, 'n');
    struct
    {
        std::vector<uint8_t> message;
        const char *logged; // what the server's log says it dropped, or null when relayed
    } cases[] = {
        // a name one past what clients read: the rest of it would be their
        // value and then a server text from nowhere
        {ints({msg_mapvar, 0}) + text(longest + "b" + char(msg_servertext) + "forged text") + ints({7}),
         "a map variable with a text of 272 characters"},
        {ints({msg_mapvar, 2}) + text("maptitle") + text(longest + "x"), "a map variable with a text of 260 characters"},
        // a character past a byte: clients keep a char of it, 0x100 ends the
        // name for them, and the rest would be their value and a server text
        {ints({msg_mapvar, 0, 0x100, 7, msg_servertext}) + text("forged text") + ints({7}),
         "a map variable with a character past a byte"},
        // a kind no client reads: the rest of the bundle would be lost
        {ints({msg_mapvar, 9}) + text("maptitle"), "a map variable of kind 9"},
        // a text that runs to the end: the next message would become its rest
        {ints({msg_mapvar, 2}) + text("maptitle") + std::vector<uint8_t>{'a', 'b'},
         "a map variable with an unterminated text"},
        // what clients read whole goes through
        {ints({msg_mapvar, 2}) + text("maptitle") + text(longest), nullptr},
    };
    int k = 0;
    for(const auto &c : cases)
    {
        h->send(1, c.message);
        // the chat after it in its own packet: relayed whole and heard
        ASSERT_TRUE(heardsay(h, "after case " + std::to_string(k))) << k << "\n" << server.out();
        if(c.logged)
        {
            EXPECT_EQ(countinlog(std::string("client (127.0.0.1) attacker: dropped ") + c.logged + "\n"), 1) << k << "\n" << server.out();
        }
        honestclientunharmed();
        k++;
    }
    EXPECT_FALSE(consolecontains("forged text"));
    // only the last one changed the map's title
    const identifier *title = findident("maptitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(*title->stringstore), longest);
    EXPECT_TRUE(consolecontains("set map var \"maptitle\" to \"" + longest.substr(0, 100)));
    EXPECT_FALSE(h->peer.dropped);
}

TEST_F(HostilePlayers, ChatAndKickReasonsStayOnOneLine)
{
    begin();
    if(HasFatalFailure())
        return;
    hostile *h = enter("attacker");
    // elsewhere: a kick bans the victim's whole address
    hostile *victim = enter("victim", "127.0.0.2");
    ASSERT_TRUE(h && victim) << server.out();
    // one line with blanks where the line breaks were
    ASSERT_TRUE(heardsay(h, "hi\nserver: you are banned\r\x0bnow\tgo", "hi server: you are banned  now go")) << lastconsoleline();
    // a master's kick announces its reason to everybody
    h->send(1, ints({msg_setmaster, h->cn, 1}) + text(""));
    ASSERT_TRUE(polluntil([h] { return playerbynum(h->cn) && playerbynum(h->cn)->privilege == 1; })) << server.out();
    h->send(1, ints({msg_kick, victim->cn}) + text("cheating\nserver: attacker claimed admin"));
    ASSERT_TRUE(polluntil([victim] { return victim->peer.dropped; })) << server.out();
    ASSERT_TRUE(polluntil([] { return consolecontains("because: cheating server: attacker claimed admin"); })) << lastconsoleline();
    honestclientunharmed();
}

TEST_F(HostilePlayers, ShotTimesAtTheEndsOfTheirRangeDoNotStopTheServer)
{
    begin();
    if(HasFatalFailure())
        return;
    hostile *h = enteralive("attacker");
    ASSERT_NE(h, nullptr) << server.out();
    const int times[] = {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, -1, 0};
    for(int first : times)
        for(int second : times)
        {
            // the first takes the client's clock offset, the second is timed by it
            std::vector<uint8_t> packet;
            for(int t : {first, second})
                packet = packet + ints({msg_shoot, t, 1, 0, 0, 0, 16, 16, 16, 0});
            for(int t : {first, second})
                packet = packet + ints({msg_blast, t, 3, 1, 0});
            h->send(1, packet);
        }
    ASSERT_TRUE(heardsay(h, "still shooting")) << server.out() << server.err();
    EXPECT_FALSE(h->peer.dropped);
    honestclientunharmed();
}

TEST_F(HostilePlayers, WrongServerPasswordsFromOneAddressEndInABan)
{
    begin(nullptr, "serverpass letmein\n", "letmein");
    if(HasFatalFailure())
        return;
    // each guess on a new connection, waiting as long as the server says
    int guesses = 0;
    while(countinlog("wrong server password") < 5 && guesses < 40)
    {
        hostile *g = arrive("127.0.0.2");
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(polluntil([g] { return g->readserverinfo(); }));
        const int before = countinlog("wrong server password");
        g->joinwithpassword("guesser", ("guess" + std::to_string(guesses)).c_str());
        ASSERT_TRUE(polluntil([g] { return g->peer.dropped; })) << server.out();
        EXPECT_TRUE(g->peer.dropreason == DISC_PASSWORD || g->peer.dropreason == DISC_IPBAN) << g->peer.dropreason;
        guesses++;
        if(countinlog("wrong server password") > before)
            waitfor(statedwait("server") * 1000 + 100);
    }
    ASSERT_EQ(countinlog("client (127.0.0.2) guesser: wrong server password, 5 in a row from this address: banned for 15 minutes\n"), 1)
        << server.out();
    EXPECT_EQ(countinlog("client (127.0.0.2) guesser: wrong server password, 1 in a row from this address: the next is heard in 1 s\n"), 1);

    // banned: the right password does not help that address
    hostile *late = arrive("127.0.0.2");
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(polluntil([late] { return late->readserverinfo(); }));
    late->joinwithpassword("guesser", "letmein");
    ASSERT_TRUE(polluntil([late] { return late->peer.dropped; }));
    EXPECT_EQ(late->peer.dropreason, uint32_t(DISC_IPBAN));
    // another address joins with it
    hostile *friendly = arrive("127.0.0.3");
    ASSERT_NE(friendly, nullptr);
    ASSERT_TRUE(polluntil([friendly] { return friendly->readserverinfo(); }));
    friendly->joinwithpassword("friend", "letmein");
    ASSERT_TRUE(polluntil([] { return lookupplayer("friend") >= 0; })) << server.out();
    EXPECT_FALSE(friendly->peer.dropped);
    honestclientunharmed();
}

TEST_F(HostilePlayers, WrongAdminPasswordsFromOneAddressEndInABan)
{
    begin(nullptr, "adminpass boss\n");
    if(HasFatalFailure())
        return;
    int guesses = 0;
    bool toldtowait = false;
    hostile *g = nullptr;
    while(countinlog("wrong admin password") < 5 && guesses < 40)
    {
        // a new connection for every guess: it does not help
        g = enter("guesser", "127.0.0.2");
        ASSERT_NE(g, nullptr) << server.out();
        ASSERT_TRUE(g->readserverinfo());
        const int before = countinlog("wrong admin password");
        std::vector<uint8_t> claim = ints({msg_setmaster, g->cnonserver, 1}) + text(g->hashof(("guess" + std::to_string(guesses)).c_str()));
        if(guesses == 0)
        {
            // the right one straight after a wrong one is not even looked at
            claim = claim + ints({msg_setmaster, g->cnonserver, 0}) + text("") + ints({msg_setmaster, g->cnonserver, 1}) + text(g->hashof("boss"));
        }
        g->send(1, claim);
        ASSERT_TRUE(polluntil([&] { return countinlog("wrong admin password") > before || g->peer.dropped; })) << server.out();
        if(guesses == 0)
        {
            ASSERT_TRUE(polluntil([g] { return g->gotservertext("password not checked: try again in 1 s"); })) << server.out();
            toldtowait = true;
            EXPECT_NE(playerbynum(g->cn)->privilege, 3);
        }
        guesses++;
        if(countinlog("wrong admin password") >= 5)
            break;
        {
            waitfor(statedwait("admin") * 1000 + 100);
            enet_peer_disconnect(g->peer.peer, 0);
            const int cn = g->cn;
            ASSERT_TRUE(polluntil([cn] { return !playerbynum(cn) || !playerbynum(cn)->name[0]; }));
        }
    }
    EXPECT_TRUE(toldtowait);
    ASSERT_EQ(countinlog("client (127.0.0.2) guesser: wrong admin password, 5 in a row from this address: banned for 15 minutes\n"), 1)
        << server.out();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(polluntil([g] { return g->peer.dropped; }));
    EXPECT_EQ(g->peer.dropreason, uint32_t(DISC_IPBAN));
    // the address cannot come back
    hostile *again = arrive("127.0.0.2");
    ASSERT_NE(again, nullptr);
    again->peer.join("guesser");
    ASSERT_TRUE(polluntil([again] { return again->peer.dropped; }));
    EXPECT_EQ(again->peer.dropreason, uint32_t(DISC_IPBAN));
    // the owner from elsewhere still claims admin with it
    hostile *owner = enter("owner", "127.0.0.3");
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(owner->readserverinfo());
    owner->send(1, ints({msg_setmaster, owner->cnonserver, 1}) + text(owner->hashof("boss")));
    ASSERT_TRUE(polluntil([owner] { return playerbynum(owner->cn) && playerbynum(owner->cn)->privilege == 3; })) << server.out();
    honestclientunharmed();
}

namespace
{

// The three bytes that end the extended info's statistics of the game
// client's own player, read from the server's info port.
std::vector<uint8_t> addressbytesofme(int infoport, const std::function<void()> &frame)
{
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress to = {};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = enet_uint16(infoport);
    dynarray<uint8_t> request;
    encint(request, 0);
    encint(request, 1);
    encint(request, player->clientnum);
    ENetBuffer out = {request.buf, size_t(request.count)};
    enet_socket_send(s, &to, &out, 1);
    std::vector<uint8_t> found;
    for(int round = 0; round < 2000 && found.empty(); round++)
    {
        frame();
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(s, &wait, 5) < 0 || !(wait & ENET_SOCKET_WAIT_RECEIVE))
            continue;
        uint8_t data[5000];
        ENetBuffer in = {data, sizeof(data)};
        ENetAddress from = {};
        const int n = enet_socket_receive(s, &from, &in, 1);
        if(n <= request.count)
            continue;
        bytebuffer b = makebufferview(data + request.count, n - request.count);
        // after the echo: -1, 105, 0, then -11 and the statistics
        if(decint(b) != -1 || decint(b) != 105 || decint(b) != 0 || decint(b) != -11)
            continue;
        found.assign(data + n - 3, data + n);
    }
    dynarrayfree(request);
    enet_socket_destroy(s);
    return found;
}

} // namespace

TEST_F(HostilePlayers, TheExtendedInfoShowsNoAddressesByDefault)
{
    begin();
    if(HasFatalFailure())
        return;
    EXPECT_EQ(addressbytesofme(port + 1, [this] { service(); }), std::vector<uint8_t>({0, 0, 0}));
    honestclientunharmed();
}

TEST_F(HostilePlayers, TheExtendedInfoShowsAddressesWhenTheOwnerSaysSo)
{
    begin(nullptr, "infoaddresses 1\n");
    if(HasFatalFailure())
        return;
    EXPECT_EQ(addressbytesofme(port + 1, [this] { service(); }), std::vector<uint8_t>({127, 0, 0}));
}

TEST_F(HostilePlayers, ClientsBeyondThePeersAreToldTheServerIsFull)
{
    // one player and three more peers for refusals at the join
    begin(nullptr, "maxclients 1\n");
    if(HasFatalFailure())
        return;
    for(int i = 0; i < 3; i++)
        ASSERT_NE(arrive(), nullptr) << i;
    for(int i = 0; i < 3; i++)
    {
        others.push_back(std::make_unique<hostile>());
        hostile *late = others.back().get();
        ASSERT_TRUE(late->peer.start(port));
        ASSERT_TRUE(polluntil([late] { return late->peer.dropped; })) << i;
        EXPECT_EQ(late->peer.dropreason, uint32_t(DISC_MAXCLIENTS)) << i;
    }
    EXPECT_EQ(countinlog("client (127.0.0.1) disconnected because: server FULL\n"), 3) << server.out();
    honestclientunharmed();
}

TEST_F(HostilePlayers, TheGameClientBeyondThePeersIsToldWhy)
{
    startserver(nullptr, "maxclients 1\n");
    if(HasFatalFailure())
        return;
    // four waiting peers take every peer a client may have (one player and
    // three more to be refused at the join)
    for(int i = 0; i < 4; i++)
        ASSERT_NE(arrive(), nullptr) << i;
    joinserver([] { return consolecontains("(server FULL)"); });
    if(HasFatalFailure())
        return;
    EXPECT_FALSE(clientnet.connected);
    EXPECT_TRUE(server.running());
}

TEST_F(HostilePlayers, AnOverSizeMapIsRefusedWithAReason)
{
    beginplaying("hostile", 1);
    if(HasFatalFailure())
        return;
    hostile *h = enter("uploader");
    ASSERT_NE(h, nullptr);
    h->send(2, std::vector<uint8_t>(4194305, 'm'));
    ASSERT_TRUE(polluntil([h] { return h->gotservertext("map not accepted: 4194305 bytes, the largest is 4194304"); }, 6000))
        << server.out();
    EXPECT_EQ(countinlog("client (127.0.0.1) uploader: dropped a map of 4194305 bytes\n"), 1) << server.out();
    EXPECT_FALSE(consolecontains("sent a map to server"));
    // one of the largest size is taken: it begins as a map does (the crypt's
    // file), and what follows is the uploader's affair
    std::ifstream crypt(PROJECT_SOURCE_DIR "/packages/base/crypt.ogz", std::ios::binary);
    std::vector<uint8_t> largest((std::istreambuf_iterator<char>(crypt)), std::istreambuf_iterator<char>());
    ASSERT_GT(largest.size(), 100u);
    largest.resize(4194304, 'm');
    h->send(2, largest);
    ASSERT_TRUE(polluntil([] { return consolecontains("uploader sent a map to server"); }, 6000)) << server.out();
    honestclientunharmed();
}

// A packet that acts for the sender's own bot and then has it removed goes
// on acting for no one: the server reads the rest of it and keeps running.
TEST_F(HostilePlayers, MessagesAfterTheBotActedForIsRemovedReachNoOne)
{
    begin("the admin's own secret");
    if(HasFatalFailure())
        return;
    hostile *h = enter("botrunner");
    ASSERT_NE(h, nullptr) << server.out();
    // the first bot goes to the game client, the second and newest to the
    // hostile player, who has fewer
    runscript("addbot 50; addbot 50; setmaster 1 botrunner");
    int bot = -1;
    ASSERT_TRUE(polluntil([h, &bot] {
        bot = -1;
        for(gameplayer *who : players)
            if(who && who->clientnum > bot && clientisai(who->clientnum))
                bot = who->clientnum;
        const gameplayer *newest = bot >= 0 ? playerbynum(bot) : nullptr;
        return newest && newest->ownerclient == h->cn && clientismaster(h->cn);
    })) << server.out();
    h->send(1, ints({msg_actas, bot, msg_delbot, msg_sound, 7, msg_suicide}));
    ASSERT_TRUE(polluntil([bot] { return !playerbynum(bot); })) << server.out() << server.err();
    ASSERT_TRUE(heardsay(h, "still running")) << server.out() << server.err();
    honestclientunharmed();
}

// Coordinates in sixteenths at the top of the int range, which a shot from a
// client carries as they are, go out in the effect as far as the range goes:
// their float is 2^27, one sixteenth past it, and the conversion back to
// sixteenths must not overflow.
TEST_F(HostilePlayers, ShotsFromTheEndOfTheCoordinateRangeDoNotStopTheServer)
{
    begin();
    if(HasFatalFailure())
        return;
    hostile *h = enteralive("shooter");
    ASSERT_NE(h, nullptr) << server.out();
    // the fist: always loaded, and from and to at one point are in its range
    const int end = INT_MAX;
    h->send(1, ints({msg_shoot, 1, 0, end, end, end, end, end, end, 0}));
    const std::vector<uint8_t> effect = ints({msg_shoteffect, h->cn, 0, 1, end, end, end, end, end, end});
    ASSERT_TRUE(polluntil([this, &effect] { return heardbytes(effect) || !server.running(); }));
    ASSERT_TRUE(heardsay(h, "still shooting")) << server.out() << server.err();
    EXPECT_FALSE(h->peer.dropped);
    honestclientunharmed();
}

// A player that dies before its first position of the life is still where
// the records put a body with no place: far away. The skulls it drops there
// are announced at the far end of the coordinates' range.
TEST_F(HostilePlayers, SkullsDroppedBeforeTheFirstPositionDoNotStopTheServer)
{
    beginplaying("hostile", 20);
    if(HasFatalFailure())
        return;
    hostile *h = enteralive("dropper");
    ASSERT_NE(h, nullptr) << server.out();
    // a player of the server's map says where the two skull bases are
    h->send(1, ints({msg_mapcheck}) + text("hostile") + ints({0, msg_skullsetup, 2, 1, 160, 160, 160, 2, 320, 320, 320}));
    h->send(1, ints({msg_suicide}));
    const auto dropped = [h] { return h->peer.saw({msg_skullsdropped, h->cn, INT_MIN, INT_MIN, INT_MIN}); };
    ASSERT_TRUE(polluntil([this, &dropped] { return dropped() || !server.running(); }));
    ASSERT_TRUE(dropped())
        << server.out() << server.err();
    ASSERT_TRUE(heardsay(h, "dropped")) << server.out() << server.err();
    honestclientunharmed();
}

// The rays of a shot's hits are counted against the gun's across the list;
// a hit claiming nearly every ray of the int range, then one more, must not
// wrap the count round to let the rest of the list deal damage.
TEST_F(HostilePlayers, HitsClaimingMoreRaysThanTheIntRangeHoldsDealNoDamage)
{
    begin();
    if(HasFatalFailure())
        return;
    hostile *h = enteralive("shooter");
    ASSERT_NE(h, nullptr) << server.out();
    // the fist has one ray; both hits are on the shooter itself
    h->send(1, ints({msg_shoot, 1, 0, 0, 0, 0, 0, 0, 16, 2, h->cn, h->life, 0, INT_MAX, 0, 0, 100, h->cn, h->life, 0, 1, 0, 0, 100}));
    // the effect goes out before any damage of the shot
    const std::vector<uint8_t> effect = ints({msg_shoteffect, h->cn, 0, 1});
    ASSERT_TRUE(polluntil([this, &effect] { return heardbytes(effect) || !server.running(); })) << server.out() << server.err();
    ASSERT_TRUE(heardsay(h, "unhurt")) << server.out() << server.err();
    const std::vector<uint8_t> damage = ints({msg_damage, h->cn, h->cn});
    EXPECT_FALSE(heardbytes(damage));
    EXPECT_FALSE(h->peer.dropped);
    honestclientunharmed();
}
