// Demo recording over real ENet peers: the recorded file as gzip and python3 read it, the demo list and its limits, descriptions, downloads and clearing.
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "game/rules/serverupdate.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/gamewire.h"
#include "tests/support/mapgame.h"
#include "tests/support/outsidetool.h"

namespace
{

// Records matches into the server's in-memory demo list and checks what is kept, listed, sent and
// cleared. A recording begins at a map change with demonextmatch set, or by calling
// startdemorecord; it takes in what is sent to every client, and finishdemorecord turns it into an
// entry of demolist or drops it with or without a text. The limits and the list are globals, so
// the fixture sets them before each test and empties the list afterwards. Texts reach a test
// client only through deliver, which is why it comes before texts are counted.
struct demofixture : mapgamefixture
{
    void SetUp() override
    {
        mapgamefixture::SetUp();
        maxdemos = 5;
        maxdemosize = 16;
        restrictdemos = 1;
        demonextmatch = false;
    }

    void TearDown() override
    {
        // Finishing may add one more entry to demolist, so it comes before the list is cleared and
        // its storage freed.
        finishdemorecord();
        cleardemolist();
        dynarrayfree(demolist);
        demonextmatch = false;
        mapgamefixture::TearDown();
    }

    // One match on the map, recorded from its start to its end.
    void recordmatch(const char *map)
    {
        // The map change uses this flag up, so it is set anew for each match. A failing assertion
        // below leaves only this helper, not the calling test.
        demonextmatch = true;
        changeservermap(map, 0);
        ASSERT_NE(demorecord, nullptr);
        mapmillis = 1234;
        broadcasttext("marker");
        finishdemorecord();
    }

    // A server text of 8 kB of bytes that do not compress, to every client.
    static void sendnoise(uint32_t &seed)
    {
        std::vector<uint8_t> noise(8192);
        for(uint8_t &b : noise)
        {
            // A linear congruential step. The top byte is taken because the low bits of such a
            // generator repeat after short periods, which gzip could squeeze. The seed is passed
            // by reference, so the next block goes on where this one ended instead of repeating
            // it.
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 24);
        }
        sendmessage(-1, 1, "rim", msg_servertext, int(noise.size()), noise.data());
    }

    std::string stored(int d) const
    {
        const demoentry &e = demolist[d];
        // The length is given because gzip data holds zero bytes, at which a plain C string would
        // end.
        return std::string((const char *)e.data, size_t(e.length));
    }
};

} // namespace

TEST_F(demofixture, arecordingisagzipdemoofchunksstartingwithawelcome)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    alice->privilege = PRIV_ADMIN;
    // Needs the admin privilege set above, as restrictdemos is 1 from SetUp.
    ASSERT_TRUE(feed(alice->number, wire().i(msg_recorddemo).i(1)));
    EXPECT_TRUE(demonextmatch);
    changeservermap("dust", 0);
    ASSERT_NE(demorecord, nullptr);
    EXPECT_FALSE(demonextmatch);
    // forwarded messages are recorded at their map time too
    mapmillis = 1234;
    broadcasttext("marker");
    alice->state.lifestate = CS_ALIVE;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_say).s("marker")));
    // The say message is collected for forwarding first; the flush sends it on, and it has to
    // happen before the recording is finished to be part of it.
    flushgamepackets(true);
    finishdemorecord();
    EXPECT_EQ(demorecord, nullptr);
    ASSERT_EQ(demolist.count, 1);
    deliver();
    const std::vector<std::string> texts = servertexts(a);
    EXPECT_EQ(countof(texts, "demo recording is enabled for next match"), 1);
    EXPECT_EQ(countof(texts, "recording demo"), 1);
    EXPECT_EQ(countof(texts, std::string("demo \"") + demolist[0].info + "\" recorded"), 1);
    EXPECT_NE(std::string(demolist[0].info).find(": ffa, dust, "), std::string::npos);

    const std::string path = home.write("recorded.dmo", stored(0));
    // gzip checks the checksum and length at the end of the file, so a stream that was not closed
    // properly fails here.
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(path)));
    std::string out;
    ASSERT_TRUE(runcommand("python3 " TEST_SOURCE_DIR "/game/rules/demofiles.py check " + shellquote(path), out));
    // Three chunks are the welcome, the broadcast marker and the forwarded marker.
    EXPECT_EQ(out.substr(0, out.find('\n')), "version 1 protocol 259 chunks 3");
    EXPECT_NE(out.find("first 0 1 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("no announcement"), std::string::npos) << out;
    // Both ways of sending carry the map time set above, 1234.
    EXPECT_NE(out.find("marker 1234 1\nmarker 1234 1\n"), std::string::npos) << out;
    std::string unpacked;
    // The demo header starts with these 16 bytes once unpacked.
    ASSERT_TRUE(runcommand("zcat " + shellquote(path) + " | head -c 16", unpacked));
    EXPECT_EQ(unpacked, "KELVORANDIX_DEMO");
}

TEST_F(demofixture, thelistkeepsthenewestmaxdemos)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    const char *maps[] = {"m1", "m2", "m3", "m4", "m5", "m6"};
    for(const char *map : maps)
        recordmatch(map);
    // Six matches with room for five: m1 falls out, m2 moves to the front and m6 is last, so the
    // list runs from oldest to newest.
    ASSERT_EQ(demolist.count, 5);
    EXPECT_NE(std::string(demolist[0].info).find(", m2, "), std::string::npos);
    EXPECT_NE(std::string(demolist[4].info).find(", m6, "), std::string::npos);

    // with no room a finished recording is dropped without a word
    maxdemos = 0;
    deliver();
    // Only texts after this point are looked at, since the earlier matches were announced with the
    // very word searched for.
    const size_t before = servertexts(a).size();
    // Setting demonextmatch directly passes by the check a client's request gets, so the recording
    // does start and is dropped at its end. The five older demos stay.
    recordmatch("m7");
    deliver();
    EXPECT_EQ(demolist.count, 5);
    std::vector<std::string> texts = servertexts(a);
    texts.erase(texts.begin(), texts.begin() + long(before));
    for(const std::string &t : texts)
        EXPECT_EQ(t.find("recorded"), std::string::npos) << t;

    // and asking for one is refused
    recordof(a)->privilege = PRIV_ADMIN;
    ASSERT_TRUE(feed(recordof(a)->number, wire().i(msg_recorddemo).i(1)));
    deliver();
    EXPECT_EQ(countof(servertexts(a), "the server has disabled demo recording"), 1);
}

