// The server host: peers and ports, the host's options, the frame's events and status line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include <enet/enet.h>

#include "engine/hosting/clientslots.h"
#include "engine/hosting/masterlink.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientrecord.h"
#include "game/rules/serversettings.h"
#include "tests/support/consolecapture.h"
#include "tests/support/fakemaster.h"
#include "tests/support/freeports.h"
#include "tests/support/templog.h"

namespace
{

// Drives a real ENet server host over loopback and checks what its globals, console lines and log
// say afterwards. The fixture gives each test a known set of variables, opens the host on a free
// port pair and connects plain ENet hosts as clients. Nothing runs in the background: a handshake
// or disconnect advances only while server frames and client servicing alternate in one loop. The
// tests share process-wide state such as the variables, the host pointer and the millisecond
// clock, so they set it before use, and those that move the clock put it back to 0.
int socketport(int handle)
{
    ENetAddress a = {};
    if(handle < 0 || enet_socket_get_address(ENetSocket(handle), &a) < 0)
        return -1;
    return a.port;
}

class serverhostfixture : public testing::Test
{
protected:
    // Loopback keeps the traffic on this machine, and the empty master name leaves no master
    // server configured unless a test sets one. The console is cleared last so that line counts
    // start from the test's own output.
    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        setsvarbyname("serverip", "127.0.0.1", true);
        setsvarbyname("mastername", "", true);
        setivarbyname("maxclients", 8, true, true);
        clearconsole();
    }
    // Remote clients are dropped while the host still exists, and ENet is shut down only after
    // every host has been destroyed.
    void TearDown() override
    {
        dropremoteclients(DISC_NONE);
        closeserverhost();
        for(ENetHost *h : clients)
            enet_host_destroy(h);
        enet_deinitialize();
    }

    // Opens the host on a free port pair; false when none could be had.
    bool openhost(bool dedicated = false)
    {
        // A pair is needed because the info socket binds the port after the game port.
        const int port = freeportpair();
        if(port < 0)
            return false;
        setivarbyname("serverport", port, true, true);
        return createserverhost(dedicated);
    }

    // Only starts the connection: the handshake completes once both ends are serviced, so callers
    // follow up with frames. The local port stays 0, which lets the system choose one, and several
    // clients can coexist. The fixture owns the returned host and destroys it in TearDown.
    ENetHost *connectclient()
    {
        ENetAddress own = {};
        enet_address_set_host(&own, "127.0.0.1");
        ENetHost *h = enet_host_create(&own, 1, 3, 0, 0);
        ENetAddress to = {};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = enet_uint16(serverport);
        enet_host_connect(h, &to, 3, 0);
        clients.push_back(h);
        return h;
    }

    // Runs server frames and the clients' events until done holds.
    bool frameuntil(const std::function<bool()> &done)
    {
        // The bound turns a condition that never comes true into a failed assertion instead of a
        // hang.
        for(int round = 0; round < 5000; round++)
        {
            if(done())
                return true;
            serverframe(false, 1);
            ENetEvent event;
            for(ENetHost *h : clients)
                while(enet_host_service(h, &event, 0) > 0)
                    if(event.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(event.packet);
        }
        // Asked once more because the last round may have fulfilled the condition.
        return done();
    }

    std::vector<ENetHost *> clients;
};

} // namespace

