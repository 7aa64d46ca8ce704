// The per-frame server update, pause and game speed, and flushing the participants' positions and messages to the others.
#include "game/rules/serverupdate.h"

#include <cstring>

#include <enet/enet.h>

#include "base/memory.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientpacket.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/gameaction.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/moderules.h"
#include "game/rules/playeractions.h"
#include "game/rules/protocol.h"
#include "game/rules/serverbots.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"

// Advances the game server by one frame and forwards what the participants sent. servertick moves
// map time and runs actions, items, the mode and the intermission only while clients were present
// and the game is not paused; its connection checks run either way. flushgamepackets copies the
// waiting positions and messages into one chunk, cuts it into parts and queues a window of each
// part for each remote receiver. The chunk's use count ties the two ends together: sendpart raises
// it for each queued packet, and chunkpacketfreed lowers it and frees the memory at zero.
dynarray<flushchunk> flushchunks;
uint32_t lastflushtime = 0;
int32_t lastchunklength = 0;

enum
{
    FLUSHINTERVAL = 33,
    // Compared against realmillis, so a pause does not stretch it; the two intermission and item
    // times below are counted in map time and do stand still.
    HANDSHAKETIMEOUT = 15000,
    INTERMISSIONTIME = 10000,
    ITEMSOONTIME = 10000,
    // what a bundle's header (code, number, length) takes at most
    BUNDLEHEADER = 10,
    MINSPEED = 10,
    MAXSPEED = 1000,
    // what may wait for a client's acknowledgement besides its downloads; a
    // client that takes its data slower than the game makes it is dropped
    // before what it pins grows without bound
    MAXPEERBACKLOG = 4 * 1024 * 1024,
    BACKLOGCHECKINTERVAL = 1000
};

// ---- pause and speed -----------------------------------------------------------------------

bool serverpaused()
{
    return serverispaused;
}

void pausebyclient(bool paused, int client)
{
    // Without a change there is no message, so repeated requests do not reach the clients.
    if(serverispaused == paused)
        return;
    serverispaused = paused;
    sendmessage(-1, 1, "riii", msg_pausegame, paused ? 1 : 0, client);
}

void setserverpaused(bool paused)
{
    // The -1 fills the message's client field when no client asked for the change.
    pausebyclient(paused, -1);
}

void checkpauseallowed()
{
    // An empty clientlist also ends the pause, because the loop below then finds nobody who may
    // keep it.
    if(!serverispaused)
        return;
    // only someone who may end the pause keeps it: nobody else could
    for(const clientrecord *record : clientlist)
        if(restrictedsender(record, restrictpausegame))
            return;
    setserverpaused(false);
}

void speedbyclient(int32_t speed, int client)
{
    // Clamping comes before the comparison, so a request for 5000 at speed 1000 counts as no
    // change and sends nothing.
    if(speed < MINSPEED)
        speed = MINSPEED;
    if(speed > MAXSPEED)
        speed = MAXSPEED;
    if(speed == servergamespeed)
        return;
    servergamespeed = speed;
    sendmessage(-1, 1, "riii", msg_gamespeed, speed, client);
}

void setservergamespeed(int32_t speed)
{
    speedbyclient(speed, -1);
}

// The percentage is not divided out here: 33 ms at speed 100 gives 3300, so the result is in
// hundredths of a millisecond and the caller has to scale it back.
int32_t speedadjustedtime(int32_t t)
{
    // a long stall at a high speed must not overflow the frame's time
    int64_t scaled = int64_t(t) * servergamespeed;
    // At speed 1000 the product passes the 32-bit range after about 2147 seconds; the result then
    // stays at the limit instead of wrapping to a negative time.
    if(scaled > INT32_MAX)
        return INT32_MAX;
    if(scaled < INT32_MIN)
        return INT32_MIN;
    return int32_t(scaled);
}

// ---- the game's course ------------------------------------------------------------------------

