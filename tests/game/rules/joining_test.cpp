// Tests of joining over real ENet peers: server info, welcome packets for first, second and demo receivers, kept scores, leaving, bots and the message gate.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/moderules.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "tests/support/enetpeers.h"
#include "tests/support/gamewire.h"

namespace
{

// Drives the server's join and leave code from outside: a test client connects over ENet, sends
// msg_connect, and the bytes it gets back are compared with messages spelled out field by field.
// The server keeps its state in globals, so the fixture sets them up before a test and empties
// them afterwards, and setsvar swaps the heap strings among them by freeing the old one and
// storing a copy. Most tests go through join, which returns once the welcome has arrived, and then
// reach the server's record through slotof and clientgamedata. The joininggate tests need no
// network and call the rules directly on a record they create and free themselves.
void setsvar(char *&var, const char *value)
{
    memfree(var);
    var = dupstring(value);
}

struct joinfixture : testing::Test
{
    testserver server;

    void SetUp() override
    {
        if(!server.open())
            FAIL() << "cannot open an ENet host on 127.0.0.1";
        startservergame(0);
        // An empty list that counts as known makes the welcome carry msg_items with nothing but
        // its -1 end mark, which several expected packets rely on.
        itemsunknown = false;
        serveritems.count = 0;
    }

    void TearDown() override
    {
        // a test's own rules are gone with its body
        activemoderules = nullptr;
        // Dropping clients can call onleavegame on the active rules, so the pointer has to be null
        // before this. The clients also go while the ENet host is still open; server.close comes
        // after.
        dropremoteclients(DISC_NONE);
        removelocalclient(false);
        server.close();
        removeallbots();
        // A removed bot leaves a null entry in its slot, so the count is cleared as well.
        // Otherwise a later test that indexes botslots from 0 could meet old slots.
        botslots.count = 0;
        keptscores.count = 0;
        bannedips.count = 0;
        teamscoretable.count = 0;
        servermastermode = 0;
        setsvar(serverpass, "");
        setsvar(servermotd, "");
    }

    // Writes the handshake in the order the server reads it: the code, the name, the model and
    // three strings, left empty here. The model default of 3 reappears as the last field of
    // msg_playerinfo in the expected packets.
    void sendconnect(testclient *c, const char *name, int model = 3)
    {
        dynarray<uint8_t> d;
        encint(d, msg_connect);
        encstring(name, d);
        encint(d, model);
        encstring("", d);
        encstring("", d);
        encstring("", d);
        enet_peer_send(c->peer, 1, enet_packet_create(d.buf, size_t(d.length()), ENET_PACKET_FLAG_RELIABLE));
        // ENet copied the bytes when the packet was created, since no flag told it to use the
        // buffer in place, so the buffer can be freed while the packet is still queued.
        dynarrayfree(d);
    }

    // A client that connected and finished the handshake under the name.
    testclient *join(const char *name)
    {
        testclient *c = server.connectandwait();
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and null returned. Callers have to check the result before using it.
        EXPECT_NE(c, nullptr);
        if(!c)
            return nullptr;
        sendconnect(c, name);
        // Waiting for the welcome means the server has finished the handshake, so its record of
        // this client can be used as soon as join returns. If the welcome never comes, the failure
        // is recorded but the client is still returned.
        EXPECT_TRUE(server.pumpuntil([&] { return !c->withcode(msg_joined).empty(); }));
        return c;
    }

    std::vector<uint8_t> welcomeof(const testclient *c)
    {
        std::vector<receivedpacket> found = c->withcode(msg_joined);
        // No welcome gives an empty vector, so a comparison with the expected bytes fails cleanly
        // instead of calling front on an empty list.
        return found.empty() ? std::vector<uint8_t>() : found.front().bytes;
    }
};

} // namespace

