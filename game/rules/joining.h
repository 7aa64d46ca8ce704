// Joining the game server, the welcome packet, scores kept for returning players, leaving, and removing and handing over bots.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// A network client joins in two steps: joinclient when its slot is taken
// (the record goes to connectinglist and gets msg_serverinfo), then
// finishhandshake when its msg_connect is accepted (the record moves to
// clientlist and gets the welcome packet that brings it up to date). Scores
// of players who leave are kept by address and name until the map changes.
// Main thread only.

struct clientrecord;
struct packetbuffer;

struct keptscore
{
    uint32_t address;
    fixedtext name;
    int32_t maxhealth, frags, flags, deaths, teamkills, shotdamage, damagedealt, timeplayed;
    float effectiveness;
};
// Emptied at every map change.
extern dynarray<keptscore> keptscores;
// Set whenever the set of humans or bots changes; the bot manager clears it.
extern bool botcheckpending;

// ---- joining --------------------------------------------------------------------------

// A network client's slot n was taken: 2 ("server is in local mode") when the
// mode is invalid or local only, else 0 after msg_serverinfo went out.
int joinclient(int n);
// The same for a listen server's own player; never refuses.
void joinlocalclient(int n);
void sendserverinfo(clientrecord *record);
// The message gate: the code, -1 (refused) or -2 (overflow). Counts the
// message into the record's overflowcount.
int checkclientmessage(int code, clientrecord *record);
// Whether the record can play on the current map or the server must change it.
bool hasplayablemap(const clientrecord *record);
void finishhandshake(clientrecord *record);
// The welcome packet for a record, or with null for a demo; returns its channel.
int writewelcome(packetbuffer &p, clientrecord *record);
void sendwelcomepacket(clientrecord *record);
// msg_botinfo for a bot, msg_playerinfo for a human.
void writeplayerinfo(packetbuffer &p, const clientrecord *record);
// The introductions of every connected record but the excluded number.
void writeotherplayers(packetbuffer &p, int excluded);
// The record's introduction to everybody but its own client.
void announceplayer(const clientrecord *record);
void broadcastplayerstate(const clientrecord *record);
// Sets botcheckpending for a human.
void markbotcheck(const clientrecord *record);
// Peers the host makes beyond maxclients.
int extrapeers();

// ---- kept scores -------------------------------------------------------------------------

// The kept score of the record's address and name; without insert also the
// live scores of another connected record of the same address and name (a
// copy), null when there is none; with insert a new entry when absent. Null
// for a network record without address.
keptscore *findkeptscore(clientrecord *record, bool insert);
void keepscore(clientrecord *record);
// Whether a kept score was found and given back.
bool restorekeptscore(clientrecord *record);

// ---- leaving ------------------------------------------------------------------------------

void leaveclient(int n);
void leavelocalclient(int n);

// ---- bots and privileges --------------------------------------------------------------------

void removebot(clientrecord *bot);
void removeallbots();
// The newest bot that has a host; false when there is none.
bool removenewestbot();
// The playing human with the fewest bots, other than the excluded record.
clientrecord *findbothost(const clientrecord *excluded);
// Hands the record's bots to other hosts, or leaves them hostless.
void reassignbots(clientrecord *record);
void revokeprivilege(clientrecord *record);