TEST_F(serverhostfixture, peersfollowmaxclientsuptothelimit)
{
    // Three peers come on top of maxclients until the limit cuts in: 8 gives 11, while 126 would
    // give 129 and is held at 128.
    struct
    {
        int maxclients;
        bool dedicated;
        int peers;
    } cases[] = {{8, false, 11}, {8, true, 11}, {128, true, 128}, {126, true, 128},
                 // a listen server's own player needs a number below 128
                 {128, false, 127}};
    for(const auto &c : cases)
    {
        setivarbyname("maxclients", c.maxclients, true, true);
        ASSERT_TRUE(openhost(c.dedicated));
        EXPECT_EQ(hostclientpeers(), c.peers) << c.maxclients << (c.dedicated ? " dedicated" : " listen");
        // a few more only to tell further clients that the server is full
        EXPECT_EQ(int(serverhost->peerCount), c.peers + 4) << c.maxclients << (c.dedicated ? " dedicated" : " listen");
        EXPECT_EQ(int(serverhost->channelLimit), 3);
        EXPECT_EQ(int(serverhost->maximumPacketSize), maxclientpacketsize());
        EXPECT_GT(maxclientpacketsize(), 4 * 1024 * 1024);
        // The next case needs a newly created host, since the peer count is fixed at creation.
        closeserverhost();
    }
}

TEST_F(serverhostfixture, zerosettingstakethedefaultsandtheinfosockettakesthenextport)
{
    setivarbyname("maxclients", 0, true, true);
    EXPECT_EQ(maxclients, 8);
    setivarbyname("serverport", 0, true, true);
    EXPECT_EQ(serverport, 28785);
    EXPECT_EQ(infoport(28785), 28786);
    EXPECT_EQ(infoport(-1), 28786);
    EXPECT_EQ(lanport(), 28784);
    // The two functions are inverses: 4000 becomes info port 4001, which leads back to 4000.
    EXPECT_EQ(defaultserverport(infoport(4000)), 4000);

    // This replaces the default port with a free one, so the checks below compare with serverport
    // and not with 28785.
    ASSERT_TRUE(openhost());
    EXPECT_EQ(socketport(infosockethandle()), serverport + 1);
    ENetAddress a = {};
    ASSERT_EQ(enet_socket_get_address(serverhost->socket, &a), 0);
    EXPECT_EQ(int(a.port), serverport);
    closeserverhost();
    EXPECT_EQ(infosockethandle(), -1);
    EXPECT_EQ(lansockethandle(), -1);
    EXPECT_EQ(serverhost, nullptr);
}

TEST_F(serverhostfixture, hostoptionssetthevariablesthroughtheirhooksandranges)
{
    EXPECT_TRUE(hostoption("-c20"));
    EXPECT_EQ(maxclients, 20);
    EXPECT_TRUE(hostoption("-c500")); // clamped to the range
    EXPECT_EQ(maxclients, 128);
    // Too large for a 32-bit integer, yet it must end at the upper bound and not wrap to some
    // other value.
    EXPECT_TRUE(hostoption("-c99999999999999"));
    EXPECT_EQ(maxclients, 128);
    EXPECT_TRUE(hostoption("-c0")); // the hook's default
    EXPECT_EQ(maxclients, 8);
    EXPECT_TRUE(hostoption("-j4000"));
    EXPECT_EQ(serverport, 4000);
    EXPECT_TRUE(hostoption("-i10.0.0.1"));
    EXPECT_STREQ(serverip, "10.0.0.1");
    EXPECT_TRUE(hostoption("-u5000"));
    EXPECT_EQ(serveruprate, 5000);

    EXPECT_TRUE(hostoption("-mmaster.example"));
    EXPECT_STREQ(mastername, "master.example");
    EXPECT_EQ(updatemaster, 1);
    // An empty name is a valid value: it clears the master and also switches updatemaster off
    // again.
    EXPECT_TRUE(hostoption("-m"));
    EXPECT_STREQ(mastername, "");
    EXPECT_EQ(updatemaster, 0);

    // Refused are letters the host does not own, such as -n, which gameoption takes, as well as a
    // missing dash, a missing letter and an empty string.
    for(const char *other : {"-x5", "-n", "c8", "-", ""})
        EXPECT_FALSE(hostoption(other)) << other;
    EXPECT_FALSE(hostoption(nullptr));
}

