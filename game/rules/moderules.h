// The interface of the server-side rules of a mode family (capture, flags, skulls), and the active rule set.
#pragma once

#include <cstdint>

struct clientrecord;
struct packetbuffer;

// At most one rule set is active; every caller checks activemoderules for
// null, and without rules every hook is skipped and spawning is allowed.
// The defaults do nothing.
class moderules
{
public:
    virtual ~moderules() {}
    // A participant leaves the game (disconnecting) or starts editing or
    // spectating.
    virtual void onleavegame(clientrecord *, bool) {}
    // Whether the participant may spawn now (connecting: in the welcome packet).
    virtual bool mayspawn(clientrecord *, bool) { return true; }
    // The rules' part of the welcome packet (record null for a demo).
    virtual void writemodewelcome(clientrecord *, packetbuffer &, bool) {}
    // A live participant moved from one position (and game-clip state) to another.
    virtual void onmove(clientrecord *, const float *, bool, const float *, bool) {}
    // A participant spawned.
    virtual void onspawn(clientrecord *) {}
    // What a kill is worth to the actor: by default 1, or -1 for a kill of
    // oneself or of a team mate.
    virtual int killvalue(clientrecord *target, clientrecord *actor);
    // The target died (actor null for a suicide).
    virtual void ondeath(clientrecord *, clientrecord *) {}
    // Once per server tick while the game runs.
    virtual void updatemode() {}
    // The intermission begins.
    virtual void onintermission() {}
    // Whether the participant may change from one team to another.
    virtual bool maychangeteam(clientrecord *, const char *, const char *) { return true; }
};

extern moderules *activemoderules;

// The default worth of a kill, for the rules and for games without rules.
int standardkillvalue(const clientrecord *target, const clientrecord *actor);
