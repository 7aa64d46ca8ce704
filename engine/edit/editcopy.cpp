// Copy and paste of cell blocks, the packed cell format and the edit copies that travel between editors.
#include <cstring>
#include <zlib.h>

#include "base/memory.h"
#include "base/stream.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/vslots.h"
#include "engine/world/world.h"

static void copy();
static void paste();
static void pastehilite();
SCRIPTCOMMAND(copy, "");
SCRIPTCOMMAND(paste, "");
SCRIPTCOMMAND(pastehilite, "");

// ---- holders for the whole program; each lives until releaseeditcopy

editcopy *localcopy = nullptr;
dynarray<editcopy *> editcopies;

static editcopy *neweditcopy()
{
    editcopy *h = new editcopy();
    dynarrayadd(editcopies, h);
    return h;
}

static void emptyeditcopy(editcopy *h)
{
    if(h && h->copy)
    {
        freecubeblock(h->copy, true);
        h->copy = nullptr;
    }
}

void releaseeditcopy(editcopy *&holder)
{
    if(!holder)
        return;
    int kept = 0;
    for(int i = 0; i < editcopies.count; i++)
        if(editcopies[i] != holder)
            editcopies[kept++] = editcopies[i];
    dynarrayshrink(editcopies, kept);
    emptyeditcopy(holder);
    delete holder;
    holder = nullptr;
}

// ---- copying --------------------------------------------------------------------------

static bool selusable(const selection &s)
{
    return s.orient >= 0 && s.orient <= 5 && s.grid > 0;
}

// The cell of grid size at pos as the world would hold it split down to the
// grid, copied into out without splitting the world itself: co-editors with
// any undo budget keep identical worlds.
static void copygridcell(const int *pos, int grid, cube &out)
{
    int32_t origin[3], size = 0;
    const cube *c = findcube(pos[0], pos[1], pos[2], -grid, origin, &size);
    if(size <= grid || c->children)
    {
        copycubetree(*c, out);
        return;
    }
    cube leaf;
    copycubetree(*c, leaf);
    // split the detached copy down, keeping only the branch holding pos
    while(size > grid)
    {
        splitcube(&leaf, true, true);
        size >>= 1;
        const int i = childat(pos[0], pos[1], pos[2], __builtin_ctz(uint32_t(size)));
        cube child;
        copycubetree(leaf.children[i], child);
        dropchildren(&leaf, false, 0);
        leaf = child;
    }
    copycubetree(leaf, out);
    dropchildren(&leaf, false, 0);
}

// A block of the selection at its grid; null over the 100 MiB cap.
static cubeblock *copyselection(const selection &s)
{
    const int64_t cells = selectioncells(s);
    if(cells <= 0 || blockbytes(cells) > (int64_t(100) << 20))
        return nullptr;
    const size_t bytes = sizeof(cubeblock) + size_t(cells) * sizeof(cube);
    cubeblock *b = (cubeblock *)memalloc(bytes);
    memset((void *)b, 0, bytes);
    for(int k = 0; k < 3; k++)
    {
        b->origin[k] = s.origin[k];
        b->size[k] = s.size[k];
    }
    b->grid = s.grid;
    b->orient = s.orient;
    cube *out = blockcells(b);
    const int d = s.orient >> 1;
    int64_t n = 0;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
            {
                int pos[3];
                selectionwalkpos(s, x, y, z, pos);
                copygridcell(pos, s.grid, out[n++]);
            }
    return b;
}

cubeblock *copyselectionblock(const selection &s)
{
    if(!selusable(s))
        return nullptr;
    cubeblock *b = copyselection(s);
    markselchanged(s, true);
    return b;
}

__attribute__((weak)) void docopy(editcopy *&holder, const selection &s, bool local)
{
    // the part of the box inside the world, as every receiver takes it
    selection box = s;
    if(!selusable(box) || !fitselection(box) || editcellsrefused(selectioncells(box), local))
        return;
    if(local)
        sendeditop(s, EDIT_COPY, 0, 0, 0);
    if(!holder)
        holder = neweditcopy();
    emptyeditcopy(holder);
    holder->copy = copyselectionblock(box);
}

// ---- pasting --------------------------------------------------------------------------