bool gameover()
{
    // Reaching the limit exactly already counts as over, and an untimed mode is not over whatever
    // mapmillis says.
    return modetimed(servergamemode) && mapmillis >= maptimelimit;
}

void beginintermission()
{
    sendmessage(-1, 1, "ri2", msg_timeleft, 0);
    if(activemoderules)
        activemoderules->onintermission();
    // The speed goes back to normal and the clients are told, unless it already is 100.
    if(servergamespeed != 100)
    {
        servergamespeed = 100;
        sendmessage(-1, 1, "riii", msg_gamespeed, 100, -1);
    }
    // intermissionend doubles as the state: 0 means not begun, a positive value is the map time at
    // which it ends, and servertick stores -1 once it has ended.
    intermissionend = mapmillis + INTERMISSIONTIME;
}

void endgamenow()
{
    // Pulling the limit down to the present makes gameover() true for a timed mode from here on; a
    // limit already passed stays as it is.
    if(mapmillis < maptimelimit)
        maptimelimit = mapmillis;
    // Any nonzero value, the -1 of a finished intermission included, keeps a second one from
    // starting.
    if(!intermissionend)
        beginintermission();
}

void checkintermission()
{
    if(mapmillis >= maptimelimit && !intermissionend)
        beginintermission();
}

void flushposition(clientrecord *record)
{
    // With nobody to send to, the bytes stay in the buffer instead of being dropped.
    if(!record->positionbuffer.count || !(anyremoteclient() || demorecord))
        return;
    // Flags of 0 make the packet unreliable and let ENet copy the bytes, which is why the buffer
    // can be emptied below while the packet is still queued.
    ENetPacket *packet = enet_packet_create(record->positionbuffer.buf, size_t(record->positionbuffer.count), 0);
    sendtoall(0, packet, record->ownernumber);
    // ENet counts a reference for each peer a packet is queued to. At zero nobody will free it
    // later, so it has to be destroyed here.
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
    // Emptied so that the next regular flush does not send the same positions again.
    record->positionbuffer.count = 0;
}

// ---- the tick ------------------------------------------------------------------------------------

static void runactions()
{
    for(clientrecord *record : clientlist)
    {
        // The quad time is lowered before the actions are flushed, so they already see this
        // frame's value. With 20 ms left and a 33 ms frame it stops at 0 and does not go negative.
        int32_t &quad = record->state.quadtime;
        if(framemillis > 0 && quad)
            quad = quad > framemillis ? quad - framemillis : 0;
        flushactions(record, mapmillis);
    }
}

static void countdownitems()
{
    if(!framemillis)
        return;
    for(int i = 0; i < serveritems.count; i++)
    {
        serveritem &item = serveritems[i];
        // A spawntime of 0 means that no respawn is pending.
        if(!item.spawntime)
            continue;
        // Keeping the old value lets the warning fire only in the frame that crosses the mark:
        // 10020 less 33 gives 9987 and sends msg_itemsoon, while the next frame starts below 10000
        // and stays silent.
        const int32_t before = item.spawntime;
        item.spawntime -= framemillis;
        if(item.spawntime <= 0)
        {
            // Whatever the frame overshot is discarded, since a negative rest would be counted
            // down again as a pending respawn.
            item.spawntime = 0;
            item.spawned = true;
            sendmessage(-1, 1, "ri2", msg_itemappears, i);
        }
        else if(before > ITEMSOONTIME && item.spawntime <= ITEMSOONTIME &&
                (item.type == ITEM_HEALTHBOOST || item.type == ITEM_QUAD))
            sendmessage(-1, 1, "ri2", msg_itemsoon, item.type);
    }
}

static void dropstaleconnections()
{
    for(int i = connectinglist.count - 1; i >= 0; i--)
    {
        // A drop may shorten the list by more than the current entry, so the index is checked
        // again before it is used.
        if(i >= connectinglist.count)
            continue;
        clientrecord *record = connectinglist[i];
        if(realmillis - record->connecttime > HANDSHAKETIMEOUT)
            dropremoteclient(record->number, DISC_TIMEOUT);
    }
}

