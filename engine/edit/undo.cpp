// Undo and redo: the two lists of edit records of cells and entities, their memory budget and the commands that step through them.
#include <cstring>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/multiplayer.h"
#include "engine/edit/editops.h"
#include "engine/edit/entedit.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

// Keeps snapshots of cells or entities in two linked lists and moves them between the lists as the
// user steps back and forth. An edit pushes a record, which charges it, trims the oldest undos to
// the budget and drops all redos. A step takes the newest records off one list, snapshots the
// present state onto the other and then restores the old one. Both lists share the single total in
// `undocharge`, so each record's charge must be added and removed exactly once.
static void undo();
static void redo();
static void clearundos();
INTVARP(undomegs, 0, 5, 100);
SCRIPTCOMMAND(undo, "");
SCRIPTCOMMAND(redo, "");
SCRIPTCOMMAND(clearundos, "");

// Oldest at the head, newest at the tail; freed by trimming and at every
// map change.
struct undolist
{
    undorecord *head, *tail;
    int count;
};

static undolist undos = {nullptr, nullptr, 0};
static undolist redos = {nullptr, nullptr, 0};
int64_t undocharge = 0;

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

// Neither frees the record nor touches `undocharge`; the caller does both.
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

// ---- records ----------------------------------------------------------------------------

int32_t *undocelllengths(undorecord *r)
{
    // The lengths lie directly behind the cells in the same allocation, so the block's size must
    // be filled in before this is called.
    cubeblock *b = undoblock(r);
    return (int32_t *)(blockcells(b) + blockcellcount(*b));
}

undorecord *newentundo(int n)
{
    undorecord *r = (undorecord *)memalloc(sizeof(undorecord) + size_t(n) * sizeof(undoent));
    // Only the header is cleared; the caller has to fill the n entries.
    memset((void *)r, 0, sizeof(undorecord));
    r->numents = n;
    return r;
}

undorecord *makecubeundo(const selection &s)
{
    const int64_t cells = selectioncells(s);
    const int64_t bytes = blockbytes(cells);
    // Null means there is nothing to store or the block is over the budget. The sums are 64-bit so
    // that a huge selection can't wrap round and pass.
    if(cells <= 0 || bytes > (int64_t(undomegs) << 20) || bytes > (int64_t(100) << 20))
        return nullptr;
    const size_t room = sizeof(undorecord) + sizeof(cubeblock) + size_t(cells) * (sizeof(cube) + sizeof(int32_t));
    undorecord *r = (undorecord *)memalloc(room);
    // Zeroing also leaves `numents` at 0, which is what marks a record as holding cells rather
    // than entities.
    memset((void *)r, 0, room);
    cubeblock *b = undoblock(r);
    for(int k = 0; k < 3; k++)
    {
        b->origin[k] = s.origin[k];
        b->size[k] = s.size[k];
    }
    b->grid = s.grid;
    b->orient = s.orient;
    // a snapshot never splits the world: a cell inside a larger leaf holds
    // a copy of that leaf and remembers its size
    copycubeblock(*b, -s.grid, b);
    int32_t *lengths = undocelllengths(r);
    const int d = b->orient >> 1;
    // `restoreundocubes` reads cells and lengths back by a running index, so its loops must keep
    // this z, y, x order.
    int n = 0;
    for(int z = 0; z < b->size[d]; z++)
        for(int y = 0; y < b->size[crossc(d)]; y++)
            for(int x = 0; x < b->size[crossr(d)]; x++)
                blockcellcube(x, y, z, *b, -s.grid, &lengths[n++]);
    return r;
}

// What a record is charged: 28 per entity entry, or 4 per cell and 36 per
// cube of the cells' subtrees.
static int32_t recordcharge(undorecord *r)
{
    // Ten entities cost 280; two cells counting 1 and 9 cubes cost 2 * 4 + 10 * 36 = 368. The sum
    // is capped to fit the 32-bit field.
    int64_t charge = 0;
    if(r->numents > 0)
        charge = 28 * int64_t(r->numents);
    else
    {
        const cubeblock *b = undoblock(r);
        const int64_t cells = blockcellcount(*b);
        const cube *c = blockcells(b);
        charge = 4 * cells;
        for(int64_t i = 0; i < cells; i++)
            charge += 36 * int64_t(countcubes(&c[i]));
    }
    return charge > INT32_MAX ? INT32_MAX : int32_t(charge);
}

void freeundorecord(undorecord *r)
{
    // The block sits inside the record's own allocation, so its cubes are released first and the
    // memory goes with the record.
    if(r->numents == 0)
        freecubeblock(undoblock(r), false);
    memfree(r);
}

static void freerecord(undolist &list, undorecord *r)
{
    unlinkrecord(list, r);
    // Uses the charge stored when the record was listed, and must read it before the record is
    // freed.
    undocharge -= r->charge;
    freeundorecord(r);
}

void pushundo(undorecord *record)
{
    record->charge = recordcharge(record);
    record->timestamp = realmillis;
    appendrecord(undos, record);
    undocharge += record->charge;
    // May free the record just pushed if it is over the limit by itself, so callers must not use
    // it afterwards.
    trimundos(undomegs << 20);
}

