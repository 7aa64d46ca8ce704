// The relay of the local player's edits to the other editors: cell edits, the copy buffer and entering or leaving edit mode.
#include <enet/enet.h>

#include "base/memory.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"

// Relays local edits as queued messages, with the copied cubes travelling in a separate packet of
// their own. A copy sets clientnet.copybuffercounter to 0, and sending the buffer leaves it at -1.
// A paste sends the buffer first only while the counter is above 0, so one copy is not sent again
// for each paste. If packing fails, the packet still goes out with both sizes 0 and no data.
void sendcopybuffer()
{
    int unpacked = 0, packed = 0;
    uint8_t *data = nullptr;
    if(!packeditcopy(localcopy, unpacked, data, packed))
    {
        unpacked = packed = 0;
        data = nullptr;
    }
    // The extra 16 bytes are room for the three leading ints, whose encoded length is not known
    // yet. The resize below cuts the packet to the p.len bytes written.
    ENetPacket *packet = enet_packet_create(nullptr, size_t(16 + packed), ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 16 + packed);
    encint(p, msg_copybuffer);
    encint(p, unpacked);
    encint(p, packed);
    putbytes(p, data, packed);
    memfree(data);
    enet_packet_resize(packet, size_t(p.len));
    sendtoserver(packet, 1);
    clientnet.copybuffercounter = -1;
}

void sendeditop(const selection &sel, int kind, int first, int second, int third)
{
    if(!modeallowsedit(gamemode))
        return;
    const selection &s = sel;
    // the 13 selection ints as they travel
#define SELECTIONARGS s.origin[0], s.origin[1], s.origin[2], s.size[0], s.size[1], s.size[2], s.grid, s.orient, s.cx, s.cxs, s.cy, s.cys, s.corner
    // The format must match the arguments: i9 and i4 make up the 13 selection ints, so "ri9i6"
    // carries 15 with first and second, and "ri9i7" carries 16 with third. An unknown kind queues
    // nothing.
    switch(kind)
    {
    case 0:
        queuemsg(msg_editface, "ri9i6", SELECTIONARGS, first, second);
        break;
    case 1:
        queuemsg(msg_edittex, "ri9i6", SELECTIONARGS, first, second);
        break;
    case 2:
        queuemsg(msg_editmat, "ri9i6", SELECTIONARGS, first, second);
        break;
    case 3:
        queuemsg(msg_editflip, "ri9i4", SELECTIONARGS);
        break;
    case 4:
        clientnet.copybuffercounter = 0;
        queuemsg(msg_editcopy, "ri9i4", SELECTIONARGS);
        break;
    case 5:
        // the server must hold the copy before the paste arrives
        if(clientnet.copybuffercounter > 0)
        {
            sendupdates(true);
            sendcopybuffer();
        }
        queuemsg(msg_editpaste, "ri9i4", SELECTIONARGS);
        break;
    case 6:
        queuemsg(msg_editrotate, "ri9i5", SELECTIONARGS, first);
        break;
    case 7:
        queuemsg(msg_editreplace, "ri9i7", SELECTIONARGS, first, second, third);
        break;
    case 8:
        queuemsg(msg_editdelcube, "ri9i4", SELECTIONARGS);
        break;
    case EDIT_REMIP:
        queuemsg(msg_remip, "r");
        break;
    default:
        break;
    }
#undef SELECTIONARGS
}

void sendedittoggle(bool on)
{
    queuemsg(msg_edittoggle, "ri", on ? 1 : 0);
    // Both branches go by the life state at the time of the call, so the caller changes the state
    // first.
    if(playerstate(player) == lifedead)
        markplayerdead(player, true);
    else if(playerstate(player) == lifeediting && localplayer->savedlifestate == lifedead)
        showscoreboard(false);
    resetzoomstate();
    player->suiciderequest = player->spawnrequest = -2;
}