// The bytes queued to the peer or sent and not yet acknowledged, leaving out
// the record's map and demo downloads (one at a time each, and bounded by
// their own limits).
static int64_t peerbacklog(const clientrecord *record, ENetPeer *peer)
{
    int64_t bytes = 0;
    // a peer outside any host (made by hand) has no queues
    if(!peer->host)
        return 0;
    // The first list holds what still waits to be sent, the second what was sent reliably and
    // awaits its acknowledgement.
    ENetList *lists[] = {&peer->outgoingCommands, &peer->sentReliableCommands};
    for(ENetList *list : lists)
        for(ENetListIterator it = enet_list_begin(list); it != enet_list_end(list); it = enet_list_next(it))
        {
            // ENet's list node is the first member of an outgoing command, so the iterator can be
            // read as the command itself.
            const ENetOutgoingCommand *command = (const ENetOutgoingCommand *)it;
            // Commands without a packet carry no payload. Counting fragmentLength takes a large
            // packet fragment by fragment, so the fragments already acknowledged no longer weigh
            // in.
            if(command->packet && command->packet != record->mappacket && command->packet != record->demopacket)
                bytes += command->fragmentLength;
        }
    return bytes;
}

static void dropbackloggedpeers()
{
    static uint32_t lastcheck = 0;
    // The unsigned difference stays right when the clock wraps around.
    if(uint32_t(realmillis) - lastcheck < uint32_t(BACKLOGCHECKINTERVAL))
        return;
    lastcheck = uint32_t(realmillis);
    // dropping changes the lists: the numbers first
    dynarray<int> drops;
    for(clientrecord *record : clientlist)
    {
        // Bots have no connection of their own and are passed over.
        ENetPeer *peer = record->state.aitype ? nullptr : clientnetpeer(record->number);
        if(!peer)
            continue;
        const int64_t backlog = peerbacklog(record, peer);
        if(backlog > MAXPEERBACKLOG)
        {
            const clientslot *slot = clientslotat(record->number);
            serverlog("client (%s) leaves %lld bytes unacknowledged", slot ? slot->hostname : "unknown", (long long)backlog);
            dynarrayadd(drops, record->number);
        }
    }
    for(int n : drops)
        dropremoteclient(n, DISC_OVERFLOW);
    dynarrayfree(drops);
}

void servertick()
{
    // hadclients was set at the end of the previous tick, so the first tick after an idle spell
    // does not yet advance the map.
    const bool running = hadclients && !serverpaused();
    if(running)
    {
        // Map time moves before everything else, so actions, items and limits are all judged at
        // the new time.
        mapmillis += framemillis;
        if(modeflags(servergamemode) & M_DEMO)
            demoplaybackstep();
        else if(!modevalid(servergamemode) || !gameover())
        {
            runactions();
            countdownitems();
            if(botcheckpending)
                checkbots();
            if(activemoderules)
                activemoderules->updatemode();
        }
    }
    // From here the checks run during a pause and on an idle server too.
    dropstaleconnections();
    dropbackloggedpeers();
    purgeexpiredbans();
    // A nextexcesscheck of 0 means that none is planned.
    if(nextexcesscheck && nextexcesscheck < mapmillis && !gameover())
        checkexcess();
    if(teamkillschanged)
        checkteamkills();
    if(running)
    {
        // The test on the previous map time keeps a map's very first frame from ending it, and
        // without a map name there is no game to end.
        if(modetimed(servergamemode) && servermapname[0] && mapmillis - framemillis > 0 && mapmillis >= maptimelimit &&
           !intermissionend)
            beginintermission();
        // An intermission begun at map time 600000 ends in the first frame past 610000. The demo
        // is closed before checkvotes, and -1 is stored first so that it cannot overwrite a value
        // set while the votes are handled.
        if(intermissionend > 0 && intermissionend < mapmillis)
        {
            finishdemorecord();
            intermissionend = -1;
            checkvotes(true);
        }
    }
    hadclients = clientlist.count > 0;
}