TEST_F(joinfixture, serverinfocarriestheclientnumberprotocolandsession)
{
    setsvar(serverdesc, "a server");
    setsvar(serverauth, "home");
    setsvar(serverpass, "secret");
    testclient *c = server.connectandwait();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(server.pumpuntil([&] { return !c->withcode(msg_serverinfo).empty(); }));
    const clientrecord *record = clientgamedata(server.slotof(c));
    ASSERT_NE(record, nullptr);
    // The session number is limited to 24 bits, so the cast to int in the expected packet below
    // cannot turn it negative.
    EXPECT_LE(record->sessionid, 0xFFFFFFu);
    EXPECT_EQ(record->connecttime, 5000);
    // Until it sends msg_connect the client waits in connectinglist. The cast only removes const,
    // because the list holds plain pointers.
    EXPECT_EQ(dynarrayfind(connectinglist, (clientrecord *)record), 0);
    // The description and the auth name travel as text. The password does not: "secret" must not
    // appear anywhere in the packet.
    const std::vector<uint8_t> expected =
        wire().i(msg_serverinfo).i(record->number).i(259).i(int(record->sessionid)).i(1).s("a server").s("home").bytes;
    receivedpacket info = c->withcode(msg_serverinfo).front();
    EXPECT_EQ(info.bytes, expected);
    EXPECT_TRUE(info.flags & ENET_PACKET_FLAG_RELIABLE);
}

TEST_F(joinfixture, alocalonlymoderefusesnetworkclients)
{
    servergamemode = -3;
    testclient *c = server.connect();
    ASSERT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
    EXPECT_EQ(c->disconnectdata, uint32_t(DISC_LOCAL));
    // A refused client must leave nothing behind, neither a used slot nor an entry among those
    // still connecting.
    EXPECT_EQ(remoteslotcount, 0);
    EXPECT_TRUE(connectinglist.empty());
    // 99 is no mode at all, and it is refused with the same reason as the local mode -3.
    servergamemode = 99;
    testclient *d = server.connect();
    ASSERT_TRUE(server.pumpuntil([&] { return d->disconnected; }));
    EXPECT_EQ(d->disconnectdata, uint32_t(DISC_LOCAL));
}

TEST_F(joinfixture, welcomepacketsforthefirstandthesecondclient)
{
    // The middle entry has type 0 and is not spawned, so the welcome skips it but keeps the
    // indices: the pairs sent are 0 with 8 and 2 with 14, then -1.
    serveritem items[3] = {{8, 0, true}, {0, 0, false}, {14, 0, true}};
    dynarrayput(serveritems, items, 3);
    // Of the 600000 ms limit 570000 remain, which the welcome gives in seconds as 570.
    mapmillis = 30000;
    setsvar(servermotd, "hello");
    testclient *first = join("alice");
    ASSERT_NE(first, nullptr);
    const int a = server.slotof(first);
    // This opening is the same for both clients. What follows it depends on the receiver and on
    // who is already there.
    const std::vector<uint8_t> common = wire()
                                            .i(msg_joined)
                                            .i(msg_mapchange).s("dust").i(0).i(0)
                                            .i(msg_timeleft).i(570)
                                            .i(msg_items).i(0).i(8).i(2).i(14).i(-1)
                                            .bytes;
    std::vector<uint8_t> expected = common;
    wire tail = wire().i(msg_setteam).i(a).s("good").i(-1).i(msg_spawnloadout).i(a).ffaloadout();
    expected.insert(expected.end(), tail.bytes.begin(), tail.bytes.end());
    EXPECT_EQ(welcomeof(first), expected);
    // The message of the day comes in a packet of its own, separate from the welcome, so it needs
    // its own wait.
    ASSERT_TRUE(server.pumpuntil([&] { return !first->withcode(msg_servertext).empty(); }));
    EXPECT_EQ(first->withcode(msg_servertext).front().bytes, wire().i(msg_servertext).s("hello").bytes);

    testclient *second = join("bob");
    ASSERT_NE(second, nullptr);
    const int b = server.slotof(second);
    expected = common;
    // After his own team and loadout bob gets the state and then the name, team and model of the
    // player already there. Alice is listed as CS_DEAD even though her own welcome carried a
    // loadout.
    tail = wire()
               .i(msg_setteam).i(b).s("good").i(-1)
               .i(msg_spawnloadout).i(b).ffaloadout()
               .i(msg_playerstate).i(a).i(CS_DEAD).i(0).i(0).i(0).ffaloadout().i(-1)
               .i(msg_playerinfo).i(a).s("alice").s("good").i(3);
    expected.insert(expected.end(), tail.bytes.begin(), tail.bytes.end());
    EXPECT_EQ(welcomeof(second), expected);

    // the first one is told about the second, the second not about itself
    ASSERT_TRUE(server.pumpuntil([&] { return !first->withcode(msg_playerinfo).empty(); }));
    EXPECT_EQ(first->withcode(msg_playerinfo).front().bytes, wire().i(msg_playerinfo).i(b).s("bob").s("good").i(3).bytes);
    // There is no condition to wait for when nothing should arrive, so pending traffic is let
    // through before the list is checked for being empty.
    server.settle();
    EXPECT_TRUE(second->withcode(msg_playerinfo).empty());
    EXPECT_EQ(clientlist.length(), 2);
    EXPECT_TRUE(connectinglist.empty());
}

