// Recording demos, the demo list and sending and clearing its entries.
#include "game/rules/demorecord.h"

#include <cstdarg>
#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "base/gzipstream.h"
#include "base/memory.h"
#include "base/stream.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/ident.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Writes a match's broadcasts into a gzip stream over a temporary file and keeps finished
// recordings in memory for clients to fetch. startdemorecord opens both streams and writes the
// header and a welcome record, demoappend adds packets, and finishdemorecord closes the writer and
// has storedemo copy the file into demolist. A non-null demorecord marks a running recording,
// while demotempfile lives on until the compressed bytes are read back from it.
INTVAR(maxdemos, 0, 5, 25);
INTVAR(maxdemosize, 0, 16, 64);

const char demomagic[16] = {'K', 'E', 'L', 'V', 'O', 'R', 'A', 'N', 'D', 'I', 'X', '_', 'D', 'E', 'M', 'O'};

dynarray<demoentry> demolist;
bytestream *demorecord = nullptr;
bool demonextmatch = false;

// The temporary file under the gzip writer; it outlives the writer until the
// recording is stored.
static stdiostream *demotempfile = nullptr;

enum
{
    MEGABYTE = 1 << 20,
    // what the gzip writer may still add after the limit was reached
    DEMOSLACK = 65536,
    WELCOMEGROWTH = 5000
};

