// The interface of the server-side rules of a mode family (capture, flags, skulls), and the active rule set.
#pragma once

#include <cstdint>

#include "base/bufferview.h"
#include "base/dynarray.h"

struct clientrecord;
struct packetbuffer;
struct _ENetPacket;

// At most one rule set is active: activemoderules points to the one static
// instance of the capture, flag or collect rules, or is null in every other
// mode. The map change swaps it: cleanupmode on the old rules, then the
// pointer changes, then setupmode on the new rules once the players were
// reset and respawned. Every caller checks activemoderules for null; without
// rules every hook is skipped, spawning is allowed and a kill is worth what
// standardkillvalue says. The defaults below do nothing. The rule sets know
// two teams, "good" and "evil" (compared on at most 5 bytes); any other team
// belongs to neither. Main thread only.

// One team's score as the rules count it, for the extended server info.
struct teamscorepair
{
    const char *team; // points into the rules' own data
    int32_t score;
};

class moderules
{
public:
    virtual ~moderules() {}

    // ---- players entering, leaving and moving ----
    // A participant leaves editing or spectating, or the rules' own set-up
    // brings a live player in.
    virtual void onentergame(clientrecord *) {}
    // A participant leaves the game (disconnecting) or starts editing or
    // spectating.
    virtual void onleavegame(clientrecord *, bool) {}
    // A live participant moved from one position (and game-clip state) to
    // another; called before the new position is stored.
    virtual void onmove(clientrecord *, const float *, bool, const float *, bool) {}

    // ---- spawning and deaths ----
    // Whether the participant may spawn now (connecting: in the welcome packet).
    virtual bool mayspawn(clientrecord *, bool) { return true; }
    // A participant spawned.
    virtual void onspawn(clientrecord *) {}
    // What a kill is worth to the actor: by default 1, or -1 for a kill of
    // oneself or of a team mate.
    virtual int killvalue(clientrecord *target, clientrecord *actor);
    // The target died (actor null for a suicide).
    virtual void ondeath(clientrecord *, clientrecord *) {}

    // ---- teams ----
    // Whether the participant may change from one team to another.
    virtual bool maychangeteam(clientrecord *, const char *, const char *) { return true; }
    // The bot team balancer moved a bot from one team to another.
    virtual void onchangeteam(clientrecord *, const char *, const char *) {}

    // ---- the rules' course ----
    // The rules' part of the welcome packet (record null for a demo), or,
    // not connecting, the rules' news when their objects change.
    virtual void writemodewelcome(clientrecord *, packetbuffer &, bool) {}
    // Once per server tick while the game runs.
    virtual void updatemode() {}
    // On the rules of the old mode, at a map change.
    virtual void cleanupmode() {}
    // On the rules of the new mode, last in a map change.
    virtual void setupmode() {}
    // A new empty map was made in the edit mode, after the map state was reset.
    virtual void onnewmap() {}
    // The intermission begins.
    virtual void onintermission() {}

    // ---- scores for the server info ----
    // Frags are not the score (the team balancer then ranks everybody alike).
    virtual bool hidesfrags() { return false; }
    virtual int teamscoreof(const char *) { return 0; }
    // Appends the rules' (team, score) pairs.
    virtual void listteamscores(dynarray<teamscorepair> &) {}
    // The rules' information on a team; false when they write none.
    virtual bool writeteaminfo(const char *, packetbuffer &) { return false; }
};

extern moderules *activemoderules;

// 1 for "good", 2 for "evil", 0 for any other team (compared on 5 bytes).
int ruleteamindex(const char *team);

// A random number below n (n > 0), as the rules draw them.
int ruledraw(int n);

// One entry of a client's set-up list: a leading value (an ammo kind or a
// team) and a position sent times 16, raised to 0 where negative. False
// once the list was read past its end.
bool readsetupentry(bytebuffer &p, int32_t &value, float *position);

// Sends a packet built through p reliably to everybody on channel 1, and
// frees it when nobody holds it.
void sendbuiltpacket(_ENetPacket *packet, const packetbuffer &p);

// The default worth of a kill, for the rules and for games without rules.
int standardkillvalue(const clientrecord *target, const clientrecord *actor);
