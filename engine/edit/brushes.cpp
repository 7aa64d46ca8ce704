// Named brushes: copies kept in the brush table and in gzipped brush files.
#include <cstdio>
#include <cstring>

#include "base/gzipstream.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/stream.h"
#include "engine/core/multiplayer.h"
#include "engine/edit/editops.h"
#include "engine/script/console.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

// Copies the selection into a table keyed by name and writes it to a gzipped file, so that a brush
// can be pasted again later. savebrush replaces the table entry first and then writes the file.
// pastebrush looks in the table, reads the file only when the name has no entry, and keeps what it
// read. delbrush drops the entry but leaves the file, so a later paste loads the brush from disk
// again. The commands reach the table through brushes(), which sets it up on first use.
static void savebrush(const char *name);
static void pastebrush(const char *name);
static void delbrush(const char *name);
SCRIPTCOMMAND(savebrush, "s");
SCRIPTCOMMAND(pastebrush, "s");
SCRIPTCOMMAND(delbrush, "s");

// ---- the brush table for the whole program; entries live until delbrush

// Each entry owns its name and its block (null when the copy was over the cap).
static chainedtable<keyedentry<cubeblock *>> brushtable;

static chainedtable<keyedentry<cubeblock *>> &brushes()
{
    if(!brushtable.buckets)
        chainedtableinit(brushtable, 1024);
    return brushtable;
}

void remapbrushvslots()
{
    // Tested on the table itself, not through brushes(), so a remap before any brush exists does
    // not set the table up.
    if(brushtable.buckets)
        chainedtableeach(brushtable, [](keyedentry<cubeblock *> &e) { remapblockvslots(e.value); });
}

// The brush file of a name in path (260 bytes); false for a name that would
// leave the data directories or not fit.
static bool brushpath(const char *name, char *path)
{
    // With at most 200 characters of name, the longer pattern gives 15 + 200 + 4 characters and
    // the terminator, 220 in all, which fits the 260-byte path.
    if(!safedataname(name) || strlen(name) > 200)
        return false;
    // A name with a slash of either kind is taken relative to packages, a bare one goes to
    // packages/brush: "a/b" gives packages/a/b.obr and "b" gives packages/brush/b.obr.
    if(strchr(name, '/') || strchr(name, '\\'))
        formattext(path, "packages/%s.obr", name);
    else
        formattext(path, "packages/brush/%s.obr", name);
    normalisepath(path);
    return true;
}

static void put32(bytestream *f, int32_t v)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01,
    // and get32 puts it together the same way.
    uint8_t b[4];
    for(int i = 0; i < 4; i++)
        b[i] = uint8_t(uint32_t(v) >> (8 * i));
    f->writebytes(b, 4);
}

static bool get32(bytestream *f, int32_t &v)
{
    uint8_t b[4];
    if(f->readbytes(b, 4) != 4)
        return false;
    v = int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    return true;
}

static void savebrush(const char *name)
{
    // map configurations may not write files
    if(!name[0] || (identflagword & IDF_OVERRIDDEN))
        return;
    // The view test is skipped because saving only reads the cells; pastebrush, which changes the
    // world, asks for it.
    if(editrefused(true, true) || (nompedit && inmultiplayer(true)))
        return;
    fixedtext path;
    // Checked before the table is touched, so a refused name leaves no entry behind.
    if(!brushpath(name, path))
    {
        consoleprinttype(CON_ERROR, "could not write brush to %s", name);
        return;
    }
    keyedentry<cubeblock *> *e = chainedtablefind(brushes(), name);
    if(!e)
    {
        keyedentry<cubeblock *> fresh;
        // The table keeps this pointer as its key, so the entry needs its own copy of the name;
        // delbrush frees it.
        fresh.key = dupstring(name);
        fresh.value = nullptr;
        e = chainedtableaccess(brushes(), fresh.key, fresh);
    }
    // The old block goes before the new copy is made, and a fresh entry's null is accepted. From
    // here on the table holds the new copy, even if writing the file fails below.
    freecubeblock(e->value, true);
    e->value = copyselectionblock(editsel);

    // written beside the old file and renamed when complete, so a failure keeps the old brush
    safeoutfile file;
    gzipstream *f = opensafeoutfile(file, path) ? opengzipfile(nullptr, "wb", &file.stream, 9) : nullptr;
    if(!f)
    {
        closesafeoutfile(file, false);
        consoleprinttype(CON_ERROR, "could not write brush to %s", path);
        return;
    }
    f->writebytes("OEBR", 4);
    put32(f, 0);
    const int64_t cells = e->value ? blockcellcount(*e->value) : 0;
    // A null copy counts as 0 cells and fails here too. A copy over MAXPACKEDCELLS stays pasteable
    // from the table, but its half-made file is discarded.
    const bool packs = cells >= 1 && cells <= MAXPACKEDCELLS;
    if(packs)
    {
        // Eight int32 values are read straight on from origin, so the order and width of the
        // header's fields are the file format; moving a field would make existing files
        // unreadable.
        const int32_t *head = &e->value->origin[0];
        for(int i = 0; i < 8; i++)
            put32(f, head[i]);
        const cube *c = blockcells(e->value);
        for(int64_t i = 0; i < cells; i++)
            writebrushcube(c[i], f);
    }
    // a failed write ends the gzip stream; the trailer's shows in the file
    bool written = !f->atend();
    // The gzip stream must end before closesafeoutfile finishes the file below it, or the last
    // compressed data would be missing.
    f->closestream();
    delete f;
    if(!packs)
    {
        closesafeoutfile(file, false);
        consoleprinttype(CON_ERROR, "could not pack brush %s", path);
        return;
    }
    if(!closesafeoutfile(file, written))
    {
        consoleprinttype(CON_ERROR, "could not write brush to %s", path);
        return;
    }
    consoleprinttype(CON_INFO, "wrote brush file %s", path);
}