// ---- flushing -------------------------------------------------------------------------------------

static void chunkpacketfreed(ENetPacket *packet)
{
    // ENet hands over only the packet, so its chunk is found by the address of its data.
    for(int i = 0; i < flushchunks.count; i++)
    {
        flushchunk &chunk = flushchunks[i];
        if(packet->data < chunk.data || packet->data >= chunk.data + chunk.length)
            continue;
        if(chunk.uses-- <= 1)
        {
            memfree(chunk.data);
            // The last entry moves into the gap, so the order of flushchunks is not kept and an
            // index may come to name another chunk.
            flushchunks[i] = flushchunks[flushchunks.count - 1];
            flushchunks.count--;
        }
        return;
    }
}

// The write cursor over the chunk: the current part begins at start and
// holds used bytes; free is what is left behind it.
struct chunkcursor
{
    int32_t chunk;
    uint8_t *start;
    int32_t used;
    int32_t free;
    bool overflow;
};

static void write(chunkcursor &c, const uint8_t *bytes, int32_t n)
{
    // Bytes that do not fit are cut off, so nothing is written past the chunk.
    const int32_t room = c.free - c.used;
    if(n > room)
    {
        n = room < 0 ? 0 : room;
        c.overflow = true;
    }
    memcpy(c.start + c.used, bytes, size_t(n));
    c.used += n;
}

// Credits the bytes just written at `at` to the owner, so its receivers' window skips them.
static void credit(clientrecord *owner, const chunkcursor &c, uint8_t *at, int32_t n)
{
    // A bundlestart below the current part belongs to one already sent, so counting begins afresh.
    // Otherwise the bytes directly follow the owner's earlier ones, because eachsource visits an
    // owner and its bots in a row.
    if(!owner->bundlestart || owner->bundlestart < c.start)
    {
        owner->bundlestart = at;
        owner->bundlelength = n;
    }
    else
        owner->bundlelength += n;
}

static void sendpart(chunkcursor &c, int channel)
{
    const int32_t length = c.used;
    if(!length)
        return;
    // The demo gets the part once, before the second copy is made.
    demoappend(channel, c.start, length);
    // the part twice over: a receiver's window wraps past its own bytes
    int32_t copy = length;
    if(copy > c.free - length)
    {
        copy = c.free - length < 0 ? 0 : c.free - length;
        c.overflow = true;
    }
    memcpy(c.start + length, c.start, size_t(copy));
    // The packets point straight into the chunk instead of copying it, so the chunk must outlive
    // them all.
    const uint32_t flags = ENET_PACKET_FLAG_NO_ALLOCATE |
                           (channel == 1 && forwardreliably ? ENET_PACKET_FLAG_RELIABLE : 0);
    for(clientrecord *record : clientlist)
    {
        if(record->state.aitype != 0)
            continue;
        uint8_t *from = c.start;
        int32_t size = length;
        // In a part of 100 bytes whose bytes 30 to 50 are the receiver's own, the window starts at
        // 50 and is 80 long: it takes 50 to 100 and then the first 30 bytes of the second copy.
        if(record->bundlestart && record->bundlestart >= c.start)
        {
            from = record->bundlestart + record->bundlelength;
            size = length - record->bundlelength;
        }
        // A size of 0 means that the whole part came from this receiver and there is nothing to
        // send.
        if(size <= 0 || from + size > c.start + length + copy)
            continue;
        ENetPacket *packet = enet_packet_create(from, size_t(size), flags);
        sendpacketto(record->number, channel, packet, -1);
        // Only a queued packet is counted and given the callback. One destroyed here must not have
        // it, or it would take away a use that was never added.
        if(packet->referenceCount)
        {
            flushchunks[c.chunk].uses++;
            packet->freeCallback = chunkpacketfreed;
        }
        else
            enet_packet_destroy(packet);
    }
    // The next part begins behind both copies, which is why the chunk is allocated at twice the
    // total.
    c.start += length + copy;
    c.free -= length + copy;
    c.used = 0;
}