// Shifting an unsigned copy gives the same little-endian bytes for negative values too; 259
// becomes 3, 1, 0, 0. readint32 in the playback code is the inverse.
static void putint32(uint8_t *out, int32_t value)
{
    const uint32_t v = uint32_t(value);
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

// Either limit at 0 turns keeping off. finishdemorecord asks at the end of a recording, so a limit
// changed during the match counts.
static bool demoslimited()
{
    return maxdemos <= 0 || maxdemosize <= 0;
}

// The host's log tells each recording's start, end and fate; a listen
// server's own console logs what every client is told already.
static void demolog(const char *format, ...) PRINTF_FORMAT(1, 2);
static void demolog(const char *format, ...)
{
    if(!isdedicated())
        return;
    va_list args;
    va_start(args, format);
    serverlogva(format, args);
    va_end(args);
}

// Tells every client and the log why a recording is not kept.
static void demolost(const char *text)
{
    broadcasttext(text);
    demolog("%s", text);
}

// ---- recording ------------------------------------------------------------------------------

void startdemorecord()
{
    const int32_t flags = modeflags(servergamemode);
    if(!modevalid(servergamemode) || (flags & (M_EDIT | M_LOCAL)) || demorecord)
        return;
    stdiostream *file = new stdiostream;
    gzipstream *writer = file->opentemporary() ? opengzipfile(nullptr, "wb", file, 9) : nullptr;
    if(!writer)
    {
        delete file;
        // players who asked for a recording should not believe one runs
        broadcasttext("could not start recording demo");
        return;
    }
    broadcasttext("recording demo");
    demolog("demo recording started: %s on map %s", gamemodetext(servergamemode, "unknown"),
            servermapname[0] ? (const char *)servermapname : "[new map]");
    // Both pointers are set before the first record: demoappend does nothing without demorecord,
    // and it may already finish the recording, which needs demotempfile.
    demotempfile = file;
    demorecord = writer;
    uint8_t header[DEMOHEADERSIZE];
    memcpy(header, demomagic, sizeof(demomagic));
    putint32(header + 16, DEMOVERSION);
    putint32(header + 20, PROTOCOL_VERSION);
    demorecord->writebytes(header, sizeof(header));

    ENetPacket *packet = enet_packet_create(nullptr, WELCOMEGROWTH, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, WELCOMEGROWTH);
    const int channel = writewelcome(p, nullptr);
    // packet->data is fetched only after writewelcome, since growing an ENet packet can move its
    // bytes. The demo gets a copy, so the packet is destroyed unsent.
    demoappend(channel, packet->data, p.len);
    enet_packet_destroy(packet);
}

void demoappend(int channel, const uint8_t *data, int length)
{
    if(!demorecord || length < 0)
        return;
    // The time is the map clock; playback runs its own clock from 0 and sends the record once that
    // clock reaches this value.
    uint8_t head[12];
    putint32(head, mapmillis);
    putint32(head + 4, channel);
    putint32(head + 8, length);
    demorecord->writebytes(head, sizeof(head));
    if(length > 0)
        demorecord->writebytes(data, length);
    // At maxdemosize 16 the recording ends at 16777216 compressed bytes. At 0 the first record
    // already ends it, and finishdemorecord then drops it.
    if(demorecord->rawposition() >= int64_t(maxdemosize) * MEGABYTE)
        finishdemorecord();
}

// written: no write of the gzip writer failed.
static void storedemo(bool written)
{
    // a failed write (a full disk) leaves no demo, nor does a buffered end
    // that cannot reach the file
    if(!written || fflush(demotempfile->file) != 0 || ferror(demotempfile->file))
    {
        demolost("could not write the recorded demo");
        return;
    }
    const int64_t size = demotempfile->totalsize();
    // The slack covers what the writer flushes when it closes, so a recording stopped by the limit
    // still fits: 16 megabytes allow 16842752 bytes. Even at 64 the limit is 67174400, so the
    // casts of size to int below lose nothing.
    const int64_t limit = int64_t(maxdemosize) * MEGABYTE + DEMOSLACK;
    if(size <= 0 || size > limit)
    {
        // a cut gzip stream would be no demo at all
        demolost("demo recording was too large to keep");
        return;
    }
    uint8_t *data = (uint8_t *)memalloc(size_t(size));
    if(!demotempfile->seekto(0) || demotempfile->readbytes(data, int(size)) != int(size))
    {
        memfree(data);
        demolost("could not read the recorded demo");
        return;
    }
    // Old entries go only once the new file has been read whole, so a failed recording costs no
    // earlier demo. With maxdemos 5 and five entries kept, 5 + 1 is over the limit and the oldest
    // goes.
    trimdemos(1);
    demoentry entry = {};
    writedemoinfo(entry.info, sizeof(entry.info), time(nullptr), servergamemode, servermapname, size);
    // The list owns the buffer from here on; freedemo releases it.
    entry.data = data;
    entry.length = int32_t(size);
    dynarrayadd(demolist, entry);
    broadcastformatted("demo \"%s\" recorded", entry.info);
    demolog("demo kept as number %d: %s", demolist.count, entry.info);
}

void finishdemorecord()
{
    if(!demorecord)
        return;
    // the writer finishes its stream into the file before it goes
    bytestream *writer = demorecord;
    // Cleared before anything is announced, so a broadcast made while the demo is stored can
    // neither be appended nor finish the recording a second time.
    demorecord = nullptr;
    // a failed write ends the gzip stream
    const bool written = !writer->atend();
    delete writer;
    demolog("demo recording finished");
    if(!demotempfile)
        return;
    if(!demoslimited())
        storedemo(written);
    else
        demolog("demo not kept: maxdemos or maxdemosize is 0");
    delete demotempfile;
    demotempfile = nullptr;
}

// The choice follows servergamemode, so this has to run while that still names the mode being
// left.
void haltdemo()
{
    if(modeflags(servergamemode) & M_DEMO)
        enddemoplayback();
    else
        finishdemorecord();
}

// ---- the demo list ----------------------------------------------------------------------------

static void freedemo(demoentry &entry)
{
    memfree(entry.data);
    entry.data = nullptr;
}

void trimdemos(int room)
{
    // The count test ends the loop when room alone exceeds maxdemos, as with maxdemos 0 and room
    // 1, where the list is simply emptied.
    while(demolist.count > 0 && demolist.count + room > maxdemos)
    {
        freedemo(demolist[0]);
        dynarrayremove(demolist, 0);
    }
}

void writedemoinfo(char *info, int size, time_t when, int32_t mode, const char *map, int64_t bytes)
{
    char stamp[64] = "";
    // ctime returns null for a time it cannot convert, which leaves the stamp empty; otherwise its
    // text ends in a newline, cut off below.
    const char *text = ctime(&when);
    copytextsize(stamp, text ? text : "", sizeof(stamp));
    for(int n = int(strlen(stamp)); n > 0 && (stamp[n - 1] == ' ' || stamp[n - 1] == '\n' || stamp[n - 1] == '\t' || stamp[n - 1] == '\r'); n--)
        stamp[n - 1] = 0;
    // Exactly 1048576 bytes still prints as 1024.00kB; 1572864 bytes prints as 1.50MB.
    const bool mega = bytes > MEGABYTE;
    const double amount = double(bytes) / (mega ? MEGABYTE : 1024);
    snprintf(info, size_t(size), "%s: %s, %s, %.2f%s", stamp, gamemodetext(mode, "unknown"), map, amount,
             mega ? "MB" : "kB");
}

void senddemolist(int n)
{
    ENetPacket *packet = enet_packet_create(nullptr, WELCOMEGROWTH, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, WELCOMEGROWTH);
    encint(p, msg_demolist);
    encint(p, demolist.count);
    for(const demoentry &entry : demolist)
        encstring(entry.info, p);
    // Cuts the packet from its initial allocation down to the bytes written, or the unused tail
    // would be sent too.
    enet_packet_resize(packet, size_t(p.len));
    sendpacketto(n, 1, packet, -1);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

void senddemo(clientrecord *record, int d)
{
    if(!record || record->demopacket)
        return;
    // On an empty list the newest is number 0, which the range test below turns away.
    if(d == 0)
        d = demolist.count;
    if(d < 1 || d > demolist.count)
        return;
    const demoentry &entry = demolist[d - 1];
    ENetPacket *packet = sendmessage(record->number, 2, "rim", msg_demofile, entry.length, entry.data);
    if(packet)
    {
        // ENet calls this when it frees the packet, the moment from which demopacket would point
        // at released memory.
        packet->freeCallback = recordpacketfreed;
        record->demopacket = packet;
    }
}

void removedemos(int d)
{
    if(d == 0)
    {
        cleardemolist();
        broadcasttext("cleared all demos");
    }
    else if(d >= 1 && d <= demolist.count)
    {
        freedemo(demolist[d - 1]);
        // Later entries move down by one, so after demo 2 is cleared the former demo 3 is reached
        // as 2.
        dynarrayremove(demolist, d - 1);
        broadcastformatted("cleared demo %d", d);
    }
}

void cleardemolist()
{
    for(demoentry &entry : demolist)
        freedemo(entry);
    // Resetting count runs no cleanup for the entries, so their buffers have to be freed first.
    demolist.count = 0;
}
