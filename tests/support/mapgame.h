// A game server fixture for map changes, items, votes and teams: a scratch home with map files, packets fed as a client sent them, and the server texts a client heard.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/stream.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/world/entities.h"
#include "game/rules/mapchange.h"
#include "game/rules/mapvotes.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/support/gamewire.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

// The texts of every msg_servertext a client received, in order.
inline std::vector<std::string> servertexts(const testclient *c)
{
    std::vector<std::string> texts;
    for(const receivedpacket &p : c->withcode(msg_servertext))
    {
        std::vector<uint8_t> bytes = p.bytes;
        bytebuffer b = makebufferview(bytes.data(), int(bytes.size()));
        decint(b);
        char text[5000];
        decstring(text, sizeof(text), b);
        texts.push_back(text);
    }
    return texts;
}

inline int countof(const std::vector<std::string> &texts, const std::string &text)
{
    int n = 0;
    for(const std::string &t : texts)
        n += t == text;
    return n;
}

struct mapgamefixture : gameserverfixture
{
    scratchdir home;

    void SetUp() override
    {
        gameserverfixture::SetUp();
        if(IsSkipped())
            return;
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "base");
        resetmaprotation();
        lockmaprotation = 0;
        servermastermode = 0;
        servermapcrc = 0;
    }

    void TearDown() override
    {
        gameserverfixture::TearDown();
        resetmaprotation();
        delete mapuploadfile;
        mapuploadfile = nullptr;
        dynarrayfree(servermapentities);
        servermastermode = 0;
    }

    // Writes packages/base/<name>.ogz of the scratch home from raw map bytes.
    bool writemapbytes(const std::string &name, const std::string &bytes)
    {
        return writegzipbytes((home.path / "packages" / "base" / (name + ".ogz")).string(), bytes);
    }

    bool writemapwith(const std::string &name, const std::vector<mapentity> &ents)
    {
        mapfixture fix;
        fix.ents = ents;
        return writemapbytes(name, fix.bytes());
    }

    // Hands the bytes to the parser as client n sent them; false when n was dropped.
    bool feed(int n, const wire &w, int channel = 1)
    {
        clientrecord *before = clientgamedata(n);
        ENetPacket *packet = enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        handleclientpacket(packet, n, channel);
        if(!packet->referenceCount)
            enet_packet_destroy(packet);
        return before && clientgamedata(n) == before;
    }

    // Everything sent so far has arrived.
    void deliver() { server.settle(); }
};