// A refused request is answered with the privilege it needs, and changes
// nothing.
TEST_F(demofixture, arequestwithouttheprivilegeissaidwhatitneeds)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    clientrecord *alice = recordof(a);
    // A restriction of 1 asks for admin and 0 for master, so a master is refused in the first row
    // and granted in the fourth.
    struct
    {
        int restriction, privilege;
        const char *answer;
    } cases[] = {{1, PRIV_MASTER, "recording demos needs admin privilege"},
                 {1, PRIV_NONE, "recording demos needs admin privilege"},
                 {0, PRIV_NONE, "recording demos needs master privilege"},
                 {0, PRIV_MASTER, "demo recording is enabled for next match"},
                 {1, PRIV_ADMIN, "demo recording is enabled for next match"}};
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.answer);
        restrictdemos = c.restriction;
        alice->privilege = c.privilege;
        // Cleared each round, or a grant would be seen again in the next row.
        demonextmatch = false;
        // Brings in texts still under way, so that they are not counted as answers to the request
        // below.
        deliver();
        const size_t before = servertexts(a).size();
        ASSERT_TRUE(feed(alice->number, wire().i(msg_recorddemo).i(1)));
        deliver();
        std::vector<std::string> texts = servertexts(a);
        texts.erase(texts.begin(), texts.begin() + long(before));
        // The whole list is compared, so exactly one answer is allowed.
        EXPECT_EQ(texts, std::vector<std::string>{c.answer});
        // The granting text starts with d and the refusals with r, so the first letter tells
        // whether the flag must be set.
        EXPECT_EQ(demonextmatch, c.answer[0] == 'd');
    }
}

TEST(demoinfo, sizesaboveamebibyteareinmegabytes)
{
    char info[260];
    const time_t when = 0;
    // Exactly 1048576 bytes is still shown in kB, 1048576 / 1024 = 1024.00; one byte more switches
    // to MB and rounds to 1.00.
    writedemoinfo(info, sizeof(info), when, 0, "dust", 1048576);
    const std::string kb(info);
    const std::string kbend = "1970: ffa, dust, 1024.00kB";
    // Without this a shorter text would make the subtraction below wrap around and substr throw.
    ASSERT_GT(kb.size(), kbend.size());
    EXPECT_EQ(kb.substr(kb.size() - kbend.size()), kbend);
    writedemoinfo(info, sizeof(info), when, 99, "x", 1048577);
    const std::string mb(info);
    const std::string mbend = "1970: unknown, x, 1.00MB";
    ASSERT_GT(mb.size(), mbend.size());
    EXPECT_EQ(mb.substr(mb.size() - mbend.size()), mbend);
    // the time carries no line break of ctime
    EXPECT_EQ(std::string(info).find('\n'), std::string::npos);
}

