// Chat from the command line: to everyone and to the local player's team.
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"

static void sayteam(const char *text);

SCRIPTCOMMAND(say, "C");
SCRIPTCOMMAND(sayteam, "C");

void say(const char *text)
{
    consoleprinttype(CON_CHAT, "%s:\f0 %s", playerlabel(player), text);
    queuemsg(msg_say, "rcs", player, text);
}

static void sayteam(const char *text)
{
    consoleprinttype(CON_TEAMCHAT, "%s:\f1 %s", playerlabel(player), text);
    queuemsg(msg_teamsay, "rcs", player, text);
}
