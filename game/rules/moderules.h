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
};

extern moderules *activemoderules;
