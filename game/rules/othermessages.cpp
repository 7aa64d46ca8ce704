// The parser's editing, copy-buffer, bot and team-mode messages.
#include <cstring>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/world/entities.h"
#include "game/rules/capturerules.h"
#include "game/rules/clientpacket.h"
#include "game/rules/clientrecord.h"
#include "game/rules/collectrules.h"
#include "game/rules/ctfrules.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/protocol.h"
#include "game/rules/serverbots.h"
#include "game/rules/servergame.h"

enum
{
    MAXITEMINDEX = 9999,
    MAXCOPYBYTES = 65536,
    // the longest name or text value a client reads of a map variable
    MAXMAPVARCHARS = 259
};

static bool spectator(const clientrecord *record)
{
    return record->state.lifestate == CS_SPECTATOR;
}

// ---- editing ------------------------------------------------------------------------------------

static void readedittoggle(clientrecord *sender, packetbuffer &p, int start)
{
    const bool entering = decint(p) != 0;
    if(!sender || p.overread())
        return;
    if(!sender->local && !(modeflags(servergamemode) & M_EDIT))
        return;
    playergamestate &s = sender->state;
    if(entering)
    {
        if(s.lifestate != CS_ALIVE && s.lifestate != CS_DEAD)
            return;
        if(activemoderules)
            activemoderules->onleavegame(sender, false);
        s.stateatedit = s.lifestate;
        s.lifestate = CS_EDITING;
        deleteactions(sender);
        s.rockets.count = 0;
        s.grenades.count = 0;
    }
    else
    {
        if(s.lifestate != CS_EDITING)
            return;
        if(activemoderules)
            activemoderules->onentergame(sender);
        s.lifestate = s.stateatedit;
    }
    relaymessage(sender, p, start);
}

// Whether an entity type is an item the current mode spawns.
static bool spawnableitem(int32_t type)
{
    if(type < FIRSTITEM || type > LASTITEM)
        return false;
    if(!modevalid(servergamemode))
        return true;
    const int32_t flags = modeflags(servergamemode);
    if(flags & M_NOITEMS)
        return false;
    return !(flags & M_NOAMMO) || type >= ITEM_HEALTH;
}

static void readeditent(clientrecord *sender, packetbuffer &p, int start)
{
    const int32_t index = decint(p);
    float o[3];
    for(float &f : o)
        f = float(decint(p)) / 16.0f;
    const int32_t type = decint(p);
    int32_t attr[5];
    for(int32_t &a : attr)
        a = decint(p);
    if(!sender || p.overread() || spectator(sender))
        return;
    relaymessage(sender, p, start);
    // what the clients refuse to apply stays out of the item list too
    if(index > MAXITEMINDEX || !validentedit(index, o, type, attr[0], attr[1], attr[2], attr[3], attr[4]))
        return;
    const bool spawnable = spawnableitem(type);
    if(index >= serveritems.count)
    {
        if(!spawnable)
            return;
        const serveritem empty = {0, 0, false};
        while(serveritems.count <= index)
            dynarrayadd(serveritems, empty);
    }
    serveritem &item = serveritems[index];
    item.type = type;
    if(spawnable ? !item.spawned : (item.spawned || item.spawntime))
    {
        item.spawned = false;
        item.spawntime = spawnable ? 1 : 0;
    }
}

static void releasecopy(clientrecord *record)
{
    if(!record->copypacket)
        return;
    if(--record->copypacket->referenceCount == 0)
        enet_packet_destroy(record->copypacket);
    record->copypacket = nullptr;
}

static void readnewmap(clientrecord *sender, packetbuffer &p, int start)
{
    const int32_t size = decint(p);
    if(!sender || p.overread() || !playingorprivileged(sender))
        return;
    if(size >= 0)
    {
        servermapname[0] = 0;
        clearserveritems();
        for(clientrecord *record : clientlist)
        {
            record->clientmap[0] = 0;
            record->clientmapcrc = 0;
        }
        itemsunknown = false;
        if(activemoderules)
            activemoderules->onnewmap();
    }
    relaymessage(sender, p, start);
}

// Steps over up to n bytes; bytes missing at the end only shorten the run.
static int skipbytes(packetbuffer &p, int32_t n)
{
    const int32_t k = n < p.remaining() ? n : p.remaining();
    if(k <= 0)
        return 0;
    p.len += k;
    return k;
}

