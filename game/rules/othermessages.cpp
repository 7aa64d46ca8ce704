// The least of the parser of editing, transfer, administration, bot and mode messages: none has its own handling yet.
#include "game/rules/clientpacket.h"

bool readothermessage(int, int, clientrecord *, clientrecord *, packetbuffer &)
{
    return false;
}
