// Built-in commands of control flow: loops.
#include "engine/script/exec.h"

// Binds a loop variable for one iteration; the first saves the alias's value
// in node for restoring after the loop.
static void setloopvalue(identifier *id, scriptvalue v, valuestacknode &node, bool first)
{
    if(first)
    {
        pushaliasvalue(id, v, node);
        id->flags &= ~IDF_UNKNOWN;
    }
    else
        replacealiasvalue(id, v);
}

static void loop(identifier *id, int32_t *n, const uint32_t *body)
{
    if(*n <= 0 || id->kind != ID_ALIAS)
        return;
    valuestacknode node;
    for(int32_t i = 0; i < *n; i++)
    {
        setloopvalue(id, makeintvalue(i), node, i == 0);
        scriptvalue v;
        runbytecode(body, v);
        freevalue(v);
    }
    popaliasvalue(id);
}
SCRIPTCOMMAND(loop, "rie");
