// Demo playback to real ENet peers from demo files written by python3: records at their map times on their channels, the start and end messages, refused files and damaged ones.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/protocol.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/servergame.h"
#include "tests/support/gamewire.h"
#include "tests/support/mapgame.h"
#include "tests/support/outsidetool.h"

namespace
{

// Drives playback by hand, one tick at a time, so that map times are exact. For each test the
// fixture has a script write a set of demo files, play points the server's map name at one of them
// in mode -1, and advance runs a single tick of a chosen length. The tests then deliver the
// packets and look at what the joined client received, or at demoplayback, which is null once a
// playback has ended or was refused.
struct playbackfixture : mapgamefixture
{
    int streamlength = 0, rawlength = 0;

    void SetUp() override
    {
        mapgamefixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before going on.
        if(IsSkipped())
            return;
        std::filesystem::create_directories(home.path / "demos");
        std::string out;
        ASSERT_TRUE(runcommand("python3 " TEST_SOURCE_DIR "/game/rules/demofiles.py make " + shellquote(home.file("demos")), out));
        std::istringstream in(out);
        in >> streamlength >> rawlength;
        // A failed read leaves 0 here, and then the loop over all cuts would run no round and
        // still pass.
        ASSERT_GT(streamlength, 24);
    }

    void TearDown() override
    {
        // Ends a playback that a failed test left running, before the base fixture takes the game
        // down.
        enddemoplayback();
        servergamemode = 0;
        mapgamefixture::TearDown();
    }

    // Plays demos/<name>.dmo as the demo mode would, to the clients already in.
    void play(const std::string &name)
    {
        servergamemode = -1;
        copytext(servermapname, ("demos/" + name).c_str());
        startdemoplayback();
    }

    // One server tick of the given length: the test sets the clock, so
    // records come due without waiting.
    void advance(int millis)
    {
        framemillis = millis;
        servertick();
        // Back to 0 so that the step counts for this one tick.
        framemillis = 0;
    }

    static std::vector<receivedpacket> playedback(const testclient *c)
    {
        std::vector<receivedpacket> found;
        for(const receivedpacket &p : c->packets)
            if(!p.bytes.empty() && p.bytes[0] == msg_demopacket)
                found.push_back(p);
        return found;
    }
};

} // namespace

TEST_F(playbackfixture, recordsarriveattheirtimesontheirchannels)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    const int an = recordof(a)->number;
    play("good");
    ASSERT_NE(demoplayback, nullptr);
    deliver();
    EXPECT_EQ(countof(servertexts(a), "playing demo \"demos/good.dmo\""), 1);
    // The start is marked with 1 and -1, the end further down with 0 and the client's own number.
    EXPECT_EQ(a->withcode(msg_demoplayback).at(0).bytes, wire().i(msg_demoplayback).i(1).i(-1).bytes);

    // the first record is due at once, the next at 100, then two at 250
    advance(0);
    deliver();
    ASSERT_EQ(playedback(a).size(), 1u);
    EXPECT_EQ(playedback(a)[0].channel, 1);
    EXPECT_EQ(playedback(a)[0].bytes, wire().i(msg_demopacket).i(msg_servertext).s("first").bytes);
    // The playback clock stands at 0, then 99, then 100: one millisecond early the second record
    // must still be held back.
    advance(99);
    deliver();
    EXPECT_EQ(playedback(a).size(), 1u);
    advance(1);
    deliver();
    ASSERT_EQ(playedback(a).size(), 2u);
    EXPECT_EQ(playedback(a)[1].channel, 0);
    EXPECT_EQ(playedback(a)[1].bytes, std::vector<uint8_t>({msg_demopacket, 4, 1, 2}));
    // The record from channel 0 goes out unreliable.
    EXPECT_EQ(playedback(a)[1].flags & ENET_PACKET_FLAG_RELIABLE, 0u);
    // From 100 to 300 passes 250, so both records due then leave in the same tick and in file
    // order.
    advance(200);
    deliver();
    ASSERT_EQ(playedback(a).size(), 4u);
    EXPECT_EQ(playedback(a)[2].channel, 2);
    EXPECT_EQ(playedback(a)[3].channel, 1);
    EXPECT_NE(demoplayback, nullptr);

    // a paused server holds the playback
    serverispaused = true;
    // Ticks go on while paused but the playback clock stays at 300; the same step after the pause
    // brings the fifth record.
    advance(1000);
    deliver();
    EXPECT_EQ(playedback(a).size(), 4u);
    serverispaused = false;

    // the last record, then the end of the file ends the playback
    advance(1000);
    deliver();
    EXPECT_EQ(playedback(a).size(), 5u);
    EXPECT_EQ(demoplayback, nullptr);
    EXPECT_EQ(countof(servertexts(a), "demo playback finished"), 1);
    const std::vector<receivedpacket> marks = a->withcode(msg_demoplayback);
    ASSERT_EQ(marks.size(), 2u);
    // The end marker is compared with the number alice had before the playback.
    EXPECT_EQ(marks[1].bytes, wire().i(msg_demoplayback).i(0).i(an).bytes);
    // a fresh welcome follows
    EXPECT_EQ(a->withcode(msg_joined).size(), 2u);
}

