// The editor text of particle entities and the grass switch the GL set-up tunes.
#include "engine/particles/particles.h"

#include "base/fixedtext.h"
#include "engine/gameseam.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"

// Registered here so that the GL set-up can tune it before the
// configuration runs; the depth target's settings live with the others.
INTVARP(grass, 0, 0, 1);

bool particleattrinfo(const liveentity *e, char *buffer)
{
    const char *name = entitytypename(e->type);
    // colours are 12-bit values, shown in hexadecimal
    const unsigned short a3 = uint16_t(e->attr3), a4 = uint16_t(e->attr4);
    switch(e->attr1)
    {
    case 0:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        formattext(buffer, "%s %d %d %d 0x%.3hX %d", name, e->attr1, e->attr2, e->attr3, a4, e->attr5);
        return true;
    case 3:
        formattext(buffer, "%s %d %d 0x%.3hX %d %d", name, e->attr1, e->attr2, a3, e->attr4, e->attr5);
        return true;
    case 5:
    case 6:
        formattext(buffer, "%s %d %d 0x%.3hX 0x%.3hX %d", name, e->attr1, e->attr2, a3, a4, e->attr5);
        return true;
    default:
        return false;
    }
}