TEST_F(joinfixture, thedemowelcomealwayshasthetimeandeveryclientsstate)
{
    testclient *first = join("alice");
    ASSERT_NE(first, nullptr);
    const int a = server.slotof(first);
    // an untimed mode: only a demo still gets the time left
    servergamemode = 1;
    // Only 500 ms of the 600000 are left, yet the packet says 1: the remaining time is rounded up
    // to whole seconds.
    mapmillis = 599500;
    ENetPacket *packet = enet_packet_create(nullptr, 5000, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 5000);
    // A null receiver stands for the demo. It has no team or loadout of its own, so the packet
    // goes from the items straight to the state of each client.
    EXPECT_EQ(writewelcome(p, nullptr), 1);
    const std::vector<uint8_t> expected = wire()
                                              .i(msg_joined)
                                              .i(msg_mapchange).s("dust").i(1).i(0)
                                              .i(msg_timeleft).i(1)
                                              .i(msg_items).i(-1)
                                              .i(msg_playerstate).i(a).i(CS_DEAD).i(0).i(0).i(0).ffaloadout().i(-1)
                                              .i(msg_playerinfo).i(a).s("alice").s("good").i(3)
                                              .bytes;
    EXPECT_EQ(std::vector<uint8_t>(p.buf, p.buf + p.len), expected);
    // The packet was never handed to a peer, so ENet will not free it and the test has to.
    enet_packet_destroy(packet);
}

TEST_F(joinfixture, locksprivilegesteamsandspectators)
{
    servergamemode = 2;
    servermastermode = 2;
    teamscoretable.count = 0;
    // Only teams with a score are sent: "evil" with 4 appears in the welcome, "good" with 0 does
    // not, and an empty name ends the list.
    teamscoreentry scores[2] = {{"evil", 4}, {"good", 0}};
    dynarrayput(teamscoretable, scores, 2);
    testclient *first = join("alice");
    ASSERT_NE(first, nullptr);
    const int a = server.slotof(first);
    // a locked server makes joiners spectators, and the others hear of it; the
    // first player of a team game goes to "evil" (equal sides)
    const std::vector<uint8_t> expected = wire()
                                              .i(msg_joined)
                                              .i(msg_mapchange).s("dust").i(2).i(0)
                                              .i(msg_timeleft).i(600)
                                              .i(msg_items).i(-1)
                                              .i(msg_privileges).i(2).i(-1)
                                              .i(msg_teamscores).s("evil").i(4).s("")
                                              .i(msg_setteam).i(a).s("evil").i(-1)
                                              .i(msg_spectator).i(a).i(1)
                                              .bytes;
    EXPECT_EQ(welcomeof(first), expected);
    // Set after alice's own welcome, which therefore lists no privileged client. Bob's welcome has
    // to contain the pair of her number and PRIV_MASTER before the -1.
    clientgamedata(a)->privilege = PRIV_MASTER;
    testclient *second = join("bob");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(server.pumpuntil([&] { return !first->withcode(msg_spectator).empty(); }));
    EXPECT_EQ(first->withcode(msg_spectator).front().bytes, wire().i(msg_spectator).i(server.slotof(second)).i(1).bytes);
    const std::vector<uint8_t> welcome = welcomeof(second);
    const std::vector<uint8_t> privileges = wire().i(msg_privileges).i(2).i(a).i(PRIV_MASTER).i(-1).bytes;
    // Only this one message matters here, so it is searched for within the welcome; the end
    // iterator would mean it is missing.
    EXPECT_NE(std::search(welcome.begin(), welcome.end(), privileges.begin(), privileges.end()), welcome.end());
}