// Reads a brush file into a new block; null with an error line.
static cubeblock *readbrushfile(const char *path)
{
    gzipstream *f = opengzipfile(path, "rb", nullptr, 0);
    if(!f)
    {
        consoleprinttype(CON_ERROR, "could not read brush %s", path);
        return nullptr;
    }
    char magic[4];
    int32_t version = 0;
    if(f->readbytes(magic, 4) != 4 || memcmp(magic, "OEBR", 4) || !get32(f, version))
    {
        delete f;
        consoleprinttype(CON_ERROR, "brush %s has malformatted header", path);
        return nullptr;
    }
    if(version != 0)
    {
        delete f;
        consoleprinttype(CON_ERROR, "brush %s uses unsupported version", path);
        return nullptr;
    }
    int32_t head[8] = {};
    bool whole = true;
    // get32 stands first so that it runs on every pass; one failed read leaves whole false and no
    // block is made.
    for(int i = 0; i < 8; i++)
        whole = get32(f, head[i]) && whole;
    cubeblock *b = whole ? newpackedblock(head) : nullptr;
    bool cut = false;
    if(!b || !readbrushblockcells(b, f, cut))
    {
        delete f;
        consoleprinttype(CON_ERROR, "could not unpack brush %s", path);
        return nullptr;
    }
    delete f;
    // A file that ends early still gives a usable block; the caller sees no difference from a
    // whole one, only the console does.
    if(cut)
        consoleprinttype(CON_WARN, "brush %s was cut short", path);
    return b;
}

static void pastebrush(const char *name)
{
    if(!name[0])
        return;
    if(editrefused(false, true) || (nompedit && inmultiplayer(true)))
        return;
    keyedentry<cubeblock *> *e = chainedtablefind(brushes(), name);
    if(e)
    {
        // An entry without a block ends the paste here: the file is not tried, since the name is
        // already in the table.
        if(e->value)
            pasteblock(e->value, editsel, true);
        return;
    }
    fixedtext path;
    if(!brushpath(name, path))
    {
        consoleprinttype(CON_ERROR, "could not read brush %s", name);
        return;
    }
    cubeblock *b = readbrushfile(path);
    if(!b)
        return;
    // The table takes over the block, so it is not freed after the paste and the next paste of
    // this name does not read the file.
    keyedentry<cubeblock *> fresh;
    fresh.key = dupstring(name);
    fresh.value = b;
    chainedtableaccess(brushes(), fresh.key, fresh);
    pasteblock(b, editsel, true);
}

static void delbrush(const char *name)
{
    keyedentry<cubeblock *> *e = chainedtablefind(brushes(), name);
    if(!e)
        return;
    // The removed entry no longer gives access to its key and block, so both pointers are taken
    // first; the key is freed last because the message prints it.
    char *key = (char *)e->key;
    cubeblock *b = e->value;
    chainedtableremove(brushes(), name);
    freecubeblock(b, true);
    consoleprinttype(CON_INFO, "deleted brush %s", key);
    memfree(key);
}
