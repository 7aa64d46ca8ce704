// The map and edit relay: each edit's message, the copy buffer before a paste, uploads, map variables, edit permission and the server's map changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// Drives the edit relay as a locally connected client and checks what leaves it at two points:
// messages still waiting in clientnet.outqueue, and whole packets, which localpacketwatch passes
// to watchsent for storage in sent. The fixture joins, switches to coop edit and then empties
// both, so a test sees just its own traffic. Tests call the edit functions directly or run script
// text, and clear the queue again between steps. Mode, clock, queue and sent are globals that
// outlive a test, so SetUp and TearDown must reset whatever a test changes. The hex variable here
// serves the map variable test and takes -1 as well as colours.
INTVARX(relayhexvar, IDF_HEX | IDF_MAPSETTING, -1, 0, 0xFFFFFF, nullptr);

namespace
{

struct sentpacket
{
    int channel;
    std::vector<uint8_t> bytes;
};
std::vector<sentpacket> sent;

void watchsent(int channel, const ENetPacket *packet)
{
    // The bytes are copied because ENet may free the packet once it is sent, while the tests read
    // it later.
    sent.push_back({channel, std::vector<uint8_t>(packet->data, packet->data + packet->dataLength)});
}

int firstcode(const sentpacket &p)
{
    // Decoding needs a writable buffer and p is const, so it runs on a copy. An empty packet gives
    // -1 and is never decoded.
    std::vector<uint8_t> copy = p.bytes;
    bytebuffer b = makebufferview(copy.data(), int(copy.size()));
    return p.bytes.empty() ? -1 : decint(b);
}

class EditRelay : public testing::Test
{
protected:
    scratchdir home;

    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // the local player first in the players list, as at start-up
        setupgameclient();
        // The sendmap test looks for a temporary file with 10000 in its name, so change the clock
        // and that name together.
        realmillis = 10000;
        gamemillis = 10000;
        addlocalclient();
        ASSERT_TRUE(clientnet.connected);
        resetmap(10);
        gamemode = MODE_COOPEDIT;
        editmodeon = false;
        // the map the join entered is reported by then; the tests start clean
        clientnet.mapcheckpending = clientnet.itemlistpending = false;
        localpacketwatch = watchsent;
        // -1 means no copy is waiting to be passed on. A copy edit sets 0, a join or an upload
        // raises it, and a paste that finds it above 0 sends the buffer and returns it to -1.
        clientnet.copybuffercounter = -1;
        clearqueue();
        sent.clear();
        clearconsole();
    }
    void TearDown() override
    {
        // The watch goes first, so that packets sent while disconnecting are not recorded.
        localpacketwatch = nullptr;
        removelocalclient(true);
        clearqueue();
        releaseeditcopy(localcopy);
        gamemode = 0;
        editmodeon = false;
        simulatedremoteserver = false;
        // Lifts the veto the edit mode test sets, even when that test stopped early at a failed
        // assertion.
        runscripttext("allowedittoggle = 1");
    }

    // Apart from grid, which repeats the 16 of origin[0], all values differ, so two fields swapped
    // in a message show up in the comparison.
    static selection sample()
    {
        selection s;
        s.origin[0] = 16;
        s.origin[1] = 32;
        s.origin[2] = 48;
        s.size[0] = 1;
        s.size[1] = 2;
        s.size[2] = 3;
        s.grid = 16;
        s.orient = 4;
        s.cx = 5;
        s.cxs = 6;
        s.cy = 7;
        s.cys = 8;
        s.corner = 9;
        return s;
    }
};

} // namespace

