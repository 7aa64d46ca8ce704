// The client's queued messages read back from its outqueue, for tests of what the game relays.
#pragma once

#include <string>
#include <vector>

#include "base/wirecode.h"
#include "engine/script/ident.h"
#include "game/clientnet.h"
#include "game/rules/protocol.h"

// One message as queued: its code and its values (ints; for msg_mapvar the
// kind, then the value in i, f or s by kind).
struct queuedmessage
{
    int code = -1;
    std::vector<int> ints;
    std::string name;
    float f = 0;
    std::string s;
};

// Decodes the outqueue without changing it; msg_actas shows as a message of
// its own. Stops at a code whose fields it cannot tell.
inline std::vector<queuedmessage> queuedmessages()
{
    std::vector<queuedmessage> out;
    bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
    while(b.remaining() > 0)
    {
        queuedmessage m;
        m.code = decint(b);
        if(m.code == msg_mapvar)
        {
            int kind = decint(b);
            m.ints.push_back(kind);
            char name[260];
            decstring(name, sizeof(name), b);
            m.name = name;
            if(kind == 0)
                m.ints.push_back(decint(b));
            else if(kind == 1)
                m.f = decfloat(b);
            else
            {
                char text[5000];
                decstring(text, sizeof(text), b);
                m.s = text;
            }
        }
        else
        {
            int size = messagesizeof(m.code);
            if(size <= 0)
                break;
            for(int i = 1; i < size; i++)
                m.ints.push_back(decint(b));
        }
        if(b.overread())
            break;
        out.push_back(m);
    }
    return out;
}

inline std::vector<queuedmessage> queuedwithcode(int code)
{
    std::vector<queuedmessage> all = queuedmessages(), some;
    for(const queuedmessage &m : all)
        if(m.code == code)
            some.push_back(m);
    return some;
}

// Empties the outqueue as a flush would.
inline void clearqueue()
{
    clientnet.outqueue.count = 0;
    clientnet.outqueuereliable = false;
    clientnet.outqueueactor = -1;
}

// An entity edit as msg_editent carries it.
struct queuededitent
{
    int index;
    int o[3];
    int type;
    int attr[5];
};

inline std::vector<queuededitent> queuededitents()
{
    std::vector<queuededitent> out;
    for(const queuedmessage &m : queuedwithcode(msg_editent))
    {
        queuededitent e;
        e.index = m.ints[0];
        for(int k = 0; k < 3; k++)
            e.o[k] = m.ints[1 + k];
        e.type = m.ints[4];
        for(int k = 0; k < 5; k++)
            e.attr[k] = m.ints[5 + k];
        out.push_back(e);
    }
    return out;
}

inline std::vector<int> queuednewmaps()
{
    std::vector<int> out;
    for(const queuedmessage &m : queuedwithcode(msg_newmap))
        out.push_back(m.ints[0]);
    return out;
}

// A map-variable change as msg_mapvar carries it, with the script engine's
// kind of the variable.
struct queuedmapvar
{
    int kind;
    std::string name;
    struct
    {
        int i;
        float f;
        std::string s;
    } value;
};

inline std::vector<queuedmapvar> queuedmapvars()
{
    std::vector<queuedmapvar> out;
    for(const queuedmessage &m : queuedwithcode(msg_mapvar))
    {
        queuedmapvar v;
        v.kind = m.ints[0] == 0 ? ID_INTVAR : (m.ints[0] == 1 ? ID_FLOATVAR : ID_STRINGVAR);
        v.name = m.name;
        v.value.i = m.ints.size() > 1 ? m.ints[1] : 0;
        v.value.f = m.f;
        v.value.s = m.s;
        out.push_back(v);
    }
    return out;
}
