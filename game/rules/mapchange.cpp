// Changing the server's map and mode, reading the map's items, comparing the players' map checksums, and map uploads.
#include "game/rules/mapchange.h"

#include <climits>
#include <cstring>

#include <enet/enet.h>

#include "base/stream.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/serverlog.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "game/rules/capturerules.h"
#include "game/rules/clientpacket.h"
#include "game/rules/clientrecord.h"
#include "game/rules/collectrules.h"
#include "game/rules/ctfrules.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/mapvotes.h"
#include "game/rules/moderules.h"
#include "game/rules/playeractions.h"
#include "game/rules/protocol.h"
#include "game/rules/serverbots.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"
#include "game/rules/teams.h"

// ---- per-map state (reset by the map change) ------------------------------------------

uint32_t servermapcrc = 0;
dynarray<mapentity> servermapentities;

// ---- state that lasts across maps --------------------------------------------------------

bytestream *mapuploadfile = nullptr;
int32_t mapuploadserial = 0;
// The stored upload as the packet every download of it shares (one copy
// however many fetch it), built at the first msg_getmap. One reference is
// ours while the upload is stored.
static ENetPacket *mapuploadpacket = nullptr;

// Per map (reset by the map change): the game's map was edited or replaced since it loaded: a player who joins
// now loads another world than the editors have.
static bool mapedited = false;
// The stored upload holds the map as it is now: sent since the map loaded
// and no edit after it.
static bool mapuploadcurrent = false;

// ---- starting over ---------------------------------------------------------------------------

void clearserveritems()
{
    servermapcrc = 0;
    servermapentities.count = 0;
    serveritems.count = 0;
}

void initservergame()
{
    servermapname[0] = 0;
    clearserveritems();
}

int32_t secondsleft()
{
    if(mapmillis >= maptimelimit || intermissionend)
        return 0;
    const int32_t seconds = (maptimelimit - mapmillis) / 1000;
    return seconds < 1 ? 1 : seconds;
}

// ---- items of the map file ---------------------------------------------------------------------

void loadserveritems()
{
    clearserveritems();
    itemsunknown = true;
    if(modeflags(servergamemode) & M_EDIT)
        return;
    if(!readmapents(servermapname, servermapentities, &servermapcrc))
    {
        // a damaged file may have left a CRC half made: the server knows none
        servermapcrc = 0;
        servermapentities.count = 0;
        return;
    }
    for(int i = 0; i < servermapentities.count; i++)
        additem(i, servermapentities[i].type);
    itemsunknown = false;
}

// ---- the map change -------------------------------------------------------------------------------

// The rule set of a mode family: capture wins over flags, flags over skulls.
static moderules *rulesformode(int32_t mode)
{
    const int flags = modeflags(mode);
    if(flags & M_CAPTURE)
        return &capturemoderules;
    if(flags & M_CTF)
        return &ctfmoderules;
    if(flags & M_COLLECT)
        return &collectmoderules;
    return nullptr;
}

void changeservermap(const char *name, int32_t mode, const char *why)
{
    haltdemo();
    setserverpaused(false);
    setservergamespeed(100);
    if(activemoderules)
        activemoderules->cleanupmode();
    removeallbots();

    servergamemode = mode;
    const int32_t flags = modeflags(mode);
    const bool valid = modevalid(mode);
    mapmillis = 0;
    maptimelimit = valid && (flags & M_OVERTIME) ? LONGTIMELIMIT : STANDARDTIMELIMIT;
    intermissionend = 0;
    nextexcesscheck = 0;
    // the caller's text may be the map name itself
    if(name != servermapname)
        copytext(servermapname, name ? name : "");
    // the host reads in the log what is played and why
    serverlog("map change: %s on map %s (%s)", gamemodetext(mode, "unknown"),
              servermapname[0] ? (const char *)servermapname : "[new map]", why ? why : "map change");
    mapedited = false;
    mapuploadcurrent = false;
    loadserveritems();

    keptscores.count = 0;
    teamkillcounts.count = 0;
    teamkillschanged = false;

    if(!valid || (flags & M_LOCAL))
        dropremoteclients(DISC_LOCAL);
    sendmessage(-1, 1, "risii", msg_mapchange, (const char *)servermapname, mode, 1);
    clearteamscores();

    // the balancer still asks the old rules whether frags count
    if(valid && (flags & M_TEAM))
        autoteam();
    activemoderules = valid ? rulesformode(mode) : nullptr;
    if(modetimed(mode) && servermapname[0])
        sendmessage(-1, 1, "ri2", msg_timeleft, secondsleft());

    for(clientrecord *record : clientlist)
    {
        mapchangereset(record);
        if(valid && !(flags & M_LOCAL) && record->state.lifestate != CS_SPECTATOR)
            sendspawnstate(record);
    }

    restorebotbalance();
    if(flags & M_DEMO)
    {
        if(clientlist.count > 0)
            startdemoplayback();
    }
    else if(demonextmatch)
    {
        demonextmatch = false;
        startdemorecord();
    }
    if(activemoderules)
        activemoderules->setupmode();
}

