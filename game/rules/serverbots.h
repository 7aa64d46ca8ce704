// Bots on the game server: adding and removing them on request, the bot limit, spreading them over the human hosts and keeping bot teams even.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// A bot is a clientrecord (number 128 and up, aitype 1) that the server owns
// but one human client, its host, runs: that client sends the bot's
// positions and actions. botslots (clientrecord.h) holds the bots by number
// - 128; a host that leaves hands its bots on, or leaves them hostless until
// the next bot check removes them. Whenever humans or bots come and go,
// botcheckpending (joining.h) asks the server tick for checkbots. Main
// thread only.

struct clientrecord;

// Script variables, not persistent.
// The most bots a master or auth player may have running (0..32).
extern int32_t serverbotlimit;
// Move bots between teams to even out team sizes (0..1).
extern int32_t serverbotbalance;

// ---- requests --------------------------------------------------------------------------

// Adds a bot or wakes a hostless one, while fewer hosted bots than the limit
// exist (a limit below 0 or from 32 up is 32); false when the limit is reached.
bool createbot(int32_t skill, int32_t limit);
// msg_addbot: false, with "failed to create or assign bot" to a privileged
// requester, when no bot was made; an unprivileged requester is ignored.
bool requestaddbot(clientrecord *record, int32_t skill);
// msg_delbot: removes the newest bot that has a host.
void requestdelbot(clientrecord *record);
// Null acts for the server itself; a record must be local or an admin.
void setbotlimit(clientrecord *record, int32_t limit);
// Null acts for the server itself; a record must be local or privileged.
void setbotbalance(clientrecord *record, bool on);
// At a map change: balancing comes back on when nobody is left who could
// have switched it off.
void restorebotbalance();

// ---- hosts, teams and the check ------------------------------------------------------------

// Moves the bot to the host, or with null leaves it hostless.
void setbothost(clientrecord *bot, clientrecord *host);
// The bot check of the server tick; nothing unless botcheckpending is set.
void checkbots();
// One team and how many non-spectators are on it.
struct teamcount
{
    char name[5];
    int32_t count;
};
// The teams of clientlist, largest first and by name among equals, with
// "good" and "evil" added at 0 while there are fewer than two.
void buildteamlist(dynarray<teamcount> &list);
// The last team of that list.
const char *smallestteam();