TEST_F(EditRelay, EachEditKindQueuesItsMessage)
{
    // Wire order of the selection: origin, size, grid, orient, cx, cxs, cy, cys, corner. That
    // makes 13 ints, which start each edit message except the remip.
    const std::vector<int> selints = {16, 32, 48, 1, 2, 3, 16, 4, 5, 6, 7, 8, 9};
    struct
    {
        int kind, code;
        std::vector<int> values;
    } cases[] = {
        {0, msg_editface, {100, 200}}, {1, msg_edittex, {100, 200}}, {2, msg_editmat, {100, 200}}, {3, msg_editflip, {}},
        {4, msg_editcopy, {}},         {5, msg_editpaste, {}},       {6, msg_editrotate, {100}},   {7, msg_editreplace, {100, 200, 300}},
        {8, msg_editdelcube, {}},
    };
    for(const auto &c : cases)
    {
        clearqueue();
        // All three arguments are passed for each kind, so the test also shows which ones are
        // dropped: a rotate must carry 13 + 1 = 14 ints, with 200 and 300 left out.
        sendeditop(sample(), c.kind, 100, 200, 300);
        std::vector<queuedmessage> q = queuedmessages();
        ASSERT_EQ(q.size(), 1u) << c.kind;
        EXPECT_EQ(q[0].code, c.code);
        std::vector<int> expect = selints;
        expect.insert(expect.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(q[0].ints, expect) << c.kind;
        EXPECT_TRUE(clientnet.outqueuereliable);
    }
    // a remip carries nothing at all
    clearqueue();
    sendeditop(sample(), EDIT_REMIP, 1, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(clientnet.outqueue.buf, clientnet.outqueue.buf + clientnet.outqueue.count), std::vector<uint8_t>{msg_remip});
    // other kinds, and every kind outside an edit mode: nothing
    clearqueue();
    // The queue is cleared once and checked after three calls, so the zero count covers the
    // unknown kind, the edit outside an edit mode and the new map alike.
    sendeditop(sample(), 10, 0, 0, 0);
    gamemode = 0;
    sendeditop(sample(), 0, 0, 0, 0);
    sendnewmap(12);
    EXPECT_EQ(clientnet.outqueue.count, 0);
    gamemode = MODE_COOPEDIT;
    sendnewmap(-1);
    EXPECT_EQ(queuednewmaps(), std::vector<int>{-1});
}

TEST_F(EditRelay, APasteAfterAJoinSendsTheCopyBufferFirstAndOnlyOnce)
{
    // a copy of two cells: a leaf of water, and a cell with children
    localcopy = new editcopy();
    // Eight 4-byte ints: origin 0,0,0, size 2,1,1, grid 8, orient 0. The size gives 2 * 1 * 1 = 2
    // cells, and these 32 bytes are the header counted in the unpacked length below.
    const int32_t head[8] = {0, 0, 0, 2, 1, 1, 8, 0};
    localcopy->copy = newpackedblock(head);
    blockcells(localcopy->copy)[0].material = MAT_WATER;
    blockcells(localcopy->copy)[1].children = alloccubes(FACE_SOLID, MAT_AIR);

    // a paste without any copy before: no copy buffer
    sendeditop(sample(), 5, 0, 0, 0);
    EXPECT_TRUE(sent.empty());
    // Drops the paste just queued. Left in, it would open the forced update below, whose first
    // code must be the copy message, and it would leave with that packet.
    clearqueue();

    sendeditop(sample(), 4, 0, 0, 0);
    EXPECT_EQ(clientnet.copybuffercounter, 0);
    // another player joins
    dynarray<uint8_t> d;
    encint(d, msg_playerinfo);
    encint(d, 7);
    encstring("newcomer", d);
    encstring("", d);
    encint(d, 0);
    bytebuffer b = makebufferview(d.buf, d.count);
    readmessages(-1, nullptr, b);
    dynarrayfree(d);
    // The newcomer never received the earlier copy, so the counter goes from 0 to 1 and the next
    // paste has to bring the buffer along.
    EXPECT_EQ(clientnet.copybuffercounter, 1);

    sendeditop(sample(), 5, 0, 0, 0);
    // the forced update (with the copy message), then the copy buffer
    ASSERT_GE(sent.size(), 2u);
    // Counted from the end, since other packets may come earlier. The order matters: a receiver
    // needs the copy buffer before the paste that uses it.
    const sentpacket &update = sent[sent.size() - 2];
    const sentpacket &copy = sent.back();
    EXPECT_EQ(update.channel, 1);
    EXPECT_EQ(firstcode(update), msg_editcopy);
    EXPECT_EQ(copy.channel, 1);
    ASSERT_EQ(firstcode(copy), msg_copybuffer);
    {
        std::vector<uint8_t> c = copy.bytes;
        bytebuffer cb = makebufferview(c.data(), int(c.size()));
        decint(cb);
        // the header, a 26-byte leaf, a marker and eight leaves
        EXPECT_EQ(decint(cb), 32 + 26 + 1 + 8 * 26);
        // The length before this one is the unpacked size, 32 + 26 + 1 + 208 = 267 bytes. This one
        // is the packed size, and the packed bytes must run exactly to the end of the packet.
        int packed = decint(cb);
        EXPECT_EQ(packed, cb.remaining());
        editcopy *back = nullptr;
        // cb.len now stands just past the code and both lengths, so buf + len is the first packed
        // byte.
        ASSERT_TRUE(unpackeditcopy(back, cb.buf + cb.len, packed, 32 + 26 + 1 + 8 * 26));
        ASSERT_NE(back->copy, nullptr);
        EXPECT_EQ(blockcells(back->copy)[0].material, MAT_WATER);
        ASSERT_NE(blockcells(back->copy)[1].children, nullptr);
        EXPECT_EQ(blockcells(back->copy)[1].children[5].faces[1], FACE_SOLID);
        releaseeditcopy(back);
    }
    EXPECT_EQ(clientnet.copybuffercounter, -1);
    // the paste waits in the queue; the next paste sends no copy buffer
    EXPECT_EQ(queuedwithcode(msg_editpaste).size(), 1u);
    size_t before = sent.size();
    sendeditop(sample(), 5, 0, 0, 0);
    // The counter is back at -1, so this paste is only queued and no packet goes out.
    EXPECT_EQ(sent.size(), before);
    removeallplayers(false);
}

TEST_F(EditRelay, UploadsCountForTheCopyBufferAndStopAtFourMegabytes)
{
    sendeditop(sample(), 4, 0, 0, 0);
    runscripttext("sendmap");
    // An upload counts like a join: the copy above set 0 and sendmap makes it 1.
    EXPECT_EQ(clientnet.copybuffercounter, 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().channel, 2);
    // the bare map file, no message code before it: a gzip member
    ASSERT_GE(sent.back().bytes.size(), 2u);
    EXPECT_EQ(sent.back().bytes[0], 0x1f);
    EXPECT_EQ(sent.back().bytes[1], 0x8b);
    EXPECT_TRUE(consolehas("sending map..."));
    // the temporary file is gone
    EXPECT_FALSE(std::filesystem::exists(home.file("packages/base/sendmap_10000.ogz")));

    // The limit is inclusive: 4 * 1024 * 1024 = 4194304 bytes pass and one more is refused. The
    // content is plain filler, so uploadmapfile does not require a real map.
    writefilebytes(home.file("packages/base/exact.ogz"), std::string(4194304, 'x'));
    writefilebytes(home.file("packages/base/over.ogz"), std::string(4194305, 'x'));
    writefilebytes(home.file("packages/base/empty.ogz"), "");
    sent.clear();
    EXPECT_TRUE(uploadmapfile("packages/base/exact.ogz"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), 4194304u);
    EXPECT_FALSE(uploadmapfile("packages/base/over.ogz"));
    EXPECT_EQ(lastconsoleline(), "map is too large");
    EXPECT_FALSE(uploadmapfile("packages/base/empty.ogz"));
    EXPECT_EQ(lastconsoleline(), "could not read map");
    EXPECT_FALSE(uploadmapfile("packages/base/missing.ogz"));
    EXPECT_EQ(lastconsoleline(), "could not read map");
    // Still the one packet from exact.ogz: none of the three refused files sent anything.
    EXPECT_EQ(sent.size(), 1u);

    // a spectator without privilege on a remote server may not
    clientnet.remote = true;
    // The mode is still coop edit here, so this refusal comes from being a remote spectator,
    // although the message names the mode. Both are undone before the mode itself is tried.
    setplayerstate(player, lifespectator);
    runscripttext("sendmap");
    EXPECT_EQ(lastconsoleline(), "\"sendmap\" only works in coop edit mode");
    setplayerstate(player, lifealive);
    clientnet.remote = false;
    gamemode = 0;
    runscripttext("sendmap");
    EXPECT_EQ(lastconsoleline(), "\"sendmap\" only works in coop edit mode");
}

TEST_F(EditRelay, MapVariablesAreSentAndAnnouncedInTheirForm)
{
    runscripttext("relayhexvar 0x102030");
    std::vector<queuedmapvar> q = queuedmapvars();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].name, "relayhexvar");
    EXPECT_EQ(q[0].value.i, 0x102030);
    // A hex variable is also shown split into its three bytes: 0x10 = 16, 0x20 = 32, 0x30 = 48. A
    // negative value, as below, is printed in plain decimal without the split.
    EXPECT_EQ(lastconsoleline(), "unnamed set map var \"relayhexvar\" to 0x102030 (16, 32, 48)");
    runscripttext("relayhexvar -1");
    EXPECT_EQ(lastconsoleline(), "unnamed set map var \"relayhexvar\" to -1");
}

