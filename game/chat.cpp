// Chat from the command line.
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "game/player.h"

void say(const char *text)
{
    consoleprinttype(CON_CHAT, "%s:\f0 %s", player->name, text);
    // the text goes to the server with the outgoing messages once a
    // connection exists; there is none to send to yet
}
SCRIPTCOMMAND(say, "C");