TEST_F(demofixture, clientslistfetchandcleardemos)
{
    testclient *a = join("alice");
    testclient *b = join("bob");
    ASSERT_TRUE(a && b);
    clientrecord *alice = recordof(a);
    clientrecord *bob = recordof(b);
    alice->state.lifestate = CS_ALIVE;

    // nothing to send yet
    ASSERT_TRUE(feed(alice->number, wire().i(msg_getdemo).i(0)));
    recordmatch("m1");
    recordmatch("m2");
    ASSERT_EQ(demolist.count, 2);

    // a spectator without rights may not list or fetch
    bob->state.lifestate = CS_SPECTATOR;
    // Bob asks before alice does, so her answer arriving while he has none shows that his request
    // was dropped and not just late.
    ASSERT_TRUE(feed(bob->number, wire().i(msg_listdemos).i(msg_getdemo).i(1)));
    ASSERT_TRUE(feed(alice->number, wire().i(msg_listdemos)));
    ASSERT_TRUE(server.pumpuntil([&] { return !a->withcode(msg_demolist).empty(); }));
    EXPECT_EQ(a->withcode(msg_demolist).front().bytes,
              wire().i(msg_demolist).i(2).s(demolist[0].info).s(demolist[1].info).bytes);

    // a second request while the first is queued is ignored; numbers outside the list too
    ASSERT_TRUE(feed(alice->number, wire().i(msg_getdemo).i(1).i(msg_getdemo).i(2).i(msg_getdemo).i(-1)));
    ASSERT_TRUE(server.pumpuntil([&] { return !a->withcode(msg_demofile, 2).empty(); }));
    // The next requests must wait for the first transfer to end, or they would be ignored for
    // being second and not for their numbers.
    ASSERT_TRUE(server.pumpuntil([&] { return alice->demopacket == nullptr; }));
    for(int d : {3, -1, 1000})
        ASSERT_TRUE(feed(alice->number, wire().i(msg_getdemo).i(d)));
    // Demos are numbered from 1 and 0 means the newest, so this fetches m2, the entry at index 1.
    ASSERT_TRUE(feed(alice->number, wire().i(msg_getdemo).i(0)));
    ASSERT_TRUE(server.pumpuntil([&] { return a->withcode(msg_demofile, 2).size() == 2; }));
    deliver();
    const std::vector<receivedpacket> files = a->withcode(msg_demofile, 2);
    ASSERT_EQ(files.size(), 2u);
    // The first byte is the message code; the rest must be the stored file byte for byte.
    EXPECT_EQ(std::string(files[0].bytes.begin() + 1, files[0].bytes.end()), stored(0));
    EXPECT_EQ(std::string(files[1].bytes.begin() + 1, files[1].bytes.end()), stored(1));
    EXPECT_TRUE(b->withcode(msg_demofile, 2).empty());
    EXPECT_TRUE(b->withcode(msg_demolist).empty());

    // clearing needs the right privilege; numbers outside the list change nothing
    alice->privilege = PRIV_MASTER;
    // Refused because restrictdemos is still 1, which asks for admin.
    ASSERT_TRUE(feed(alice->number, wire().i(msg_cleardemos).i(1)));
    EXPECT_EQ(demolist.count, 2);
    alice->privilege = PRIV_ADMIN;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_cleardemos).i(3)));
    EXPECT_EQ(demolist.count, 2);
    // Copied before clearing, since removing demo 1 moves this entry from index 1 to index 0.
    const std::string newest = demolist[1].info;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_cleardemos).i(1)));
    ASSERT_EQ(demolist.count, 1);
    EXPECT_EQ(demolist[0].info, newest);
    // Here 0 clears the whole list, unlike in a fetch, where it picks the newest.
    ASSERT_TRUE(feed(alice->number, wire().i(msg_cleardemos).i(0)));
    EXPECT_EQ(demolist.count, 0);
    deliver();
    // Read from bob, who asked for nothing to be cleared: the text goes to the other clients too.
    EXPECT_EQ(countof(servertexts(b), "cleared demo 1"), 1);
    EXPECT_EQ(countof(servertexts(b), "cleared all demos"), 1);
}