TEST_F(serverhostfixture, gameoptionstaketheirlettersandnameeveryotherargument)
{
    const char *args[] = {"-nA server", "-o2", "-padmin", "-yjoin", "-q1", "plain"};
    gameoptions(args, 6);
    EXPECT_STREQ(serverdesc, "A server");
    EXPECT_EQ(publicserver, 2);
    EXPECT_STREQ(adminpass, "admin");
    EXPECT_STREQ(serverpass, "join");
    EXPECT_TRUE(consolehas("unknown command-line option: -q1"));
    EXPECT_TRUE(consolehas("unknown command-line option: plain"));
    // Exactly two lines means the four recognised options printed nothing.
    EXPECT_EQ(consolelines.count, 2);
    // The letter is recognised, so the result is true even though publicserver remains 2.
    EXPECT_TRUE(gameoption("-o9"));
    EXPECT_EQ(publicserver, 2);
    EXPECT_FALSE(gameoption("-c8"));
}

TEST_F(serverhostfixture, listenservercommandsreportwhattheydid)
{
    fakemaster master;
    ASSERT_TRUE(master.open());
    // With a master configured, the empty queue after the first start is due to the argument 0 and
    // not to a missing master.
    setsvarbyname("mastername", "127.0.0.1", true);
    setivarbyname("masterport", master.port, true, true);
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    setivarbyname("serverport", port, true, true);
    startlistenserver(0);
    ASSERT_NE(serverhost, nullptr) << lastconsoleline();
    EXPECT_EQ(lastconsoleline(), "listen server started for 8 clients");
    EXPECT_STREQ(queuedmasteroutput(), "");
    startlistenserver(1);
    EXPECT_EQ(lastconsoleline(), "listen server is already running");
    stoplistenserver();
    EXPECT_EQ(lastconsoleline(), "listen server stopped");
    EXPECT_EQ(serverhost, nullptr);
    stoplistenserver();
    EXPECT_EQ(lastconsoleline(), "listen server is not running");

    startlistenserver(1);
    ASSERT_NE(serverhost, nullptr);
    EXPECT_EQ(lastconsoleline(), "listen server started for 8 clients and listed with master server");
    EXPECT_EQ(std::string(queuedmasteroutput()), "regserv " + std::to_string(serverport) + "\n");
    stoplistenserver();
}

TEST_F(serverhostfixture, afailedhostsaysso)
{
    ASSERT_TRUE(openhost());
    // a second host on the same ports cannot bind
    ENetHost *first = serverhost;
    // Hiding the running host makes createserverhost try to bind again, on ports that are still
    // taken.
    serverhost = nullptr;
    EXPECT_FALSE(createserverhost(false));
    EXPECT_EQ(serverhost, nullptr);
    EXPECT_TRUE(consolehas("could not create server host"));
    clearconsole();
    startserver(true, false);
    EXPECT_FALSE(consolehas("listen server started"));
    EXPECT_TRUE(consolehas("listen server not started"));
    // Restored so that TearDown closes the real host. The checks above are EXPECTs, which do not
    // leave the test early and skip this line.
    serverhost = first;
}

TEST_F(serverhostfixture, framehandsconnectionstotheslotsandlogsthem)
{
    templog log;
    ASSERT_TRUE(openhost());
    connectclient();
    ASSERT_TRUE(frameuntil([] { return remoteslotcount == 1; }));
    EXPECT_NE(log.text().find("client connected (127.0.0.1)\n"), std::string::npos);
    // The client's side asks to leave; the request reaches the server only through the frames that
    // follow.
    enet_peer_disconnect(&clients[0]->peers[0], 0);
    ASSERT_TRUE(frameuntil([] { return remoteslotcount == 0; }));
    EXPECT_NE(log.text().find("disconnected client (127.0.0.1)\n"), std::string::npos);
}

