// Privileges and master modes: the password hash, the join test, and claiming, giving and releasing a privilege.
#include "game/rules/privileges.h"

#include <cstdio>
#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "base/tiger.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/ident.h"
#include "game/rules/bans.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/passwordguard.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "game/rules/serverupdate.h"

// Decides who may join and who holds which privilege, and keeps the master mode in step with that.
// Passwords are compared as hashes bound to one client's number and session, and remote guesses
// are reported to the password guard. connectrefusal runs the join tests in a fixed order and
// returns the first verdict reached. changeprivilege handles both claiming and releasing, then
// announces the result with the full privilege list. When no privileged or local client remains,
// the server falls back to the open mode.
static void publicserverchanged();

INTVARF(publicserver, 0, 0, 2, publicserverchanged);

// Bit n permits master mode n, as mastermodeallowed tests it. The start value equals the first
// entry of the table below, so it is right before the variable is ever changed.
uint32_t mastermodemask = 0x100F;
// Consulted by connectrefusal only in modes above MM_LOCKED; setmastermode refills it.
dynarray<uint32_t> allowedaddresses;

static void publicserverchanged()
{
    // In the low four bits, the first mask permits modes 0 to 3, the second 0 and 1, the third 0
    // to 2.
    static const uint32_t masks[3] = {0x100F, 0x0003, 0x1007};
    mastermodemask = masks[publicserver >= 0 && publicserver <= 2 ? publicserver : 0];
}

// ---- passwords ------------------------------------------------------------------------

void passwordhash(int number, uint32_t sessionid, const char *password, char *out, int outsize)
{
    char text[320];
    // Number and session id make the hash useless for any other session. The password is cut at
    // 259 characters, which with two numbers and two spaces always fits the 320 bytes.
    snprintf(text, sizeof(text), "%d %u %.259s", number, sessionid, password ? password : "");
    // A failed hash leaves an empty result, which checkpassword treats as no match.
    if(!hashtohex(text, out, outsize) && outsize > 0)
        out[0] = 0;
    // the password's plain text does not stay on the stack
    memset(text, 0, sizeof(text));
}

bool checkpassword(const clientrecord *record, const char *password, const char *given)
{
    fixedtext expected;
    passwordhash(record->number, record->sessionid, password, expected, sizeof(expected));
    return expected[0] && given && hashtextmatches(given, expected);
}

int givenpassword(const clientrecord *record, const char *password, const char *given, const char *which)
{
    // Local clients are compared directly, and their mistakes are not recorded.
    if(record->local)
        return checkpassword(record, password, given) ? PASSWORD_RIGHT : PASSWORD_WRONG;
    // Asked before comparing, so an answer of PASSWORD_WAIT says nothing about whether the
    // password was right.
    if(!passwordheard(clientipaddr(record->number)))
        return PASSWORD_WAIT;
    if(checkpassword(record, password, given))
    {
        noterightpassword(record->number);
        return PASSWORD_RIGHT;
    }
    return notewrongpassword(record->number, which) ? PASSWORD_BANNED : PASSWORD_WRONG;
}

// ---- the join test -------------------------------------------------------------------

static bool addressallowed(uint32_t address)
{
    for(uint32_t allowed : allowedaddresses)
        if(allowed == address)
            return true;
    return false;
}

// Returns DISC_NONE to let the client in, or else the reason to turn it away.
int connectrefusal(clientrecord *record, const char *given)
{
    if(record->local)
        return DISC_NONE;
    if(!modevalid(servergamemode) || (modeflags(servergamemode) & M_LOCAL))
        return DISC_LOCAL;
    // an address that guessed passwords is kept out before any is looked at
    if(passwordbanned(clientipaddr(record->number)))
        return DISC_IPBAN;
    if(serverpass[0])
    {
        const int verdict = givenpassword(record, serverpass, given, "server");
        // With a server password set, this verdict is final: the admin password, client limit, ban
        // lists and private mode below are not reached. A PASSWORD_WAIT also ends as
        // DISC_PASSWORD.
        return verdict == PASSWORD_RIGHT ? DISC_NONE : verdict == PASSWORD_BANNED ? DISC_IPBAN : DISC_PASSWORD;
    }
    // without a hash nothing was guessed
    if(adminpass[0] && given && given[0])
    {
        const int verdict = givenpassword(record, adminpass, given, "admin");
        // The right admin password passes over the client limit, the ban lists and private mode. A
        // wrong one that brings no ban falls through to the ordinary tests.
        if(verdict == PASSWORD_RIGHT)
            return DISC_NONE;
        if(verdict == PASSWORD_BANNED)
            return DISC_IPBAN;
    }
    int humans = 0;
    for(const clientrecord *other : clientlist)
        if(other->state.aitype == 0)
            humans++;
    if(humans >= maxclients)
        return DISC_MAXCLIENTS;
    const uint32_t address = clientipaddr(record->number);
    if(isbanned(address) || isgloballybanned(address))
        return DISC_IPBAN;
    if(servermastermode <= MM_LOCKED)
        return DISC_NONE;
    return addressallowed(address) ? DISC_NONE : DISC_PRIVATE;
}