// Visits each remote client and then its bots without a break. credit relies on this order to keep
// one owner's bytes in a single run.
template<class F>
static void eachsource(F visit)
{
    for(clientrecord *owner : clientlist)
    {
        if(owner->state.aitype != 0)
            continue;
        visit(owner, owner);
        for(clientrecord *bot : owner->bots)
            visit(owner, bot);
    }
}

static bool buildflushchunk()
{
    int32_t total = 0;
    for(clientrecord *record : clientlist)
    {
        record->overflowcount = 0;
        record->bundlestart = nullptr;
        total += record->positionbuffer.count;
        if(record->messagebuffer.count)
            total += record->messagebuffer.count + BUNDLEHEADER;
    }
    lastchunklength = 2 * total;
    if(!total)
    {
        // The request for reliable forwarding covers one flush, even one with nothing to send.
        forwardreliably = false;
        return false;
    }
    flushchunk made = {0, 2 * total, (uint8_t *)memalloc(size_t(2 * total))};
    dynarrayadd(flushchunks, made);
    const int32_t index = flushchunks.count - 1;
    // Parts are split by this limit, but a single source is never split: one larger than the limit
    // makes a part of its own. Without a usable MTU the whole chunk serves as the limit.
    int32_t limit = hostmtu() - 100;
    if(limit <= 0)
        limit = made.length;
    chunkcursor c = {index, made.data, 0, made.length, false};

    eachsource([&](clientrecord *owner, clientrecord *source) {
        const int32_t n = source->positionbuffer.count;
        if(!n)
            return;
        // With a limit of 1300 and 1200 bytes used, a source of 200 first sends off the 1200 and
        // then opens the next part. An empty part sends nothing.
        if(c.used + n > limit)
            sendpart(c, 0);
        uint8_t *at = c.start + c.used;
        const int32_t before = c.used;
        write(c, source->positionbuffer.buf, n);
        source->positionbuffer.count = 0;
        credit(owner, c, at, c.used - before);
    });
    // A part travels on one channel, so the remaining positions must leave before the first
    // message is written.
    sendpart(c, 0);

    eachsource([&](clientrecord *owner, clientrecord *source) {
        const int32_t n = source->messagebuffer.count;
        if(!n)
            return;
        if(c.used + n + BUNDLEHEADER > limit)
            sendpart(c, 1);
        uint8_t header[16];
        bytebuffer h = {header, 0, int32_t(sizeof(header))};
        encint(h, msg_clientbundle);
        // The header names the source itself, which may be a bot, while the bytes are credited to
        // its owner.
        encint(h, source->number);
        encuint(h, n);
        uint8_t *at = c.start + c.used;
        const int32_t before = c.used;
        write(c, header, h.len);
        write(c, source->messagebuffer.buf, n);
        source->messagebuffer.count = 0;
        credit(owner, c, at, c.used - before);
    });
    sendpart(c, 1);

    forwardreliably = false;
    // With no packet queued, for instance when the only client would get just its own bytes back,
    // no callback will ever come and the chunk is freed here.
    if(flushchunks[index].uses > 0)
        return true;
    memfree(flushchunks[index].data);
    flushchunks[index] = flushchunks[flushchunks.count - 1];
    flushchunks.count--;
    return false;
}

bool flushgamepackets(bool force)
{
    if(clientlist.empty() || (!anyremoteclient() && !demorecord))
        return false;
    const uint32_t now = enet_time_get();
    const uint32_t elapsed = now - lastflushtime;
    if(elapsed <= 32 && !force)
        return false;
    const bool sent = buildflushchunk();
    // Advances by whole slots only: after 50 ms the clock moves 33 and the other 17 count towards
    // the next slot. A forced flush after 10 ms moves it by 0.
    lastflushtime += (elapsed / FLUSHINTERVAL) * FLUSHINTERVAL;
    return sent;
}
