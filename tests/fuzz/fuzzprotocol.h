// Shared by the fuzz targets of the game protocol: the input's layout, a hostile client behind a peer that is never connected, and the layout clients read a player's relayed messages in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/serverlog.h"
#include "game/rules/bans.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/mapchange.h"
#include "game/rules/passwordguard.h"
#include "game/rules/positioncode.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"

// An input is one set-up byte, then packets of the hostile client. The
// set-up byte: bits 0-2 the mode (fuzzmodes), bit 3 the client joins as a
// spectator, bit 4 it claims master, bit 5 it answers its spawn state. Each
// packet: a header byte (bits 0-1 the channel, 3 taken as 1; bit 7
// reliable), a 16-bit little-endian length and that many bytes; a last
// packet shorter than its length takes what is left.
struct fuzzpacket
{
    int channel = 1;
    bool reliable = true;
    std::vector<uint8_t> bytes;
};

struct fuzzinput
{
    int mode = 0;
    bool spectator = false, master = false, alive = false;
    std::vector<fuzzpacket> packets;
};

// ffa, coop edit, teamplay, capture, ctf, hold, collect, efficiency
const int fuzzmodes[8] = {0, 1, 2, 9, 11, 15, 20, 5};

enum
{
    FUZZSPECTATOR = 0x08,
    FUZZMASTER = 0x10,
    FUZZALIVE = 0x20
};

inline fuzzinput splitfuzzinput(const uint8_t *data, size_t size)
{
    fuzzinput in;
    if(!size)
        return in;
    in.mode = fuzzmodes[data[0] & 7];
    in.spectator = (data[0] & FUZZSPECTATOR) != 0;
    in.master = (data[0] & FUZZMASTER) != 0;
    in.alive = (data[0] & FUZZALIVE) != 0;
    size_t at = 1;
    while(at + 3 <= size)
    {
        fuzzpacket p;
        p.channel = data[at] & 3;
        if(p.channel == 3)
            p.channel = 1;
        p.reliable = (data[at] & 0x80) != 0;
        size_t length = data[at + 1] | (size_t(data[at + 2]) << 8);
        at += 3;
        if(length > size - at)
            length = size - at;
        p.bytes.assign(data + at, data + at + length);
        at += length;
        in.packets.push_back(p);
    }
    return in;
}

// The bytes of an input, as the seeds write them.
inline std::string joinfuzzinput(int setup, const std::vector<fuzzpacket> &packets)
{
    std::string out(1, char(setup));
    for(const fuzzpacket &p : packets)
    {
        out += char(p.channel | (p.reliable ? 0x80 : 0));
        out += char(p.bytes.size() & 0xFF);
        out += char((p.bytes.size() >> 8) & 0xFF);
        out.append((const char *)p.bytes.data(), p.bytes.size());
    }
    return out;
}

// ---- the hostile client -------------------------------------------------------------

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


// A peer the server sends to in vain: never connected, so every send and
// disconnect returns at once, as for a peer that has just gone.
inline ENetPeer *fuzzpeer()
{
    static ENetPeer peer;
    memset((void *)&peer, 0, sizeof(peer));
    enet_address_set_host(&peer.address, "127.0.0.2");
    peer.address.port = 40000;
    return &peer;
}

// A packet of client n, parsed as the server frame hands it on; whether the
// client is still there.
inline bool feedfuzzpacket(int n, int channel, bool reliable, const std::vector<uint8_t> &bytes)
{
    const clientrecord *before = findclient(n);
    ENetPacket *packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    handleclientpacket(packet, n, channel);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
    return before && findclient(n) == before;
}

inline std::vector<uint8_t> fuzzints(std::initializer_list<int> values, const char *text = nullptr)
{
    dynarray<uint8_t> d;
    for(int v : values)
        encint(d, v);
    if(text)
        encstring(text, d);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    dynarrayfree(d);
    return bytes;
}

// Joins the hostile client as the set-up byte says; its number, or -1.
inline int joinfuzzclient(const fuzzinput &in)
{
    const int n = connectremoteclient(fuzzpeer());
    if(n < 0)
        return -1;
    if(!feedfuzzpacket(n, 1, true, fuzzints({msg_connect}, "fuzzer") + std::vector<uint8_t>{1, 0, 0, 0}))
        return -1;
    clientrecord *r = findclient(n);
    if(!r || !r->connected)
        return -1;
    std::vector<uint8_t> more;
    if(in.master)
        more = more + fuzzints({msg_setmaster, n, 1}, "");
    if(in.spectator)
        more = more + fuzzints({msg_spectator, n, 1});
    else if(in.alive)
        more = more + fuzzints({msg_spawned, r->state.lifesequence, 1});
    if(!more.empty() && !feedfuzzpacket(n, 1, true, more))
        return -1;
    return findclient(n) ? n : -1;
}