// ---- claiming and releasing ----------------------------------------------------------

static void tellclaimant(const clientrecord *record, const char *text)
{
    sendmessage(record->number, 1, "ris", msg_servertext, text);
}

static bool anyprivileged()
{
    // Local clients count even without a claimed privilege, so their presence keeps the master
    // mode from being reset.
    for(const clientrecord *other : clientlist)
        if(other->local || other->privilege > PRIV_NONE)
            return true;
    return false;
}

void writeprivilegelist(packetbuffer &p)
{
    encint(p, msg_privileges);
    encint(p, servermastermode);
    for(const clientrecord *other : clientlist)
        if(other->privilege > PRIV_NONE)
        {
            encint(p, other->number);
            encint(p, other->privilege);
        }
    // Ends the list, which carries no count of its pairs.
    encint(p, -1);
}

// The announcement and the privilege list in one reliable packet to everybody.
static void sendprivileges(const char *announcement)
{
    ENetPacket *packet = enet_packet_create(nullptr, 512, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 512);
    encint(p, msg_servertext);
    encstring(announcement, p);
    writeprivilegelist(p);
    // The packet was made with room to spare and is cut to the bytes written.
    enet_packet_resize(packet, size_t(p.len));
    sendtoall(1, packet, -1);
    // ENet frees a packet once its last queued copy is done; one that was queued for nobody has no
    // references and must be destroyed here.
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

// Returns whether the request is acceptable. With trial set, it stops before changing anything,
// though a refusal is still told to the claimant.
bool changeprivilege(clientrecord *record, bool claim, const char *passhash, const char *authname,
                     const char *authdomain, int authprivilege, bool force, bool trial)
{
    const bool named = authname && authname[0];
    if(named && !claim)
        return false;
    int32_t wanted = PRIV_NONE;
    int32_t released = PRIV_NONE;
    if(claim)
    {
        // A local client needs no password. Anyone else without a matching admin hash gets the
        // level the caller passed in.
        if(record->local || (adminpass[0] && passhash && passhash[0] && checkpassword(record, adminpass, passhash)))
            wanted = PRIV_ADMIN;
        else
            wanted = authprivilege;
        if(record->privilege > PRIV_NONE)
        {
            // Already holding as much counts as success, without a change or an announcement.
            if(wanted <= record->privilege)
                return true;
        }
        else if(wanted <= PRIV_MASTER && !force)
        {
            if(record->state.lifestate == CS_SPECTATOR)
            {
                tellclaimant(record, "Spectators may not claim master.");
                return false;
            }
            for(const clientrecord *other : clientlist)
                if(other != record && other->privilege > PRIV_NONE)
                {
                    tellclaimant(record, "Master is already claimed.");
                    return false;
                }
            if(!named && !(mastermodemask & MASTERMODE_AUTOAPPROVE))
            {
                tellclaimant(record, "This server requires you to use the \"/auth\" command to claim master.");
                return false;
            }
        }
        if(trial)
            return true;
        record->privilege = wanted;
    }
    else
    {
        if(record->privilege <= PRIV_NONE)
            return false;
        if(trial)
            return true;
        // The old level is saved for the announcement before it is cleared.
        released = record->privilege;
        record->privilege = PRIV_NONE;
        if(record->state.lifestate == CS_SPECTATOR && !record->local)
            reassignbots(record);
    }
    // Checked after the change, so it sees the record's new privilege.
    if(!anyprivileged())
    {
        servermastermode = MM_OPEN;
        allowedaddresses.count = 0;
    }
    fixedtext announcement;
    const char *name = displayname(record, nullptr);
    if(!claim)
        formattext(announcement, "%s relinquished %s", name, privilegetext(released));
    else if(!named)
        formattext(announcement, "%s claimed %s", name, privilegetext(wanted));
    else if(authdomain && authdomain[0])
        formattext(announcement, "%s claimed %s as '\fs\f5%s\fr' [\fs\f0%s\fr]", name, privilegetext(wanted), authname,
                   authdomain);
    else
        formattext(announcement, "%s claimed %s as '\fs\f5%s\fr'", name, privilegetext(wanted), authname);
    sendprivileges(announcement);
    checkpauseallowed();
    return true;
}

void relinquishprivilege(clientrecord *record)
{
    changeprivilege(record, false, "", nullptr, nullptr, PRIV_NONE, false, false);
}

// ---- master modes ---------------------------------------------------------------------

void setmastermode(int32_t mode)
{
    servermastermode = mode;
    // The old list goes in every case, so choosing private again takes a fresh snapshot. Clients
    // present now can come back from the same address later.
    allowedaddresses.count = 0;
    if(mode == MM_PRIVATE)
        for(const clientrecord *record : clientlist)
            dynarrayadd(allowedaddresses, clientipaddr(record->number));
}

bool mastermodeallowed(int32_t mode)
{
    // The range test comes before the shift, which is undefined for a negative count.
    return mode >= 0 && mode <= 3 && (mastermodemask & (1u << mode));
}