TEST_F(EditRelay, AScriptVetoBlocksEnteringEditModeButNeverLeaving)
{
    toggleeditmode(false);
    EXPECT_TRUE(editmodeon);
    EXPECT_EQ(queuedwithcode(msg_edittoggle).back().ints, std::vector<int>{1});
    runscripttext("allowedittoggle = 0");
    // The veto is already set, yet this call succeeds because it leaves edit mode. The next one
    // would enter and is stopped, without queueing a toggle message, so the count stays at two.
    toggleeditmode(false);
    EXPECT_FALSE(editmodeon);
    EXPECT_EQ(queuedwithcode(msg_edittoggle).back().ints, std::vector<int>{0});
    toggleeditmode(false);
    EXPECT_FALSE(editmodeon);
    EXPECT_EQ(queuedwithcode(msg_edittoggle).size(), 2u);

    // in multiplayer outside an edit mode, with the reason
    runscripttext("allowedittoggle = 1");
    gamemode = 0;
    // Both settings are needed for the refusal: a server that counts as remote, and a mode without
    // editing.
    simulatedremoteserver = true;
    EXPECT_FALSE(editallowed());
    EXPECT_EQ(lastconsoleline(), "editing in multiplayer requires coop edit mode (1)");
}

TEST_F(EditRelay, ServerMapChangesHonourDemoAndLocalOnlyModes)
{
    mapentered("before");
    // Mode -1 is taken over, but the map name sent with it is ignored and the current map stays.
    servermapchange("anything", -1);
    EXPECT_EQ(gamemode, -1);
    EXPECT_STREQ(curmapname(), "before");

    simulatedremoteserver = true;
    // 0 stands for not found, which the assertion after the loop relies on. The loop stops at the
    // lowest mode flagged M_LOCAL.
    int localonly = 0;
    for(int m = FIRSTMODE; m <= LASTMODE; m++)
        if(modeflags(m) & M_LOCAL)
        {
            localonly = m;
            break;
        }
    ASSERT_NE(localonly, 0);
    clearconsole();
    servermapchange("", localonly);
    // The refused mode falls back to 0, while the console message still names the mode that was
    // asked for.
    EXPECT_EQ(gamemode, 0);
    EXPECT_TRUE(consolehas("mode " + std::string(gamemodetext(localonly, "unknown")) + " (" + std::to_string(localonly) +
                           ") not supported in multiplayer"));

    // a name reaching outside the data directories opens nothing and
    // becomes an empty map without that name
    servermapchange("../../etc/passwd", MODE_COOPEDIT);
    EXPECT_EQ(mapscale, 10);
    EXPECT_STRNE(curmapname(), "../../etc/passwd");
}