// A server of a fresh game in the mode, without the last input's client,
// bots, bans or master mode.
inline void resetfuzzserver(int mode)
{
    dropremoteclients(DISC_NONE);
    removeallbots();
    clearbans();
    clearglobalbans();
    clearpasswordguards();
    setmastermode(MM_OPEN);
    serverispaused = false;
    servergamespeed = 100;
    realmillis = 100000;
    gamemillis = 100000;
    framemillis = 0;
    changeservermap("fuzz", mode);
}

// One frame of 40 ms on the clocks around the step given.
inline void fuzzframe(void (*step)())
{
    realmillis += 40;
    gamemillis += 40;
    framemillis = 40;
    step();
    framemillis = 0;
}

// One step of the server frame after a packet: the clocks, the tick and the
// flush of what waits for the clients.
inline void fuzzserverstep()
{
    fuzzframe(servertick);
    flushgamepackets(true);
}

// The log of the many joins and drops goes nowhere.
inline void quietfuzzlog()
{
    if(!setlogfile("/dev/null"))
        abort();
}

// ---- what clients read --------------------------------------------------------------

// A text as a client reads it: "" when it ends with its terminator within
// the 259 characters a client's text holds, each a byte (a client keeps a
// char of the value, so 0x100 would end the text for it).
inline std::string readtextproblem(bytebuffer &b, const char *what)
{
    for(int n = 0;; n++)
    {
        if(b.remaining() <= 0)
            return std::string(what) + " without its terminator";
        const int32_t c = decint(b);
        if(!c)
            return b.overread() ? std::string(what) + " cut" : std::string();
        if(c < -128 || c > 255)
            return std::string(what) + " with a character past a byte";
        if(n >= 259)
            return std::string(what) + " longer than a client reads";
    }
}

// The messages a player's message buffer holds, read as the clients read a
// bundle: "" when each is a code a player's bundle may hold and ends where
// the next begins, else what broke.
inline std::string relayedmessagesproblem(const dynarray<uint8_t> &relayed)
{
    std::vector<uint8_t> copy(relayed.begin(), relayed.end());
    bytebuffer b = makebufferview(copy.data(), int(copy.size()));
    while(b.remaining() > 0)
    {
        const int at = b.len;
        const int code = decint(b);
        if(code < 0 || code >= NUMMESSAGES || !(messagetable[code].directions & MSGDIR_BUNDLE))
            return "code " + std::to_string(code) + " relayed in a player's bundle at " + std::to_string(at);
        std::string problem;
        switch(code)
        {
        case msg_say:
        case msg_name:
            problem = readtextproblem(b, messagetable[code].name);
            break;
        case msg_spawned:
            for(int i = 0; i < 12; i++)
                decint(b);
            break;
        case msg_mapvar:
        {
            const int kind = decint(b);
            problem = readtextproblem(b, "a map variable's name");
            if(!problem.empty())
                break;
            if(kind == 0)
                decint(b);
            else if(kind == 1)
                decfloat(b);
            else if(kind == 2)
                problem = readtextproblem(b, "a map variable's value");
            else
                problem = "a map variable of kind " + std::to_string(kind);
            break;
        }
        default:
            for(int i = 1; i < messagesizeof(code); i++)
                decint(b);
            break;
        }
        if(!problem.empty())
            return problem + " at " + std::to_string(at);
        if(b.overread())
            return std::string(messagetable[code].name) + " cut short at " + std::to_string(at);
    }
    return "";
}

// A record's waiting position: one whole message of its own body in the
// layout clients read.
inline std::string relayedpositionproblem(const clientrecord *record)
{
    if(record->positionbuffer.empty())
        return "";
    std::vector<uint8_t> copy(record->positionbuffer.begin(), record->positionbuffer.end());
    bytebuffer b = makebufferview(copy.data(), int(copy.size()));
    if(decint(b) != msg_position)
        return "a waiting position that is no position";
    positionupdate u;
    readposition(b, u);
    if(b.overread() || b.remaining())
        return "a waiting position that is not one whole message";
    if(!positionflagsvalid(u.flags))
        return "a waiting position whose flags break its layout";
    if(u.clientnum != record->number)
        return "a waiting position of another body";
    return "";
}
