// The player's authentication keys and which one a server's domain gets.
#include "game/authkeys.h"

authkeyrecord *lookupauthkey(const char *)
{
    return nullptr;
}