TEST_F(serverhostfixture, clientsbeyondtheclientpeersaretoldtheserverisfull)
{
    templog log;
    setivarbyname("maxclients", 1, true, true);
    ASSERT_TRUE(openhost());
    const int slots = hostclientpeers();
    ASSERT_EQ(slots, 4);
    for(int i = 0; i < slots; i++)
        connectclient();
    ASSERT_TRUE(frameuntil([slots] { return remoteslotcount == slots; }));
    // each further one is answered at once instead of timing out, and the
    // peer it took is free again for the next
    for(int extra = 0; extra < 6; extra++)
    {
        ENetHost *late = connectclient();
        bool told = false;
        uint32_t reason = 0;
        // Serviced by hand because frameuntil would swallow the disconnect event, whose data
        // carries the reason.
        for(int round = 0; round < 5000 && !told; round++)
        {
            serverframe(false, 1);
            ENetEvent event;
            while(enet_host_service(late, &event, 0) > 0)
                if(event.type == ENET_EVENT_TYPE_DISCONNECT)
                {
                    told = true;
                    reason = event.data;
                }
        }
        ASSERT_TRUE(told) << extra;
        EXPECT_EQ(reason, uint32_t(DISC_MAXCLIENTS)) << extra;
        EXPECT_EQ(remoteslotcount, slots) << extra;
    }
    EXPECT_NE(log.text().find("client (127.0.0.1) disconnected because: server FULL\n"), std::string::npos) << log.text();
}

TEST_F(serverhostfixture, statuslinecomesonlyaftertrafficandcountersarezeroedeitherway)
{
    templog log;
    ASSERT_TRUE(openhost());
    // The frame at 100000 begins the period: at 160000 exactly 60000 ms have passed and nothing is
    // logged, at 160001 the line is due.
    realmillis = 100000;
    serverframe(false, 0);
    EXPECT_EQ(log.text().find("status:"), std::string::npos);
    EXPECT_EQ(serverhost->totalSentData, 0u);

    connectclient();
    ASSERT_TRUE(frameuntil([] { return remoteslotcount == 1; }));
    EXPECT_GT(serverhost->totalReceivedData, 0u);
    // within the minute nothing is logged; the client stays in its handshake
    // only while it has not taken too long
    clientrecord *record = findclient(0);
    ASSERT_NE(record, nullptr);
    realmillis += 60000;
    record->connecttime = realmillis;
    serverframe(false, 0);
    EXPECT_EQ(log.text().find("status:"), std::string::npos);
    realmillis += 1;
    serverframe(false, 0);
    EXPECT_NE(log.text().find("status: 1 remote clients, "), std::string::npos);
    EXPECT_EQ(serverhost->totalReceivedData, 0u);

    dropremoteclients(DISC_NONE);
    // Lets the traffic of the disconnect run out before the counters are cleared, otherwise it
    // would count towards the next period.
    for(int i = 0; i < 50; i++)
        serverframe(false, 0);
    serverhost->totalSentData = 0;
    serverhost->totalReceivedData = 0;
    // The log already holds a status line, so silence is shown by unchanged text and not by
    // searching for the word.
    const std::string before = log.text();
    // The minute has clearly passed, which leaves the lack of traffic as the only reason for
    // logging nothing.
    realmillis += 60001;
    serverframe(false, 0);
    EXPECT_EQ(log.text(), before);
    realmillis = 0;
}

TEST(serverclock, countsecondsaddswholesecondsandkeepstheremainder)
{
    // The counter is global and may already have advanced, so the test compares differences.
    const int32_t start = serverseconds;
    realmillis = 999;
    countseconds();
    EXPECT_EQ(serverseconds, start);
    realmillis = 3500;
    countseconds();
    EXPECT_EQ(serverseconds, start + 3);
    // Only 500 ms after the previous call, yet a second is added: 3500 counted three seconds and
    // left 500, and 500 + 500 makes the fourth.
    realmillis = 4000;
    countseconds();
    EXPECT_EQ(serverseconds, start + 4);
    realmillis = 0;
}