TEST_F(playbackfixture, filesthatarenotplayabledemosarerefusedwiththeirtext)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    struct refusal
    {
        const char *name;
        const char *text;
    };
    // Version and protocol are tried one step to either side of the accepted 1 and 259. The file
    // cut10 unpacks but is shorter than the 16 bytes of the magic text, so it counts as no demo
    // rather than as unreadable.
    const refusal cases[] = {
        {"version2", "demo \"demos/version2.dmo\" requires an newer version of Vosk 2: Kelvorandix"},
        {"version0", "demo \"demos/version0.dmo\" requires an older version of Vosk 2: Kelvorandix"},
        {"protocol258", "demo \"demos/protocol258.dmo\" requires an older version of Vosk 2: Kelvorandix"},
        {"protocol260", "demo \"demos/protocol260.dmo\" requires an newer version of Vosk 2: Kelvorandix"},
        {"magic", "\"demos/magic.dmo\" is not a demo file"},
        {"notgzip", "could not read demo \"demos/notgzip.dmo\""},
        {"missing", "could not read demo \"demos/missing.dmo\""},
        {"cut10", "\"demos/cut10.dmo\" is not a demo file"},
    };
    for(const refusal &r : cases)
    {
        play(r.name);
        EXPECT_EQ(demoplayback, nullptr) << r.name;
        deliver();
        EXPECT_EQ(countof(servertexts(a), r.text), 1) << r.name;
    }
    // A refused file must not even send the start marker.
    EXPECT_TRUE(a->withcode(msg_demoplayback).empty());
}

TEST_F(playbackfixture, damagedrecordsendtheplaybackwithoutsendingthem)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    for(const char *name : {"negative", "huge", "channel3", "channelneg"})
    {
        // Emptied each round, so that the single finish text counted below belongs to this file.
        a->packets.clear();
        play(name);
        // The header of these files is good, so playback starts and the bad record is met only in
        // the tick.
        ASSERT_NE(demoplayback, nullptr) << name;
        advance(10);
        EXPECT_EQ(demoplayback, nullptr) << name;
        deliver();
        EXPECT_TRUE(playedback(a).empty()) << name;
        EXPECT_EQ(countof(servertexts(a), "demo playback finished"), 1) << name;
    }
    // a demo without records ends as it starts
    a->packets.clear();
    play("empty");
    EXPECT_EQ(demoplayback, nullptr);
    deliver();
    EXPECT_EQ(countof(servertexts(a), "demo playback finished"), 1);
}

TEST_F(playbackfixture, afilecutateverybyteendscleanly)
{
    testclient *a = join("alice");
    ASSERT_NE(a, nullptr);
    // cut inside the decompressed stream and inside the gzip file
    for(const char *kind : {"cut", "raw"})
    {
        // The two kinds have different lengths: cut counts unpacked bytes, raw counts bytes of the
        // gzip file.
        const int count = kind[0] == 'c' ? streamlength : rawlength;
        for(int cut = 0; cut < count; cut++)
        {
            play(std::string(kind) + std::to_string(cut));
            // At most 2500 ms pass per file. A cut may be refused at the start or end the playback
            // later, so the loop also stops once demoplayback is null.
            for(int step = 0; step < 5 && demoplayback; step++)
                advance(500);
            EXPECT_EQ(demoplayback, nullptr) << kind << cut;
            server.pumponce();
        }
    }
}