TEST_F(joinfixture, arejoiningplayergetsitsscoresback)
{
    testclient *first = join("alice");
    testclient *watcher = join("carol");
    ASSERT_TRUE(first && watcher);
    clientrecord *alice = clientgamedata(server.slotof(first));
    alice->state.frags = 5;
    alice->state.deaths = 2;
    alice->state.maxhealth = 120;
    // Alice joined at 5000, so leaving at 8000 makes the kept playing time 3000.
    gamemillis = 8000;
    enet_peer_disconnect(first->peer, 0);
    // The disconnect is only a request on the client's side. The scores are stored when the server
    // handles it, which the shorter client list shows.
    ASSERT_TRUE(server.pumpuntil([&] { return clientlist.length() == 1; }));
    ASSERT_EQ(keptscores.length(), 1);
    EXPECT_EQ(keptscores[0].frags, 5);
    EXPECT_EQ(keptscores[0].timeplayed, 3000);
    ASSERT_TRUE(server.pumpuntil([&] { return !watcher->withcode(msg_clientleft).empty(); }));

    testclient *again = join("alice");
    ASSERT_NE(again, nullptr);
    clientrecord *back = clientgamedata(server.slotof(again));
    EXPECT_EQ(back->state.frags, 5);
    EXPECT_EQ(back->state.deaths, 2);
    EXPECT_EQ(back->state.maxhealth, 120);
    // Health is refilled to the restored maximum of 120 and not to the maximum of a new player.
    EXPECT_EQ(back->state.health, 120);
    EXPECT_EQ(back->state.timeplayed, 3000);
    // everybody hears the restored state
    ASSERT_TRUE(server.pumpuntil([&] { return !watcher->withcode(msg_playerstate).empty(); }));
    const std::vector<uint8_t> state = watcher->withcode(msg_playerstate).front().bytes;
    // The 5 is the restored frag count and the two 120s are health and maximum health. The
    // restored deaths are not part of this message, so they are checked on the record alone.
    const std::vector<uint8_t> expected =
        wire().i(msg_playerstate).i(back->number).i(CS_DEAD).i(5).i(0).i(0).i(1).i(120).i(120).i(25).i(0).i(6)
            .i(0).i(0).i(0).i(0).i(1).i(40).i(-1).bytes;
    EXPECT_EQ(state, expected);

    // another name from the same address gets nothing
    testclient *other = join("dave");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(clientgamedata(server.slotof(other))->state.frags, 0);
}

TEST_F(joinfixture, thelasthumanleavingclearsbansandbots)
{
    testclient *host = join("alice");
    ASSERT_NE(host, nullptr);
    clientrecord *human = clientgamedata(server.slotof(host));
    banentry ban = {1, 0, 0x01020304};
    dynarrayadd(bannedips, ban);
    for(int i = 0; i < 2; i++)
        addserverbot(human);
    // Cleared after the bots were added, so that finding it set at the end proves that the leaving
    // did it.
    botcheckpending = false;
    enet_peer_disconnect(host->peer, 0);
    ASSERT_TRUE(server.pumpuntil([&] { return remoteslotcount == 0; }));
    EXPECT_TRUE(bannedips.empty());
    EXPECT_TRUE(clientlist.empty());
    // The array keeps its length and the slots become null, so code that walks botslots has to
    // expect null entries.
    ASSERT_EQ(botslots.length(), 2);
    EXPECT_EQ(botslots[0], nullptr);
    EXPECT_EQ(botslots[1], nullptr);
    EXPECT_TRUE(botcheckpending);
}

