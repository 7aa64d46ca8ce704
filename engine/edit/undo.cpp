// Undo and redo: the two lists of edit records, their memory budget and the commands that step through them.
#include <cstring>

#include "base/memory.h"
#include "engine/edit/edit.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/world/entedit.h"

static void undo();
static void redo();
INTVARP(undomegs, 0, 5, 100);
SCRIPTCOMMAND(undo, "");
SCRIPTCOMMAND(redo, "");

// Oldest at the head, newest at the tail; freed by trimming and at every
// map change.
struct undolist
{
    undorecord *head, *tail;
    int count;
};

static undolist undos = {nullptr, nullptr, 0};
static undolist redos = {nullptr, nullptr, 0};
// The charges of the records of both lists.
static int64_t undocharge = 0;

static void appendrecord(undolist &list, undorecord *r)
{
    r->next = nullptr;
    r->prev = list.tail;
    if(list.tail)
        list.tail->next = r;
    else
        list.head = r;
    list.tail = r;
    list.count++;
}

static void unlinkrecord(undolist &list, undorecord *r)
{
    if(r->prev)
        r->prev->next = r->next;
    else
        list.head = r->next;
    if(r->next)
        r->next->prev = r->prev;
    else
        list.tail = r->prev;
    r->prev = r->next = nullptr;
    list.count--;
}

undorecord *newentundo(int n)
{
    undorecord *r = (undorecord *)memalloc(sizeof(undorecord) + size_t(n) * sizeof(undoent));
    memset((void *)r, 0, sizeof(undorecord));
    r->numents = n;
    return r;
}

static void freerecord(undolist &list, undorecord *r)
{
    unlinkrecord(list, r);
    undocharge -= r->charge;
    memfree(r);
}

void pushundo(undorecord *record)
{
    record->charge = 28 * record->numents;
    record->timestamp = realmillis;
    appendrecord(undos, record);
    undocharge += record->charge;
    trimundos(undomegs << 20);
}

void trimundos(int limit)
{
    while(undocharge > limit && undos.head)
        freerecord(undos, undos.head);
    while(redos.head)
        freerecord(redos, redos.head);
}

// Moves the newest step of one list to the other: records stamped in the
// same millisecond count as one step.
static void swapundo(undolist &from, undolist &to)
{
    const int32_t stamp = from.tail->timestamp;
    while(from.tail && from.tail->timestamp == stamp)
    {
        undorecord *u = from.tail;
        unlinkrecord(from, u);
        undorecord *inverse = u->numents > 0 ? selectundoents(u) : nullptr;
        if(inverse)
        {
            // the inverse takes over the charge of what it replaces
            inverse->charge = u->charge;
            inverse->timestamp = realmillis;
            appendrecord(to, inverse);
        }
        else
            undocharge -= u->charge;
        if(u->numents > 0)
            restoreents(u);
        memfree(u);
    }
}

static bool stepundo(undolist &from, undolist &to, const char *name)
{
    if(!from.tail)
    {
        consoleprinttype(CON_WARN, "nothing more to %s", name);
        return false;
    }
    swapundo(from, to);
    return true;
}

bool undoedit()
{
    return stepundo(undos, redos, "undo");
}

bool redoedit()
{
    return stepundo(redos, undos, "redo");
}

int undocount()
{
    return undos.count;
}

int redocount()
{
    return redos.count;
}

static bool undorefused()
{
    return editrefused(true, true) || (nompedit && inmultiplayer(true));
}

static void undo()
{
    if(!undorefused())
        undoedit();
}

static void redo()
{
    if(!undorefused())
        redoedit();
}