static void readcopybuffer(clientrecord *sender, packetbuffer &p)
{
    const int32_t unpacked = decint(p);
    const int32_t packed = decint(p);
    if(!sender)
    {
        skipbytes(p, packed);
        return;
    }
    releasecopy(sender);
    if(spectator(sender) || p.overread())
    {
        skipbytes(p, packed);
        return;
    }
    const uint8_t *bytes = p.buf + p.len;
    int32_t length = 0;
    int32_t size = 0;
    if(packed >= 1 && packed <= MAXCOPYBYTES && unpacked > 0)
    {
        length = skipbytes(p, packed);
        size = unpacked;
    }
    else
        skipbytes(p, packed);
    ENetPacket *packet = enet_packet_create(nullptr, size_t(length) + 32, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer q = makepacketbuffer(packet, 0);
    encint(q, msg_copybuffer);
    encint(q, sender->number);
    encint(q, length ? size : 0);
    encint(q, length);
    putbytes(q, bytes, length);
    enet_packet_resize(packet, size_t(q.len));
    packet->referenceCount++;
    sender->copypacket = packet;
}

// Steps over a text to its terminator; its length in characters, or -1 when
// the packet ends first. Receivers keep a char of each character's wire
// value, so one past a byte (0x100 reads as a terminator) is marked wide:
// they would end or read the text elsewhere.
static int32_t skipwiretext(packetbuffer &p, bool &wide)
{
    for(int32_t n = 0;; n++)
    {
        if(p.remaining() <= 0)
            return -1;
        const int32_t c = decint(p);
        if(!c)
            return p.overread() ? -1 : n;
        if(c < -128 || c > 255)
            wide = true;
    }
}

// The variable is relayed byte for byte, so what the receivers read must end
// where it ends: a known kind, and texts they read whole (their names and
// values hold 259 characters) with their terminators.
static void readmapvar(int n, clientrecord *sender, packetbuffer &p, int start)
{
    const int32_t kind = decint(p);
    bool wide = false;
    const int32_t namelength = skipwiretext(p, wide);
    int32_t valuelength = 0;
    if(kind == 0)
        decint(p);
    else if(kind == 1)
        decfloat(p);
    else if(kind == 2)
        valuelength = skipwiretext(p, wide);
    if(!sender || p.overread() || spectator(sender))
        return;
    if(kind < 0 || kind > 2)
        logdroppedinput(n, "a map variable of kind %d", kind);
    else if(namelength < 0 || valuelength < 0)
        logdroppedinput(n, "a map variable with an unterminated text");
    else if(wide)
        logdroppedinput(n, "a map variable with a character past a byte");
    else if(namelength > MAXMAPVARCHARS || valuelength > MAXMAPVARCHARS)
        logdroppedinput(n, "a map variable with a text of %d characters", namelength > valuelength ? namelength : valuelength);
    else
        relaymessage(sender, p, start);
}

// ---- team modes -------------------------------------------------------------------------------
// A list meant for other rules, or for none, is read and dropped: taking its
// count for the next code would disconnect an honest client whose list
// crossed a mode change.

static void skipsetuplist(packetbuffer &p)
{
    for(int32_t left = decint(p); left > 0 && !p.overread(); left--)
        for(int i = 0; i < 4; i++)
            decint(p);
}

// The map's objects are taken from a player of the server's own map.
static bool commitssetup(const clientrecord *sender)
{
    return sender && playingorprivileged(sender) && !strcmp(sender->clientmap, servermapname);
}

static void readsetuplist(int code, clientrecord *sender, packetbuffer &p)
{
    const bool commit = commitssetup(sender);
    if(code == msg_basesetup && activemoderules == &capturemoderules)
        capturemoderules.parsebases(p, commit);
    else if(code == msg_flagsetup && activemoderules == &ctfmoderules)
        ctfmoderules.parseflags(p, commit);
    else if(code == msg_skullsetup && activemoderules == &collectmoderules)
        collectmoderules.parseskullbases(p, commit);
    else
        skipsetuplist(p);
}

// The objective messages a player sends; read whole, acted on only by the
// rules they belong to.
static void readobjectivemessage(int code, clientrecord *sender, clientrecord *player, packetbuffer &p)
{
    int32_t values[2] = {0, 0};
    for(int i = 1; i < messagesizeof(code) && i <= 2; i++)
        values[i - 1] = decint(p);
    if(!sender || !player || p.overread() || !playingorprivileged(sender))
        return;
    switch(code)
    {
    case msg_ammorefill:
        if(activemoderules == &capturemoderules)
            capturemoderules.takebaseammo(player);
        break;
    case msg_flagtaken:
        if(activemoderules == &ctfmoderules)
            ctfmoderules.takeflag(player, values[0], values[1]);
        break;
    case msg_flagdropask:
        if(activemoderules == &ctfmoderules)
            ctfmoderules.dropflags(player, nullptr);
        break;
    case msg_skulltaken:
        if(activemoderules == &collectmoderules)
            collectmoderules.takeskull(player, values[0]);
        break;
    case msg_skullsbanked:
        if(activemoderules == &collectmoderules)
            collectmoderules.bankskulls(player, values[0]);
        break;
    default:
        break;
    }
}

// ---- the dispatch ------------------------------------------------------------------------------

bool readothermessage(int code, int n, clientrecord *sender, clientrecord *player, packetbuffer &p, int start)
{
    switch(code)
    {
    case msg_edittoggle:
        readedittoggle(sender, p, start);
        return true;
    case msg_editent:
        readeditent(sender, p, start);
        return true;
    case msg_editcopy:
        if(sender)
        {
            releasecopy(sender);
            sender->copytime = realmillis ? realmillis : 1;
        }
        return false;
    case msg_editpaste:
        if(sender && !spectator(sender))
            sendcopybuffer(sender);
        return false;
    case msg_newmap:
        readnewmap(sender, p, start);
        return true;
    case msg_copybuffer:
        readcopybuffer(sender, p);
        return true;
    case msg_mapvar:
        readmapvar(n, sender, p, start);
        return true;
    case msg_addbot:
    {
        const int32_t skill = decint(p);
        if(sender && !p.overread())
            requestaddbot(sender, skill);
        return true;
    }
    case msg_delbot:
        if(sender)
            requestdelbot(sender);
        return true;
    case msg_botlimit:
    {
        const int32_t limit = decint(p);
        if(sender && !p.overread())
            setbotlimit(sender, limit);
        return true;
    }
    case msg_botbalance:
    {
        const bool on = decint(p) != 0;
        if(sender && !p.overread())
            setbotbalance(sender, on);
        return true;
    }
    case msg_basesetup:
    case msg_flagsetup:
    case msg_skullsetup:
        readsetuplist(code, sender, p);
        return true;
    case msg_ammorefill:
    case msg_flagtaken:
    case msg_flagdropask:
    case msg_skulltaken:
    case msg_skullsbanked:
        readobjectivemessage(code, sender, player, p);
        return true;
    default:
        return false;
    }
}