void imposemapmode(const char *name, int32_t mode)
{
    haltdemo();
    fixedtext map;
    copytext(map, name ? name : "");
    if(!map[0] && !(modeflags(mode) & M_EDIT))
    {
        int entry = findrotationentry(mode, servermapname);
        if(entry < 0 && servermapname[0])
            entry = findrotationentry(mode, "");
        if(entry < 0)
            return;
        copytext(map, maprotation[entry].map);
    }
    if(anyremoteclient())
        broadcastformatted("local player forced %s on map %s", gamemodetext(mode, "unknown"), map[0] ? (const char *)map : "[new map]");
    changeservermap(map, mode, "forced by the local player");
}

// ---- map checks -------------------------------------------------------------------------------------

struct crctally
{
    int32_t crc;
    int32_t count;
};

static bool checksmap(const clientrecord *record)
{
    return record->state.lifestate != CS_SPECTATOR && record->state.aitype == 0;
}

static void warnmodified(clientrecord *record, int32_t requester)
{
    fixedtext text;
    formattext(text, "%s has modified map \"%s\"", displayname(record, nullptr), (const char *)servermapname);
    if(requester >= 0)
        sendmessage(requester, 1, "ris", msg_servertext, (const char *)text);
    else if(!record->mapwarned)
    {
        record->mapwarned = true;
        sendmessage(-1, 1, "ris", msg_servertext, (const char *)text);
    }
}

void comparemapcrcs(int32_t requester)
{
    if((modeflags(servergamemode) & M_EDIT) || !servermapname[0])
        return;
    dynarray<crctally> tally;
    if(servermapcrc)
    {
        // the server's own file always wins
        const crctally own = {int32_t(servermapcrc), clientlist.count + 1};
        dynarrayadd(tally, own);
    }
    int total = 0, unreported = 0;
    for(const clientrecord *record : clientlist)
    {
        if(!checksmap(record))
            continue;
        total++;
        if(!record->clientmap[0])
        {
            if(!record->clientmapcrc)
                unreported++;
            continue;
        }
        bool found = false;
        for(crctally &t : tally)
            if(t.crc == record->clientmapcrc)
            {
                t.count++;
                found = true;
                break;
            }
        if(!found)
        {
            const crctally t = {record->clientmapcrc, 1};
            dynarrayadd(tally, t);
        }
    }
    // too few reports to say what the map should be
    const int needed = total < 4 ? total : 4;
    if(!servermapcrc && total - unreported < needed)
    {
        dynarrayfree(tally);
        return;
    }
    // most reports first; the tally is short
    for(int i = 1; i < tally.count; i++)
        for(int j = i; j > 0 && tally[j].count > tally[j - 1].count; j--)
        {
            const crctally t = tally[j];
            tally[j] = tally[j - 1];
            tally[j - 1] = t;
        }
    for(clientrecord *record : clientlist)
        if(checksmap(record) && !record->clientmap[0] && record->clientmapcrc < 0)
            warnmodified(record, requester);
    if(tally.count >= 2)
        for(int i = 0; i < tally.count; i++)
        {
            if(i == 0 && tally[0].count > tally[1].count)
                continue;
            for(clientrecord *record : clientlist)
                if(checksmap(record) && record->clientmap[0] && record->clientmapcrc == tally[i].crc)
                    warnmodified(record, requester);
        }
    dynarrayfree(tally);
}