void pasteblock(const cubeblock *b, selection &s, bool local)
{
    if(!b || !selusable(s) || b->orient < 0 || b->orient > 5)
        return;
    const int orient = s.orient;
    for(int k = 0; k < 3; k++)
        s.size[k] = b->size[k];
    s.orient = b->orient;
    if(local)
        pushselundo();
    const cube *cells = blockcells(b);
    const int d = s.orient >> 1;
    int64_t n = 0;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
            {
                const cube &c = cells[n++];
                // copied air does not erase
                if(!c.children && isemptycube(&c) && !c.material)
                    continue;
                // a cell that lands outside the world is left out: clamped,
                // it would overwrite the border's own
                int pos[3];
                if(!selectionwalkpos(s, x, y, z, pos))
                    continue;
                int32_t origin[3], size = 0;
                cube *w = findcube(pos[0], pos[1], pos[2], s.grid, origin, &size);
                dropchildren(w, false, 0);
                copycubetree(c, *w);
            }
    markselchanged(s, true);
    s.orient = orient;
}

__attribute__((weak)) void dopaste(editcopy *holder, selection &s, bool local)
{
    if(!holder)
        return;
    if(local)
        sendeditop(s, EDIT_PASTE, 0, 0, 0);
    if(holder->copy)
        pasteblock(holder->copy, s, local);
}

static void copy()
{
    if(editrefused(true, true))
        return;
    docopy(localcopy, editsel, true);
}

static void paste()
{
    if(editrefused(false, true))
        return;
    dopaste(localcopy, editsel, true);
}

static void pastehilite()
{
    if(!localcopy || !localcopy->copy)
        return;
    selactive = true;
    editsel.cx = editsel.cy = 0;
    for(int k = 0; k < 3; k++)
        editsel.size[k] = localcopy->copy->size[k];
    reorientsel();
}

// ---- the packed cell format -----------------------------------------------------------

void packcube(const cube &c, dynarray<uint8_t> &out)
{
    if(c.children)
    {
        dynarrayadd(out, uint8_t(0xFF));
        for(int i = 0; i < 8; i++)
            packcube(c.children[i], out);
        return;
    }
    dynarrayadd(out, uint8_t(c.material & 0xFF));
    dynarrayadd(out, uint8_t(c.material >> 8));
    for(int i = 0; i < 12; i++)
        dynarrayadd(out, c.edges[i]);
    for(int i = 0; i < 6; i++)
    {
        dynarrayadd(out, uint8_t(c.texture[i] & 0xFF));
        dynarrayadd(out, uint8_t(c.texture[i] >> 8));
    }
}

int packeddepthlimit()
{
    // a cell of a block holds at most as many levels as the world
    return mapscale < 1 ? 1 : (mapscale > 16 ? 16 : mapscale);
}

// Reads one cube with its subtree; false when the markers nest deeper than
// depth allows (the cube then holds what was read, to be freed by the caller).
template<class R>
static bool readpackedtree(cube &c, R &reader, int depth)
{
    const int first = reader.get();
    if(first == 0xFF)
    {
        if(depth <= 0)
            return false;
        c.children = alloccubes(FACE_EMPTY, MAT_AIR);
        for(int i = 0; i < 8; i++)
            if(!readpackedtree(c.children[i], reader, depth - 1))
                return false;
        return true;
    }
    c.material = uint16_t(first | (reader.get() << 8));
    for(int i = 0; i < 12; i++)
        c.edges[i] = uint8_t(reader.get());
    for(int i = 0; i < 6; i++)
    {
        int v = reader.get();
        v |= reader.get() << 8;
        // a number past the list would name no vslot
        c.texture[i] = uint16_t(v < vslotlist.count ? v : 0);
    }
    return true;
}

struct packedreader
{
    const uint8_t *data;
    int length, position;
    bool overflow;
    int get()
    {
        if(position >= length)
        {
            overflow = true;
            return 0;
        }
        return data[position++];
    }
};

struct streamreader
{
    bytestream *stream;
    bool overflow;
    int get()
    {
        const int c = stream->readbyte();
        if(c < 0)
        {
            overflow = true;
            return 0;
        }
        return c;
    }
};

bool readpackedcube(cube &c, packedreader &reader)
{
    return readpackedtree(c, reader, packeddepthlimit());
}

// ---- packed blocks ------------------------------------------------------------------------

static void put32(dynarray<uint8_t> &out, int32_t v)
{
    for(int i = 0; i < 4; i++)
        dynarrayadd(out, uint8_t(uint32_t(v) >> (8 * i)));
}