TEST_F(demofixture, arecordingreachingitslimitisfinishedandstillagzipfile)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    maxdemosize = 1;
    demonextmatch = true;
    changeservermap("dust", 0);
    ASSERT_NE(demorecord, nullptr);
    uint32_t seed = 12345;
    int sent = 0;
    // One megabyte is 128 blocks of 8192 bytes that do not shrink. The cap of 400 ends the loop if
    // the limit does not take hold.
    while(demorecord && sent < 400)
    {
        mapmillis += 10;
        sendnoise(seed);
        sent++;
    }
    EXPECT_EQ(demorecord, nullptr);
    EXPECT_LT(sent, 400);
    ASSERT_EQ(demolist.count, 1);
    EXPECT_GE(demolist[0].length, 1 << 20);
    // The finished file may pass the limit a little, as what is still being written has to be
    // completed; 65536 bytes leaves room for eight blocks.
    EXPECT_LE(demolist[0].length, (1 << 20) + 65536);
    const std::string path = home.write("limit.dmo", stored(0));
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(path)));
    deliver();

    // a stop request of a master is refused under restrictdemos, an admin's is heard
    demonextmatch = true;
    // Raised again so that the next recording ends by request and not by size.
    maxdemosize = 16;
    changeservermap("dust", 0);
    ASSERT_NE(demorecord, nullptr);
    clientrecord *alice = recordof(a);
    alice->privilege = PRIV_MASTER;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_stopdemo)));
    EXPECT_NE(demorecord, nullptr);
    // Alice stays master; lowering the restriction is what lets the same request through.
    restrictdemos = 0;
    ASSERT_TRUE(feed(alice->number, wire().i(msg_stopdemo)));
    EXPECT_EQ(demorecord, nullptr);
    EXPECT_EQ(demolist.count, 2);
}

TEST_F(demofixture, arecordingthatcannotstartortoolargetokeepissaid)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    // no descriptor left for the temporary file
    rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // dup returns the lowest free descriptor. With 0 to 7 open it gives 8, and a limit of 8 allows
    // just those already open, so the next open fails while the sockets in use go on working.
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit tight = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again.
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    startdemorecord();
    // Restored before anything is checked, so that a failure does not leave the process without
    // descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(demorecord, nullptr);
    deliver();
    EXPECT_EQ(countof(servertexts(a), "could not start recording demo"), 1);
    // countof compares whole texts; otherwise the failure text, which contains these words, would
    // count here.
    EXPECT_EQ(countof(servertexts(a), "recording demo"), 0);

    // edit and local-only modes record nothing, and say nothing
    for(int mode : {1, -2, 99})
    {
        servergamemode = mode;
        startdemorecord();
        EXPECT_EQ(demorecord, nullptr) << mode;
    }
    // Back to a mode that is recorded, for the case below.
    servergamemode = 0;

    // the limit shrank below what was recorded: dropped with a text, never cut
    startdemorecord();
    ASSERT_NE(demorecord, nullptr);
    uint32_t seed = 99;
    // 200 blocks of 8192 bytes are 1638400, above one megabyte but far below the 16 set in SetUp,
    // so the recording is still running when the limit is lowered.
    for(int i = 0; i < 200; i++)
        sendnoise(seed);
    ASSERT_NE(demorecord, nullptr);
    maxdemosize = 1;
    finishdemorecord();
    EXPECT_EQ(demolist.count, 0);
    deliver();
    EXPECT_EQ(countof(servertexts(a), "demo recording was too large to keep"), 1);
}

TEST_F(demofixture, arecordingwhosewritesfailisnotkept)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    // the disk fills before the first bytes reach it, or part of the way
    for(rlim_t room : {rlim_t(0), rlim_t(100000)})
    {
        // In place before the recording starts and until it is finished, and gone at the end of
        // each round.
        filesizelimit full(room);
        startdemorecord();
        // Starting succeeds even with no room at all; the failure is reported when the recording
        // is finished.
        ASSERT_NE(demorecord, nullptr) << room;
        uint32_t seed = 7;
        // 40 blocks are 327680 bytes, more than the 100000 allowed in the second round, so writing
        // fails partway.
        for(int i = 0; i < 40; i++)
            sendnoise(seed);
        finishdemorecord();
        EXPECT_EQ(demolist.count, 0) << room;
    }
    deliver();
    const std::vector<std::string> texts = servertexts(a);
    EXPECT_EQ(countof(texts, "could not write the recorded demo"), 2);
    // Looks for the ten characters that end the success text. A search for recorded alone would
    // also hit the failure text, which holds that word in its middle.
    for(const std::string &t : texts)
        EXPECT_FALSE(t.size() > 10 && t.compare(t.size() - 10, 10, "\" recorded") == 0) << t;

    // with room again a recording is kept
    recordmatch("dust");
    EXPECT_EQ(demolist.count, 1);
}