void reportclientmap(clientrecord *sender, const char *name, int32_t crc)
{
    if(!sender)
        return;
    if(strcmp(name, servermapname))
    {
        if(sender->clientmap[0])
        {
            sender->clientmap[0] = 0;
            sender->clientmapcrc = 0;
        }
        else if(sender->clientmapcrc > 0)
            sender->clientmapcrc = 0;
        return;
    }
    copytext(sender->clientmap, name);
    sender->clientmapcrc = name[0] ? crc : 1;
    comparemapcrcs(-1);
}

// ---- map uploads ---------------------------------------------------------------------------------------

// Lets go of the shared packet of the stored upload; downloads still under
// way keep it until ENet is done with them.
static void releasemapuploadpacket()
{
    if(!mapuploadpacket)
        return;
    if(--mapuploadpacket->referenceCount == 0)
        enet_packet_destroy(mapuploadpacket);
    mapuploadpacket = nullptr;
}

void receivemapupload(clientrecord *sender, packetbuffer &p)
{
    const int32_t length = p.remaining();
    const uint8_t *data = p.buf + p.len;
    p.len = p.maxlen;
    if(!sender || !(modeflags(servergamemode) & M_EDIT))
        return;
    if(sender->state.lifestate == CS_SPECTATOR && sender->privilege == PRIV_NONE && !sender->local)
        return;
    if(length > MAXMAPUPLOAD)
    {
        // the sender would otherwise wait for a map nobody gets
        fixedtext text;
        formattext(text, "map not accepted: %d bytes, the largest is %d", length, int(MAXMAPUPLOAD));
        sendmessage(sender->number, 1, "ris", msg_servertext, text);
        logdroppedinput(sender->number, "a map of %d bytes", length);
        return;
    }
    if(length <= 0)
    {
        delete mapuploadfile;
        mapuploadfile = nullptr;
        releasemapuploadpacket();
        return;
    }
    stdiostream *file = new stdiostream;
    if(!file->opentemporary())
    {
        delete file;
        sendmessage(sender->number, 1, "ris", msg_servertext, "failed to open temporary file for map");
        return;
    }
    // a full disk may fail only the flush of the buffered end
    if(file->writebytes(data, length) != length || fflush(file->file) != 0)
    {
        // a map cut short is worse than none
        delete file;
        delete mapuploadfile;
        mapuploadfile = nullptr;
        releasemapuploadpacket();
        sendmessage(sender->number, 1, "ris", msg_servertext, "failed to write temporary file for map");
        return;
    }
    // only what a map reader would start on goes out to everybody: the map
    // stored before stays
    if(!ismapfilestart(file))
    {
        delete file;
        sendmessage(sender->number, 1, "ris", msg_servertext, "map not accepted: not a map file");
        logdroppedinput(sender->number, "an upload of %d bytes that is not a map", length);
        return;
    }
    delete mapuploadfile;
    mapuploadfile = file;
    releasemapuploadpacket();
    mapuploadserial++;
    mapedited = true;
    mapuploadcurrent = true;
    broadcastformatted("[%s sent a map to server, \"/getmap\" to receive it]", displayname(sender, nullptr));
}

// Whether the peer still has fragments of the packet to send or to see
// acknowledged.
static bool peerholdspacket(ENetPeer *peer, const ENetPacket *packet)
{
    // a peer outside any host (made by hand) has no queues
    if(!peer->host)
        return false;
    ENetList *lists[] = {&peer->outgoingCommands, &peer->sentReliableCommands};
    for(ENetList *list : lists)
        for(ENetListIterator it = enet_list_begin(list); it != enet_list_end(list); it = enet_list_next(it))
            if(((ENetOutgoingCommand *)it)->packet == packet)
                return true;
    return false;
}