TEST_F(joinfixture, botsmovetothehumanwiththefewest)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    testclient *c = join("carol");
    ASSERT_TRUE(a && b && c);
    clientrecord *alice = clientgamedata(server.slotof(a));
    clientrecord *bob = clientgamedata(server.slotof(b));
    clientrecord *carol = clientgamedata(server.slotof(c));
    clientrecord *bots[3];
    // Alice hosts bots 0 and 1, bob hosts bot 2 and carol none.
    for(int i = 0; i < 3; i++)
        bots[i] = addserverbot(i < 2 ? alice : bob);
    // a spectator without privilege hosts nothing
    carol->state.lifestate = CS_SPECTATOR;
    // The argument is the host to leave out. With carol spectating only bob remains; once she
    // counts again, her zero bots beat his one.
    EXPECT_EQ(findbothost(alice), bob);
    carol->state.lifestate = CS_DEAD;
    EXPECT_EQ(findbothost(alice), carol);

    enet_peer_disconnect(a->peer, 0);
    ASSERT_TRUE(server.pumpuntil([&] { return remoteslotcount == 2; }));
    // newest first: bot 1 goes to carol (no bots), then bot 0 to bob or carol, the first of equals
    EXPECT_EQ(bots[1]->ownernumber, carol->number);
    EXPECT_EQ(bots[0]->ownernumber, bob->number);
    // A moved bot is only marked with 2 at first. Its new host learns of it when refreshbot runs,
    // which sets the mark back to 0.
    EXPECT_EQ(bots[0]->botrefresh, 2);
    EXPECT_EQ(bob->bots.length(), 2);
    EXPECT_EQ(carol->bots.length(), 1);

    // refreshing announces and respawns the bot where its new host sees it
    refreshbot(bots[0]);
    EXPECT_EQ(bots[0]->botrefresh, 0);
    // The newest is bot 2, which bob has hosted from the start, so carol's count stays at one.
    EXPECT_TRUE(removenewestbot());
    EXPECT_EQ(botslots[2], nullptr);
    EXPECT_EQ(carol->bots.length(), 1);
}

TEST(joininggate, whatclientsmaysendineachstate)
{
    clientrecord *r = newclientrecord();
    servergamemode = 0;
    // before the handshake: ping and connect, or the answer while authenticating
    EXPECT_EQ(checkclientmessage(msg_ping, r), msg_ping);
    EXPECT_EQ(checkclientmessage(msg_connect, r), msg_connect);
    EXPECT_EQ(checkclientmessage(msg_say, r), -1);
    EXPECT_EQ(checkclientmessage(msg_authanswer, r), -1);
    // A pending reason switches what is let through: the answer passes now and a second
    // msg_connect does not.
    r->pendingauthreason = DISC_PASSWORD;
    EXPECT_EQ(checkclientmessage(msg_authanswer, r), msg_authanswer);
    EXPECT_EQ(checkclientmessage(msg_connect, r), -1);

    r->connected = true;
    r->pendingauthreason = 0;
    EXPECT_EQ(checkclientmessage(msg_say, r), msg_say);
    // msg_servertext goes from server to client only, so a connected remote client may not send it
    // even though its code is valid.
    EXPECT_EQ(checkclientmessage(msg_servertext, r), -1);
    EXPECT_EQ(checkclientmessage(msg_editflip, r), -1);
    servergamemode = 1;
    EXPECT_EQ(checkclientmessage(msg_editflip, r), msg_editflip);
    servergamemode = 0;
    // positions and edits in an edit mode are not counted
    r->overflowcount = 0;
    // 500 positions are far more than the limit reached below, so counting even these would make
    // the next loop fail early.
    for(int k = 0; k < 500; k++)
        ASSERT_EQ(checkclientmessage(msg_position, r), msg_position);
    // With the count starting at 0, 199 messages pass and the 200th gives -2. That differs from
    // the -1 for a message not allowed in this state, so a caller can tell flooding from a wrong
    // message.
    for(int k = 1; k < 200; k++)
        ASSERT_EQ(checkclientmessage(msg_say, r), msg_say) << k;
    EXPECT_EQ(checkclientmessage(msg_say, r), -2);

    // the local player passes everything
    r->local = true;
    EXPECT_EQ(checkclientmessage(msg_servertext, r), msg_servertext);
    EXPECT_EQ(checkclientmessage(msg_editflip, r), msg_editflip);
    // without a record only the mode's edit rule applies
    EXPECT_EQ(checkclientmessage(msg_servertext, nullptr), msg_servertext);
    EXPECT_EQ(checkclientmessage(msg_editflip, nullptr), -1);
    freeclientrecord(r);
}

