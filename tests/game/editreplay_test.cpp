// Cooperative editing replayed: the messages one editor's edits relay, applied as another player's to a fresh load of the same map, leave the same map file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/console.h"
#include "engine/texture/vslots.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/editworld.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"

namespace
{

// What the local editor sent, in order: each element one packet of the
// reliable channel.
std::vector<std::vector<uint8_t>> sentpackets;

void watchsent(int channel, const ENetPacket *packet)
{
    if(channel == 1)
        sentpackets.emplace_back(packet->data, packet->data + packet->dataLength);
}

// A packet as the server relays it to another editor: queued messages come
// in a bundle of their sender, the copy buffer with its owner's number.
std::vector<uint8_t> relayed(const std::vector<uint8_t> &sentbytes, int sender)
{
    std::vector<uint8_t> copy = sentbytes;
    bytebuffer b = makebufferview(copy.data(), int(copy.size()));
    dynarray<uint8_t> out;
    if(decint(b) == msg_copybuffer)
    {
        encint(out, msg_copybuffer);
        encint(out, sender);
        // the rest as sent: unpacked and packed lengths, then the bytes
        for(int i = b.len; i < int(copy.size()); i++)
            dynarrayadd(out, copy[size_t(i)]);
    }
    else
    {
        encint(out, msg_clientbundle);
        encint(out, sender);
        encuint(out, int(copy.size()));
        for(uint8_t c : copy)
            dynarrayadd(out, c);
    }
    std::vector<uint8_t> r(out.buf, out.buf + out.count);
    dynarrayfree(out);
    return r;
}

class EditReplay : public testing::Test
{
protected:
    scratchdir home;

    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        setupgameclient();
        realmillis = 10000;
        gamemillis = 10000;
        addlocalclient();
        ASSERT_TRUE(clientnet.connected);
        resetmap(10);
        for(int i = 0; i < 8; i++)
            appendvslot();
        gamemode = MODE_COOPEDIT;
        editmodeon = true;
        clientnet.mapcheckpending = clientnet.itemlistpending = false;
        localpacketwatch = watchsent;
        clientnet.copybuffercounter = -1;
        clearqueue();
        sentpackets.clear();
        clearconsole();
    }
    void TearDown() override
    {
        localpacketwatch = nullptr;
        removelocalclient(true);
        clearqueue();
        releaseeditcopy(localcopy);
        gamemode = 0;
        editmodeon = false;
    }

    // Sends what the edit queued, as the frame's update would.
    static void flush() { sendupdates(true); }


    std::string mapfile(const char *name) { return home.file(std::string("packages/base/") + name + ".ogz"); }
};

} // namespace

TEST_F(EditReplay, ReceivedEditsRebuildTheSameMapAsTheEditorsOwn)
{
    ASSERT_TRUE(savemapfile("replaystart", true));

    // every cell edit the editor relays; the paste comes after another
    // player joined, so the packed copy goes first
    selection top = editbox(256, 256, 496, 4, 2, 1, 16, 5);
    doeditface(1, 1, top, true);
    flush();
    selection hill = editbox(256, 256, 512, 2, 2, 1, 16, 5);
    doeditface(-1, 1, hill, true);
    flush();
    doedittex(3, false, hill, true);
    flush();
    doedittex(5, true, editbox(320, 256, 496, 2, 2, 1, 16, 5), true);
    flush();
    doeditmat(MAT_WATER, -1, editbox(256, 384, 512, 4, 4, 2, 16, 5), true);
    flush();
    doflip(editbox(256, 256, 480, 4, 2, 3, 16, 5), true);
    flush();
    selection source = editbox(256, 256, 464, 4, 2, 3, 16, 5);
    docopy(localcopy, source, true);
    flush();
    // the map a player joining now fetches, and where its part of the relay begins
    ASSERT_TRUE(savemapfile("replayjoin", true));
    const size_t joined = sentpackets.size();
    {
        // another player joins: the copy must reach it before the paste
        dynarray<uint8_t> d;
        encint(d, msg_playerinfo);
        encint(d, 7);
        encstring("latecomer", d);
        encstring("", d);
        encint(d, 0);
        bytebuffer b = makebufferview(d.buf, d.count);
        readmessages(-1, nullptr, b);
        dynarrayfree(d);
    }
    selection target = editbox(512, 512, 464, 4, 2, 3, 16, 5);
    dopaste(localcopy, target, true);
    flush();
    selection turned = editbox(512, 256, 480, 2, 4, 1, 16, 5);
    dorotate(1, turned, true);
    flush();
    doreplacetex(3, 6, false, editbox(256, 256, 496, 2, 2, 1, 16, 5), true);
    flush();
    dodelcube(editbox(640, 640, 480, 2, 2, 2, 16, 5), true);
    flush();
    ASSERT_TRUE(savemapfile("replayedited", true));

    // the relay carried a copy buffer and the edit messages
    bool copybuffer = false;
    for(const std::vector<uint8_t> &p : sentpackets)
    {
        std::vector<uint8_t> c = p;
        bytebuffer b = makebufferview(c.data(), int(c.size()));
        copybuffer |= decint(b) == msg_copybuffer;
    }
    EXPECT_TRUE(copybuffer);
    const std::vector<std::vector<uint8_t>> recorded = sentpackets;

    // the other editors: one from the start map with the whole relay, one
    // that joined after the copy, whose paste needs the copy buffer
    localpacketwatch = nullptr;
    const std::string edited = readgzipbytes(mapfile("replayedited"));
    ASSERT_FALSE(edited.empty());
    EXPECT_NE(edited, readgzipbytes(mapfile("replaystart"))) << "the edits changed nothing";
    struct
    {
        const char *loaded;
        size_t first;
        int cn; // a player record of its own, holding no copy of another run
    } editors[] = {{"replaystart", 0, 3}, {"replayjoin", joined, 4}};
    for(const auto &e : editors)
    {
        ASSERT_TRUE(loadmap(e.loaded, nullptr));
        gamemode = MODE_COOPEDIT;
        ensureplayer(e.cn);
        for(size_t i = e.first; i < recorded.size(); i++)
        {
            std::vector<uint8_t> r = relayed(recorded[i], e.cn);
            bytebuffer b = makebufferview(r.data(), int(r.size()));
            readmessages(-1, nullptr, b);
        }
        ASSERT_TRUE(savemapfile("replayreceived", true));
        EXPECT_TRUE(readgzipbytes(mapfile("replayreceived")) == edited) << "the map replayed from " << e.loaded << " differs from the editor's";
        EXPECT_TRUE(runsilently("gzip -t " + shellquote(mapfile("replayreceived"))));
    }
}