void trimundos(int limit)
{
    const bool had = undos.head != nullptr;
    // Drops the oldest first. Redo records still count towards the total here, as they are only
    // freed in the next loop.
    while(undocharge > limit && undos.head)
        freerecord(undos, undos.head);
    while(redos.head)
        freerecord(redos, redos.head);
    // the snapshot the next edit would share is gone with the list
    if(had && !undos.head)
        forgetundosel();
}

void pushcubeundo(const selection &s)
{
    if(nompedit && inmultiplayer(false))
        return;
    // A selection too large to record gives null, and both lists then stay as they are.
    undorecord *r = makecubeundo(s);
    if(r)
        pushundo(r);
}

void pushselundo()
{
    // Repeated edits of one unchanged selection share the first snapshot, so a single undo takes
    // them all back.
    const selection &s = editsel, &l = lastundosel;
    bool same = s.grid == l.grid && s.orient == l.orient;
    for(int k = 0; k < 3; k++)
        if(s.origin[k] != l.origin[k] || s.size[k] != l.size[k])
            same = false;
    if(same)
        return;
    if(s.size[0] == 0 && s.size[1] == 0 && s.size[2] == 0)
        return;
    // Remembered even if no record could be made, so the same selection isn't tried again until it
    // changes or is forgotten.
    lastundosel = editsel;
    pushcubeundo(editsel);
}

void restoreundocubes(const undorecord *record)
{
    if(record->numents > 0)
    {
        restoreents(record);
        return;
    }
    const cubeblock *b = undoblock(record);
    const cube *cells = blockcells(b);
    const int32_t *lengths = (const int32_t *)(cells + blockcellcount(*b));
    const int d = b->orient >> 1;
    int n = 0;
    for(int z = 0; z < b->size[d]; z++)
        for(int y = 0; y < b->size[crossc(d)]; y++)
            for(int x = 0; x < b->size[crossr(d)]; x++, n++)
            {
                // split down to the recorded size where the edit subdivided
                cube *c = blockcellcube(x, y, z, *b, lengths[n], nullptr);
                // The present subtree is dropped before the copy overwrites the cube that points
                // to it. The record keeps its own cubes and is freed separately.
                dropchildren(c, false, 0);
                copycubetree(cells[n], *c);
            }
}

// ---- stepping ---------------------------------------------------------------------------

// Moves the newest step of one list to the other: records stamped in the
// same millisecond count as one step.
static void swapundo(undolist &from, undolist &to)
{
    selection saved = editsel;
    // The list must not be empty; `stepundo` checks that.
    const int32_t stamp = from.tail->timestamp;
    while(from.tail && from.tail->timestamp == stamp)
    {
        undorecord *u = from.tail;
        unlinkrecord(from, u);
        undorecord *inverse = nullptr;
        if(u->numents > 0)
            inverse = selectundoents(u);
        else
        {
            const cubeblock *b = undoblock(u);
            for(int k = 0; k < 3; k++)
            {
                saved.origin[k] = b->origin[k];
                saved.size[k] = b->size[k];
            }
            saved.grid = b->grid;
            saved.orient = b->orient;
            // The inverse has to be taken before the restore below overwrites these cells. If it
            // is null the step still happens but can't be stepped back.
            inverse = makecubeundo(saved);
        }
        undocharge -= u->charge;
        if(inverse)
        {
            // charged for what it holds, so the budget matches the records
            inverse->charge = recordcharge(inverse);
            // Inverses are stamped anew to form one step again. Undoing A then B appends B's
            // inverse first and A's last, so redo starts with A, as in the first edit.
            inverse->timestamp = realmillis;
            appendrecord(to, inverse);
            undocharge += inverse->charge;
        }
        restoreundocubes(u);
        if(u->numents == 0)
        {
            const cubeblock *b = undoblock(u);
            // A block with all sizes 0 covers no area, so nothing is marked as changed.
            if(b->size[0] || b->size[1] || b->size[2])
                markeditchanged(*b, false);
        }
        freeundorecord(u);
    }
    // Done once after the whole step instead of per record.
    flushpendingedits(false);
    if(!hmapcursorok)
    {
        // Selects the block of the last cell record handled; a step of entities alone puts back
        // the selection from before it.
        editsel = saved;
        editsel.cx = editsel.cy = 0;
        reorientsel();
    }
    // The world under the remembered selection has changed, so the next edit must take a fresh
    // snapshot.
    forgetundosel();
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
    // Only the commands ask this; `undoedit` and `redoedit` step without checking, so other
    // callers must check for themselves.
    return editrefused(false, true) || (nompedit && inmultiplayer(true));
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

static void clearundos()
{
    // With a limit of 0 any remaining charge is too much, so both lists are emptied.
    trimundos(0);
}

// ---- vslot compaction -------------------------------------------------------------------

void remapundovslots()
{
    // Stored cubes refer to vslots by index, so both lists must follow a renumbering. Entity
    // records hold no cubes and are passed over.
    for(undolist *list : {&undos, &redos})
        for(undorecord *r = list->head; r; r = r->next)
            if(r->numents == 0)
                remapblockvslots(undoblock(r));
}