TEST(joininggate, playablemaps)
{
    clientrecord *r = newclientrecord();
    copytext(servermapname, "dust");
    servergamemode = 0;
    maptimelimit = 600000;
    mapmillis = 0;
    EXPECT_TRUE(hasplayablemap(r));
    // Reaching the limit exactly already ends play: the time has to be below it, not equal. A
    // spectator is exempt, as the next check shows.
    mapmillis = 600000;
    EXPECT_FALSE(hasplayablemap(r));
    r->state.lifestate = CS_SPECTATOR;
    EXPECT_TRUE(hasplayablemap(r));
    r->state.lifestate = CS_DEAD;
    // an edit mode with a map is playable whatever the clock says
    servergamemode = 1;
    EXPECT_TRUE(hasplayablemap(r));
    // Without a map name even an edit mode is not playable for a remote client, though it still is
    // for the local player.
    servermapname[0] = 0;
    EXPECT_FALSE(hasplayablemap(r));
    r->local = true;
    EXPECT_TRUE(hasplayablemap(r));
    // An invalid mode overrides everything else, the local player included.
    servergamemode = 99;
    EXPECT_FALSE(hasplayablemap(r));
    mapmillis = 0;
    freeclientrecord(r);
}

TEST_F(joinfixture, leavingwithamappacketstillqueuedleavesnothingdangling)
{
    testclient *leaver = join("alice");
    testclient *stayer = join("bob");
    ASSERT_TRUE(leaver && stayer);
    clientrecord *gone = clientgamedata(server.slotof(leaver));
    clientrecord *kept = clientgamedata(server.slotof(stayer));
    // one map packet queued for both, big enough to take several sends
    std::vector<uint8_t> map(200000, 0x5A);
    // ENet copies the bytes, so the vector need not outlive the transfer. At this size the packet
    // is split into fragments, and each one queued holds a reference to it.
    ENetPacket *packet = enet_packet_create(map.data(), map.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet calls this when the last reference goes and the packet is destroyed. It has to clear
    // the pointer in the records that remain and must not touch one already freed.
    packet->freeCallback = recordpacketfreed;
    gone->mappacket = packet;
    kept->mappacket = packet;
    enet_peer_send(clientnetpeer(gone->number), 2, packet);
    enet_peer_send(clientnetpeer(kept->number), 2, packet);

    // the leaver goes at once, its record freed while ENet still holds the packet
    dropremoteclient(gone->number, DISC_KICK);
    ASSERT_TRUE(server.pumpuntil([&] { return leaver->disconnected; }));
    // The pointer becomes null only after bob's own transfer has been acknowledged, which shows
    // that the shared packet outlived alice's departure and was then released.
    ASSERT_TRUE(server.pumpuntil([&] { return !stayer->packets.empty() && kept->mappacket == nullptr; }));
    EXPECT_EQ(kept->mappacket, nullptr);
}

TEST_F(joinfixture, apastesendsthecopytothosewhojoinedafterit)
{
    testclient *copier = join("alice");
    testclient *later = join("bob");
    testclient *fetched = join("carol");
    ASSERT_TRUE(copier && later && fetched);
    clientrecord *alice = clientgamedata(server.slotof(copier));
    // Nothing has been copied yet, so this call must do nothing and must cope with having no
    // packet to send.
    sendcopybuffer(alice);
    const uint8_t copy[] = {msg_copybuffer, 0, 3, 2, 0xAB, 0xCD};
    alice->copypacket = enet_packet_create(copy, sizeof(copy), ENET_PACKET_FLAG_RELIABLE);
    // The record's own reference. Without it ENet would destroy the packet after the last delivery
    // and leave copypacket pointing at freed memory.
    alice->copypacket->referenceCount++;
    alice->copytime = 6000;
    // Bob's pending time equals the time of the copy, and equal still counts as not having it.
    // Carol's 0 lies before the copy, so she gets nothing.
    clientgamedata(server.slotof(later))->copypending = 6000;
    clientgamedata(server.slotof(fetched))->copypending = 0;
    sendcopybuffer(alice);
    ASSERT_TRUE(server.pumpuntil([&] { return !later->withcode(msg_copybuffer).empty(); }));
    EXPECT_EQ(later->withcode(msg_copybuffer).front().bytes, std::vector<uint8_t>(copy, copy + sizeof(copy)));
    server.settle();
    EXPECT_TRUE(fetched->withcode(msg_copybuffer).empty());
    // The one who copied has the data already and is left out of the sending.
    EXPECT_TRUE(copier->withcode(msg_copybuffer).empty());
}

namespace
{
// Rules that keep newcomers dead, add a marker to the welcome and count leaves.
class holdingrules : public moderules
{
public:
    int leaves = 0;
    // Only a call for a disconnect counts, so the test can tell a client's departure from other
    // reasons for leaving the game.
    void onleavegame(clientrecord *, bool disconnecting) override { leaves += disconnecting ? 1 : 0; }
    // Refuses only while the client is connecting, so the welcome has to carry msg_markdead where
    // the loadout would stand.
    bool mayspawn(clientrecord *, bool connecting) override { return !connecting; }
    // Writes a bare code with no fields, enough to show where in the welcome the rules may add
    // their own data: at its end.
    void writemodewelcome(clientrecord *, packetbuffer &p, bool) override { encint(p, msg_flagsetup); }
};
} // namespace

TEST_F(joinfixture, moderulesmaykeepanewcomerdead)
{
    holdingrules rules;
    // Set before the first join, because the welcome is where the rules are asked about spawning.
    activemoderules = &rules;
    testclient *first = join("alice");
    testclient *second = join("bob");
    ASSERT_TRUE(first && second);
    const int a = server.slotof(first), b = server.slotof(second);
    const std::vector<uint8_t> expected = wire()
                                              .i(msg_joined)
                                              .i(msg_mapchange).s("dust").i(0).i(0)
                                              .i(msg_timeleft).i(600)
                                              .i(msg_items).i(-1)
                                              .i(msg_setteam).i(a).s("good").i(-1)
                                              .i(msg_markdead).i(a)
                                              .i(msg_flagsetup)
                                              .bytes;
    EXPECT_EQ(welcomeof(first), expected);
    ASSERT_TRUE(server.pumpuntil([&] { return !first->withcode(msg_markdead).empty(); }));
    EXPECT_EQ(first->withcode(msg_markdead).front().bytes, wire().i(msg_markdead).i(b).bytes);
    // The sequence rises with a spawn, so 0 shows that bob was never spawned and not merely
    // reported dead.
    EXPECT_EQ(clientgamedata(b)->state.lifesequence, 0);

    enet_peer_disconnect(second->peer, 0);
    // The hook runs when the server handles the disconnect, so the count of leaves is read only
    // after the slot is gone.
    ASSERT_TRUE(server.pumpuntil([&] { return remoteslotcount == 1; }));
    EXPECT_EQ(rules.leaves, 1);
    ASSERT_TRUE(server.pumpuntil([&] { return !first->withcode(msg_clientleft).empty(); }));
    EXPECT_EQ(first->withcode(msg_clientleft).front().bytes, wire().i(msg_clientleft).i(b).bytes);
}
