// The game's side of map settings: whether the local player may edit, and sharing and announcing the changes.
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"

// Decides whether the local player may switch to editing, and carries changed map variables to the
// server and the console. A local change goes through sendmapvar, which queues the message first
// and then has announcemapvar word it for this client's console. Both choose by the identifier's
// kind, and identifiers that are not variables are neither sent nor announced.
bool editallowed()
{
    // leaving edit mode is always allowed
    if(editmodeon)
        return true;
    if(clientnet.connected && inmultiplayer(false) && !modeallowsedit(gamemode))
    {
        consoleprinttype(CON_ERROR, "editing in multiplayer requires coop edit mode (1)");
        return false;
    }
    // the scripts may veto editing outside edit mode
    if(hasident("allowedittoggle") && !runscript("allowedittoggle"))
        return false;
    return true;
}

void announcemapvar(const gameplayer *who, const identifier *id)
{
    if(!id)
        return;
    const char *label = playerlabel(who);
    switch(id->kind)
    {
    case ID_INTVAR:
    {
        int32_t v = *id->intstore;
        fixedtext text = "";
        // Hex applies only to flagged variables with a value of zero or more, so -1 prints as
        // "-1". A maximum of 0xFFFFFF also splits the value into its three bytes: 0x102030 prints
        // as "0x102030 (16, 32, 48)".
        if(v < 0 || !(id->flags & IDF_HEX))
            formattext(text, "%d", v);
        else if(id->maxint == 0xFFFFFF)
            formattext(text, "0x%.6X (%d, %d, %d)", uint32_t(v), (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        else
            formattext(text, "0x%X", uint32_t(v));
        consoleprint("%s set map var \"%s\" to %s", label, id->name, text);
        break;
    }
    case ID_FLOATVAR:
        consoleprint("%s set map var \"%s\" to %s", label, id->name, floattext(*id->floatstore));
        break;
    case ID_STRINGVAR:
        consoleprint("%s set map var \"%s\" to \"%s\"", label, id->name, *id->stringstore);
        break;
    default:
        break;
    }
}

void sendmapvar(identifier *id)
{
    if(!modeallowsedit(gamemode))
        return;
    switch(id->kind)
    {
    case ID_INTVAR:
        // The leading 0, 1 or 2 tells the reader which form of value follows the name, so it must
        // change together with the format letters.
        queuemsg(msg_mapvar, "risi", 0, id->name, *id->intstore);
        break;
    case ID_FLOATVAR:
        queuemsg(msg_mapvar, "risf", 1, id->name, double(*id->floatstore));
        break;
    case ID_STRINGVAR:
        queuemsg(msg_mapvar, "riss", 2, id->name, *id->stringstore);
        break;
    default:
        return;
    }
    // Reached only for the three kinds that can be sent, since the default case has already
    // returned.
    announcemapvar(player, id);
}
