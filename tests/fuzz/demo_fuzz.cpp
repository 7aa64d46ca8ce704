// Fuzz target: demo files played back by the server in the demo mode, in the server's own build; the playback starts only for a demo of this version and protocol, sends its records at their times, and ends at the first record the file does not hold whole.
#include <cstring>
#include <string>

#include <enet/enet.h>

#include "base/gzipstream.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzserver.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/support/gamewire.h"
#include "tests/support/streamtesting.h"

// The playback clock is followed this far: a match ends long before demo
// times of days, and the ticks stay few.
static const int32_t PLAYEDMILLIS = 60000;

static void joinplayer()
{
    const int n = connectremoteclient(playerpeer());
    if(n < 0)
        abort();
    const wire w = wire().connect("fuzzer");
    ENetPacket *packet = enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    handleclientpacket(packet, n, 1);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

// The file's bytes behind the gzip layer, as the server's reader gives them.
static std::string unpacked(const uint8_t *data, size_t size)
{
    if(size < 2 || data[0] != 0x1F || data[1] != 0x8B)
        return std::string((const char *)data, size);
    memorystream src;
    src.data.assign((const char *)data, size);
    gzipstream *gz = opengzipfile("", "rb", &src, 0);
    if(!gz)
        return "";
    std::string out, buf(65536, '\0');
    int n;
    while(out.size() < (size_t(64) << 20) && (n = gz->readbytes(&buf[0], int(buf.size()))) > 0)
        out.append(buf.data(), size_t(n));
    delete gz;
    return out;
}

// The playback as the file describes it, read apart from the server's reader.
struct expectedplayback
{
    const std::string &bytes;
    size_t at = 0;
    bool playing = false;
    int32_t next = 0;

    bool int32(int32_t &v)
    {
        if(bytes.size() - at < 4)
            return false;
        uint32_t u = 0;
        for(int i = 0; i < 4; i++)
            u |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        at += 4;
        v = int32_t(u);
        return true;
    }

    explicit expectedplayback(const std::string &b) : bytes(b)
    {
        int32_t version = 0, protocol = 0;
        if(bytes.size() < DEMOHEADERSIZE || memcmp(bytes.data(), demomagic, sizeof(demomagic)))
            return;
        at = sizeof(demomagic);
        if(!int32(version) || !int32(protocol) || version != DEMOVERSION || protocol != PROTOCOL_VERSION)
            return;
        playing = int32(next);
    }

    // The records due at the clock: every one held whole is sent.
    void due(int32_t clock)
    {
        while(playing && clock >= next)
        {
            int32_t channel = 0, length = 0;
            if(!int32(channel) || !int32(length) || channel < 0 || channel > 2 || length < 0 || size_t(length) > bytes.size() - at)
            {
                playing = false;
                return;
            }
            at += size_t(length);
            playing = int32(next);
        }
    }
};

static void setup()
{
    fuzzhome();
    if(enet_initialize() != 0 || !setlogfile("/dev/null"))
        abort();
    startservergame();
    hadclients = true;
    serverispaused = false;
    servergamespeed = 100;
    joinplayer();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setup(), true);
    (void)ready;
    writefuzzgzip(data, size, "demos/fuzz.dmo");
    const std::string bytes = unpacked(data, size);
    expectedplayback expected(bytes);

    servergamemode = -1;
    copytext(servermapname, "demos/fuzz");
    // the match outlasts the clock followed
    mapmillis = 0;
    maptimelimit = 10 * PLAYEDMILLIS;
    startdemoplayback();
    FUZZCHECK((demoplayback != nullptr) == expected.playing);
    if(demoplayback)
        FUZZCHECK(nextdemotime == expected.next);
    while(demoplayback && demomillis <= PLAYEDMILLIS && nextdemotime <= PLAYEDMILLIS)
    {
        // a tick up to the next record's time, then through it
        int32_t step = nextdemotime - demomillis;
        step = step < 0 ? 0 : step > 10000 ? 10000 : step;
        framemillis = step;
        servertick();
        framemillis = 0;
        expected.due(demomillis);
        FUZZCHECK((demoplayback != nullptr) == expected.playing);
        if(demoplayback)
            FUZZCHECK(nextdemotime == expected.next);
    }
    enddemoplayback();
    FUZZCHECK(!demoplayback);
    servergamemode = 0;
    return 0;
}