// Whether a map download to the record is still under way; one that is
// over is forgotten.
static bool mapdownloadpending(clientrecord *record)
{
    if(!record->mappacket)
        return false;
    ENetPeer *peer = clientnetpeer(record->number);
    if(peer && peerholdspacket(peer, record->mappacket))
        return true;
    record->mappacket = nullptr;
    return false;
}

// The packet of the stored upload: msg_sendmap and the file; null when the
// file cannot be read whole.
static ENetPacket *buildmapuploadpacket()
{
    const int64_t size = mapuploadfile->totalsize();
    if(size <= 0 || size > MAXMAPUPLOAD)
        return nullptr;
    ENetPacket *packet = enet_packet_create(nullptr, size_t(size) + 1, ENET_PACKET_FLAG_RELIABLE);
    packet->data[0] = uint8_t(msg_sendmap);
    if(!mapuploadfile->seekto(0, SEEK_SET) || mapuploadfile->readbytes(packet->data + 1, int(size)) != int(size))
    {
        enet_packet_destroy(packet);
        return nullptr;
    }
    packet->freeCallback = recordpacketfreed;
    // ours while the upload is stored
    packet->referenceCount++;
    return packet;
}

void sendmapupload(clientrecord *sender)
{
    if(!sender)
        return;
    if(!mapuploadfile)
    {
        sendmessage(sender->number, 1, "ris", msg_servertext, "no map to send");
        return;
    }
    if(mapdownloadpending(sender))
    {
        sendmessage(sender->number, 1, "ris", msg_servertext, "already sending map");
        return;
    }
    // the first download of each upload comes at once; a repeat of the same
    // one waits, so nobody can pull the map once per round trip
    // (realmillis wraps: the difference is taken modulo 2^32)
    const uint32_t since = uint32_t(realmillis) - uint32_t(sender->mapfetchtime);
    if(sender->mapfetchserial == mapuploadserial && since < uint32_t(MAPREFETCHPAUSE))
    {
        fixedtext text;
        formattext(text, "map already sent to you: \"/getmap\" again in %d seconds", int((MAPREFETCHPAUSE - since + 999) / 1000));
        sendmessage(sender->number, 1, "ris", msg_servertext, text);
        return;
    }
    if(!mapuploadpacket && !(mapuploadpacket = buildmapuploadpacket()))
    {
        sendmessage(sender->number, 1, "ris", msg_servertext, "no map to send");
        return;
    }
    broadcastformatted("[%s is getting the map]", displayname(sender, nullptr));
    sendpacketto(sender->number, 2, mapuploadpacket, -1);
    sender->mappacket = mapuploadpacket;
    sender->mapfetchserial = mapuploadserial;
    sender->mapfetchtime = realmillis;
    sender->copypending = realmillis ? realmillis : 1;
}

// ---- joining an edited map ---------------------------------------------------------------------

void notemapedited()
{
    mapedited = true;
    mapuploadcurrent = false;
}

void tellstalemap(clientrecord *record)
{
    if(!mapedited || !(modeflags(servergamemode) & M_EDIT) || record->state.aitype)
        return;
    // alone, nobody has another world than the one sent (if any)
    if(!mapuploadcurrent && !countclients(record->number, false, true, false))
        return;
    if(mapuploadcurrent)
    {
        sendmessage(record->number, 1, "ris", msg_servertext,
                    "this map was edited since it loaded: \"/getmap\" (or \"/showgui currentmap\") brings it as the others have it");
        fixedtext text;
        formattext(text, "%s has the map as it loaded, not as edited: \"/getmap\" brings them the one sent", displayname(record, nullptr));
        sendmessage(-1, 1, "risx", msg_servertext, text, record->number);
        return;
    }
    sendmessage(record->number, 1, "ris", msg_servertext,
                "this map was edited since it loaded: ask the others to \"/sendmap\", then \"/getmap\" (or \"/showgui currentmap\")");
    fixedtext text;
    formattext(text, "%s has the map as it loaded, not as edited: \"/sendmap\" sends them the current one", displayname(record, nullptr));
    sendmessage(-1, 1, "risx", msg_servertext, text, record->number);
}