bool packblock(const cubeblock &b, dynarray<uint8_t> &out)
{
    const int64_t cells = blockcellcount(b);
    if(cells < 1 || cells > MAXPACKEDCELLS)
        return false;
    const int32_t *head = &b.origin[0];
    for(int i = 0; i < 8; i++)
        put32(out, head[i]);
    const cube *c = blockcells(&b);
    for(int64_t i = 0; i < cells; i++)
        packcube(c[i], out);
    return true;
}

// A zero-filled block for a header read from outside; null unless every
// size is at least 1 and the cells stay within the packed cap.
cubeblock *newpackedblock(const int32_t *head)
{
    int64_t cells = 1;
    for(int k = 3; k < 6; k++)
    {
        if(head[k] < 1)
            return nullptr;
        cells *= head[k];
        if(cells > MAXPACKEDCELLS)
            return nullptr;
    }
    const size_t bytes = sizeof(cubeblock) + size_t(cells) * sizeof(cube);
    cubeblock *b = (cubeblock *)memalloc(bytes);
    memset((void *)b, 0, bytes);
    memcpy((void *)b, head, sizeof(cubeblock));
    return b;
}

// Reads the cells of a fresh block; false (the block freed) when they nest too deep.
template<class R>
static bool readblockcells(cubeblock *&b, R &reader)
{
    const int64_t cells = blockcellcount(*b);
    cube *c = blockcells(b);
    for(int64_t i = 0; i < cells; i++)
        if(!readpackedtree(c[i], reader, packeddepthlimit()))
        {
            freecubeblock(b, true);
            b = nullptr;
            return false;
        }
    return true;
}

bool packeditcopy(const editcopy *holder, int &unpackedlength, uint8_t *&packed, int &packedlength)
{
    if(!holder || !holder->copy)
        return false;
    dynarray<uint8_t> buf;
    if(!packblock(*holder->copy, buf))
    {
        dynarrayfree(buf);
        return false;
    }
    unpackedlength = buf.count;
    uLongf room = compressBound(uLong(buf.count));
    if(room > MAXEDITCOPY)
    {
        dynarrayfree(buf);
        return false;
    }
    uint8_t *out = (uint8_t *)memalloc(size_t(room));
    const int result = compress2(out, &room, buf.buf, uLong(buf.count), Z_BEST_COMPRESSION);
    dynarrayfree(buf);
    if(result != Z_OK || room > 65536)
    {
        memfree(out);
        return false;
    }
    packed = out;
    packedlength = int(room);
    return true;
}

bool unpackeditcopy(editcopy *&holder, const uint8_t *data, int packedlength, int unpackedlength)
{
    // the old copy is gone whatever follows
    emptyeditcopy(holder);
    if(!data || packedlength <= 0 || unpackedlength <= 0 || compressBound(uLong(unpackedlength)) > MAXEDITCOPY)
        return false;
    uint8_t *out = (uint8_t *)memalloc(size_t(unpackedlength));
    uLongf got = uLongf(unpackedlength);
    if(uncompress(out, &got, data, uLong(packedlength)) != Z_OK)
    {
        memfree(out);
        return false;
    }
    if(!holder)
        holder = neweditcopy();
    packedreader reader = {out, int(got), 0, false};
    int32_t head[8];
    for(int i = 0; i < 8; i++)
    {
        uint32_t v = 0;
        for(int k = 0; k < 4; k++)
            v |= uint32_t(reader.get()) << (8 * k);
        head[i] = int32_t(v);
    }
    cubeblock *b = newpackedblock(head);
    if(!b)
    {
        memfree(out);
        return false;
    }
    const bool ok = readblockcells(b, reader);
    memfree(out);
    if(!ok)
    {
        consoleprinttype(CON_ERROR, "edit copy nests deeper than the world");
        return false;
    }
    if(reader.overflow)
        consoleprinttype(CON_WARN, "edit copy was cut short");
    holder->copy = b;
    return true;
}

// ---- brush-file cells -------------------------------------------------------------------------

void writebrushcube(const cube &c, bytestream *stream)
{
    dynarray<uint8_t> buf;
    packcube(c, buf);
    stream->writebytes(buf.buf, buf.count);
    dynarrayfree(buf);
}

bool readbrushblockcells(cubeblock *&b, bytestream *stream, bool &cut)
{
    streamreader reader = {stream, false};
    const bool ok = readblockcells(b, reader);
    cut = reader.overflow;
    return ok;
}

// ---- vslot compaction -------------------------------------------------------------------------

void remapblockvslots(cubeblock *b)
{
    if(b)
        markvslotsused(blockcells(b), int(blockcellcount(*b)));
}
