// Playing a demo file back to the clients in the demo mode.
#include "game/rules/demorecord.h"

#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "base/gzipstream.h"
#include "base/stream.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Plays the demo named after the current map to the clients. startdemoplayback opens the file and
// checks its header, demoplaybackstep sends records as the clock reaches them, and enddemoplayback
// closes the file and restores the clients. A non-null demoplayback marks a running demo for all
// three. Each record's time is read ahead into nextdemotime, so between steps the file stands just
// before a channel and a length.
bytestream *demoplayback = nullptr;
int32_t demomillis = 0;
int32_t nextdemotime = 0;

// False means fewer than four bytes were left, and value is then untouched; this is also how
// playback meets the ordinary end of a file.
static bool readint32(bytestream *s, int32_t &value)
{
    uint8_t b[4];
    if(s->readbytes(b, 4) != 4)
        return false;
    value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

static void refusedemo(const char *file, int32_t value, int32_t newest)
{
    broadcastformatted("demo \"%s\" requires an %s version of Vosk 2: Kelvorandix", file, value > newest ? "newer" : "older");
}

void startdemoplayback()
{
    if(demoplayback)
        return;
    fixedtext file;
    formattext(file, "%s.dmo", (const char *)servermapname);
    gzipstream *reader = opengzipfile(file, "rb", nullptr, 0);
    if(!reader)
    {
        broadcastformatted("could not read demo \"%s\"", (const char *)file);
        return;
    }
    uint8_t header[DEMOHEADERSIZE];
    const int got = reader->readbytes(header, sizeof(header));
    int32_t version = 0, protocol = 0;
    memcpy(&version, header + 16, 4);
    memcpy(&protocol, header + 20, 4);
    // the file is little-endian like the machines this runs on
    if(got != DEMOHEADERSIZE || memcmp(header, demomagic, sizeof(demomagic)))
        broadcastformatted("\"%s\" is not a demo file", (const char *)file);
    else if(version != DEMOVERSION)
        refusedemo(file, version, DEMOVERSION);
    else if(protocol != PROTOCOL_VERSION)
        refusedemo(file, protocol, PROTOCOL_VERSION - 1);
    else
    {
        broadcastformatted("playing demo \"%s\"", (const char *)file);
        demoplayback = reader;
        demomillis = 0;
        sendmessage(-1, 1, "ri3", msg_demoplayback, 1, -1);
        if(!readint32(demoplayback, nextdemotime))
            enddemoplayback();
        return;
    }
    // Reached by a refused file only: an accepted reader now belongs to demoplayback and is
    // deleted by enddemoplayback.
    delete reader;
}

void demoplaybackstep()
{
    if(!demoplayback)
        return;
    demomillis += framemillis;
    // One tick may owe several records: with the clock at 120 and records at 100, 110 and 130, two
    // go out and 130 stays in nextdemotime.
    while(demomillis >= nextdemotime)
    {
        int32_t channel = 0, length = 0;
        if(!readint32(demoplayback, channel) || !readint32(demoplayback, length))
        {
            enddemoplayback();
            return;
        }
        // a damaged record ends the playback before anything is allocated for it
        if(channel < 0 || channel > 2 || length < 0 || length > MAXDEMOCHUNK)
        {
            enddemoplayback();
            return;
        }
        // The extra byte holds msg_demopacket in front of the record, so even a record of length 0
        // makes a valid packet.
        ENetPacket *packet = enet_packet_create(nullptr, size_t(length) + 1, 0);
        if(!packet)
        {
            enddemoplayback();
            return;
        }
        packet->data[0] = msg_demopacket;
        if(demoplayback->readbytes(packet->data + 1, length) != length)
        {
            enet_packet_destroy(packet);
            enddemoplayback();
            return;
        }
        sendpacketto(-1, channel, packet, -1);
        // ENet counts the peers a packet is queued for; one queued for nobody is freed by no one
        // else.
        if(!packet->referenceCount)
            enet_packet_destroy(packet);
        if(!demoplayback)
            return;
        if(!readint32(demoplayback, nextdemotime))
        {
            enddemoplayback();
            return;
        }
    }
}

void enddemoplayback()
{
    if(!demoplayback)
        return;
    delete demoplayback;
    demoplayback = nullptr;
    for(clientrecord *record : clientlist)
        if(record->state.aitype == 0)
            sendmessage(record->number, 1, "ri3", msg_demoplayback, 0, record->number);
    broadcasttext("demo playback finished");
    // A second loop, so that the clients have their own numbers back before the first welcome goes
    // out.
    for(clientrecord *record : clientlist)
        if(record->state.aitype == 0)
            sendwelcomepacket(record);
}
