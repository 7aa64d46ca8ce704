// The least of the parser of client packets: the connect handshake, the message gate, and skipping messages by their size.
#include <enet/enet.h>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

enum
{
    MAXNAMELENGTH = 15,
    MAXREADTEXT = 5000
};

// msg_connect: name, player model, password hash, domain and user name.
static void readconnect(clientrecord *record, packetbuffer &p)
{
    static char text[MAXREADTEXT + 1];
    decstring(text, sizeof(text), p);
    cleantext(record->playername, text, false, MAXNAMELENGTH);
    if(!record->playername[0])
        copytext(record->playername, "unnamed");
    record->playermodel = decint(p);
    fixedtext passhash, domain, user;
    decstring(passhash, sizeof(passhash), p);
    decstring(domain, sizeof(domain), p);
    decstring(user, sizeof(user), p);
    if(p.overread())
        return;
    const int reason = connectrefusal(record, passhash, domain, user);
    if(reason)
        dropremoteclient(record->number, reason);
    else
        finishhandshake(record);
}

static void skipauthanswer(packetbuffer &p)
{
    fixedtext domain, answer;
    decstring(domain, sizeof(domain), p);
    decint(p);
    decstring(answer, sizeof(answer), p);
}

// A client that has not joined may ping, connect or answer a challenge.
static void readjoining(clientrecord *record, int channel, packetbuffer &p)
{
    const int n = record->number;
    if(channel == 0)
        return;
    if(channel == 2)
    {
        dropremoteclient(n, DISC_MSGERR);
        return;
    }
    while(p.remaining() > 0 && !p.overread())
    {
        const int code = decint(p);
        if(record->connected)
        {
            // joined inside this packet: the gate first, and nothing but
            // pings and answers
            const int gated = record->local ? code : checkclientmessage(code, record);
            if(gated < 0 || code == msg_position || (code != msg_ping && code != msg_authanswer))
            {
                dropremoteclient(n, DISC_MSGERR);
                return;
            }
        }
        if(code == msg_ping)
            decint(p);
        else if(!record->connected && !record->pendingauthreason && code == msg_connect)
        {
            readconnect(record, p);
            if(findclient(n) != record)
                return;
        }
        else if(code == msg_authanswer && (record->connected || record->pendingauthreason))
            skipauthanswer(p);
        else
        {
            dropremoteclient(n, DISC_MSGERR);
            return;
        }
    }
}

void readclientpacket(int n, int channel, packetbuffer &p)
{
    if(n < 0 || channel < 0 || channel > 2)
        return;
    if(p.packet && (p.packet->flags & ENET_PACKET_FLAG_UNSEQUENCED))
        return;
    clientrecord *record = findclient(n);
    if(record && !record->connected)
    {
        readjoining(record, channel, p);
        return;
    }
    // map uploads belong to the map change
    if(channel == 2)
        return;
    while(p.remaining() > 0 && !p.overread())
    {
        const int code = checkclientmessage(decint(p), record);
        if(code == -2)
        {
            dropremoteclient(n, DISC_OVERFLOW);
            return;
        }
        const int size = messagesizeof(code);
        if(code < 0 || size <= 0)
        {
            dropremoteclient(n, DISC_MSGERR);
            return;
        }
        for(int i = 1; i < size; i++)
            decint(p);
    }
}
