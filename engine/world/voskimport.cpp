// The import of legacy Vosk maps: a square grid of floor and ceiling heights turned into 4-unit cells of a new world, with its entities.
#include <chrono>
#include <cstring>

#include "base/fixedtext.h"
#include "base/gzipstream.h"
#include "base/paths.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"

// Reads a gzipped square-grid map in full, checks it, and only then replaces the current world
// with a solid one that the grid is carved out of. Data runs from the file's bytes through
// voskgridsquare and voskentity records to octree cells and live entities. voskimporter carries
// the grid, its open bounds and the counters between the steps. Carving relies on the world being
// solid beforehand, and the remip, the hooks and the entity linking follow it in that order.
void (*legacymapimported)() = nullptr;
// Called after the final remip for entities other than lights and empty ones; its result is
// ignored, and null skips the step.
bool (*settleimportedentity)(liveentity *e) = nullptr;

static void importvosk(const char *name);

SCRIPTCOMMAND(importvosk, "s");
// How far allocatedblocks may grow during the conversion before a remip in between, in units of
// 128 blocks: 1024 allows 131,072. 0 turns these remips off, but the one at the end still runs.
INTVAR(importvoskremip, 0, 1024, 2048);

enum
{
    VOSKHEADERSIZE = 916,
    VOSKEXTRASIZE = 64,
    VOSKMAXENTS = 10000,
    VOSKMAXSFACTOR = 11,
    VOSKCELL = 4 // units of one square and one height step
};

// The values are the type bytes of the file, so their order is fixed and VSQ_SEMISOLID must stay
// the highest accepted. VSQ_SPACE and VSQ_SEMISOLID are both carved as plain open squares.
enum
{
    VSQ_SOLID = 0,
    VSQ_CORNER,
    VSQ_FHF, // floor heightfield
    VSQ_CHF, // ceiling heightfield
    VSQ_SPACE,
    VSQ_SEMISOLID
};

// One square while converting; heights in steps of 4 units. floor and ceil
// are wider than the file's bytes so that "floor = ceil - 1" cannot wrap.
struct voskgridsquare
{
    uint8_t type;
    // The open cells are floor <= z < ceil, so ceil is the first solid step above.
    int16_t floor, ceil;
    uint8_t wtex, ftex, ctex;
    // Relief at the square's low x, low y corner, in single units: 4 make one height step. A
    // heightfield square takes its other three corners from its neighbours.
    uint8_t vdelta;
    // Side texture from the ceiling upwards; wtex serves below it. Solid squares show utex at
    // every height.
    uint8_t utex;
};

// The file's compact entity record, read field by field.
struct voskentity
{
    int16_t x, y, z, attr1;
    uint8_t type, attr2, attr3, attr4;
};

// Zeroed by every import.
struct voskimporter
{
    // Row by row, y * size + x. readvoskmap allocates it and frees it on success and failure
    // alike.
    voskgridsquare *grid;
    int size;
    // Bounds of the open squares: x and y inclusive, z0 the lowest floor and z1 the highest ceil,
    // both with heightfield relief counted in.
    int x0, x1, y0, y1, z0, z1;
    int lastremip;
    int progress;
};

// Squares outside the grid count as solid.
static const voskgridsquare solidsquare = {VSQ_SOLID, 0, 16, 0, 3, 4, 0, 0};

// Lets callers look one square past the grid's edge without a test of their own.
static const voskgridsquare &square(const voskimporter &s, int x, int y)
{
    if(x < 0 || y < 0 || x >= s.size || y >= s.size)
        return solidsquare;
    return s.grid[y * s.size + x];
}

// ---- reading ------------------------------------------------------------------------------------

static int32_t getint32(const uint8_t *b)
{
    // Little-endian whatever the host; the bytes are widened to unsigned first so that a high top
    // byte is not shifted into a sign bit.
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

static int16_t getint16(const uint8_t *b)
{
    return int16_t(uint16_t(b[0] | (b[1] << 8)));
}

// Reads n bytes; false at a short read.
static bool readexact(bytestream *f, void *buf, int n)
{
    return f->readbytes(buf, n) == n;
}

// The square records; false (with the type and index in where) for a bad
// type, a repeat with nothing to repeat or past the grid, or the stream's end.
static bool readvoskgrid(bytestream *f, int version, voskgridsquare *grid, int total, char *where)
{
    // k moves on by whole records, one square or a run at a time, so the loop has no step of its
    // own.
    for(int k = 0; k < total;)
    {
        const int t = f->readbyte();
        if(t < 0)
        {
            formattext(where, "%d @ %d", t, k);
            return false;
        }
        if(t == 255 || t == 254)
        {
            // 255 is followed by a count byte, and a count of 0 adds nothing. 254 carries two
            // bytes that are dropped and repeats the square once. A short read makes n negative,
            // which the check below rejects.
            int n = 1;
            if(t == 255)
                n = f->readbyte();
            else
            {
                uint8_t skip[2];
                if(!readexact(f, skip, 2))
                    n = -1;
            }
            if(n < 0 || k == 0 || n > total - k)
            {
                formattext(where, "%d @ %d", t, k);
                return false;
            }
            for(int i = 0; i < n; i++)
                grid[k + i] = grid[k - 1];
            k += n;
            continue;
        }
        if(t > VSQ_SEMISOLID)
        {
            formattext(where, "%d @ %d", t, k);
            return false;
        }
        voskgridsquare &s = grid[k];
        memset(&s, 0, sizeof(s));
        s.type = uint8_t(t);
        uint8_t b[8];
        bool ok = true;
        if(t == VSQ_SOLID)
        {
            ok = readexact(f, b, 2);
            // Taken out before the next read, which reuses b for two bytes that older versions
            // carry and nothing here needs.
            s.wtex = b[0];
            s.vdelta = b[1];
            if(ok && version <= 2)
                ok = readexact(f, b, 2);
            s.ftex = 3;
            s.ctex = 4;
            s.floor = 0;
            s.ceil = 16;
            s.utex = s.wtex;
        }
        else
        {
            ok = readexact(f, b, 5);
            s.floor = int8_t(b[0]);
            s.ceil = int8_t(b[1]);
            // Keeps at least one open step: floor 5 with ceil 3 becomes floor 2.
            if(s.floor >= s.ceil)
                s.floor = int16_t(s.ceil - 1);
            s.wtex = b[2];
            s.ftex = b[3];
            s.ctex = b[4];
            if(ok && version <= 2)
                ok = readexact(f, b, 2);
            int v = ok ? f->readbyte() : -1;
            ok = ok && v >= 0;
            // At the stream's end v is -1 and this stores 255, but ok is false by then and the
            // whole grid is refused.
            s.vdelta = uint8_t(v);
            if(version <= 1)
                s.utex = s.wtex;
            else if(ok)
            {
                v = f->readbyte();
                ok = v >= 0;
                s.utex = uint8_t(v);
            }
            if(ok && version >= 5)
                ok = f->readbyte() >= 0;
        }
        if(!ok)
        {
            formattext(where, "%d @ %d", t, k);
            return false;
        }
        k++;
    }
    return true;
}

// ---- the conversion ------------------------------------------------------------------------------

// The smallest vdelta of the square's 2x2 neighbourhood, grid squares only.
static int neighbourhoodvdelta(const voskimporter &s, int x, int y)
{
    // Starts at the largest byte. Neighbours past the grid are left out, since the 0 of
    // solidsquare would pull the minimum down along the edge.
    int m = 255;
    for(int i = 0; i < 4; i++)
    {
        const int nx = x + (i & 1), ny = y + (i >> 1);
        if(nx < s.size && ny < s.size && s.grid[ny * s.size + nx].vdelta < m)
            m = s.grid[ny * s.size + nx].vdelta;
    }
    return m;
}

// Solid at height z for a corner's neighbour.
static bool solidat(const voskgridsquare &n, int z)
{
    // Judges a neighbour by its plain floor and ceil; heightfield relief is not counted.
    return n.type == VSQ_SOLID || z < n.floor || z >= n.ceil;
}

// The 4-unit cell of square (x, y) at height z; null outside the world.
static cube *voskcell(int x, int y, int z)
{
    // Square 0 lies a quarter into the world and height 0 at its middle. With a mapsize of 4096,
    // square (10, 0) at z -2 gives (1064, 1024, 2040). placevoskentity uses the same origin, so
    // the two must change together.
    const int p[3] = {VOSKCELL * x + mapsize / 4, VOSKCELL * y + mapsize / 4, VOSKCELL * z + mapsize / 2};
    for(int v : p)
        if(v < 0 || v >= mapsize)
            return nullptr;
    int32_t origin[3], size = 0;
    return findcube(p[0], p[1], p[2], VOSKCELL, origin, &size);
}

// An edge byte holds its lower end in the low nibble and its upper end in the high one, in eighths
// of the cell. Setting the high end of 0x80 to 6 gives 0x60; the other end stays.
static void setedgeend(cube *c, int edge, bool high, int value)
{
    value = value < 0 ? 0 : (value > 8 ? 8 : value);
    uint8_t &e = c->edges[edge];
    e = high ? uint8_t((e & 0x0F) | (value << 4)) : uint8_t((e & 0xF0) | value);
}

static void voskgridtocubes(voskimporter &s)
{
    const int n = s.size;
    // heightfield relief: no corner deeper than a step below the shallowest
    for(bool changed = true; changed;)
    {
        // Lowering a corner can lower the minimum of squares already visited, so passes repeat
        // until one changes nothing. Values only fall and stop at 0, so this ends.
        changed = false;
        for(int x = 0; x < n; x++)
            for(int y = 0; y < n; y++)
            {
                const voskgridsquare &q = s.grid[y * n + x];
                if(q.type != VSQ_FHF && q.type != VSQ_CHF)
                    continue;
                // Corners of 5, 6, 20 and 3 have the minimum 3, so c is 4 and they become 4, 4, 4
                // and 3. What remains above the whole steps then fits into one cell.
                const int c = (neighbourhoodvdelta(s, x, y) / 4) * 4 + 4;
                for(int i = 0; i < 4; i++)
                {
                    const int nx = x + (i & 1), ny = y + (i >> 1);
                    if(nx >= n || ny >= n)
                        continue;
                    uint8_t &v = s.grid[ny * n + nx].vdelta;
                    if(v > c)
                    {
                        // The cast loses nothing: c can reach 256, but no byte is greater than
                        // that, so the line is not reached then.
                        v = uint8_t(c);
                        changed = true;
                    }
                }
            }
    }
    // The box starts inside out so that the first open square sets it. If there is none, x0 stays
    // above x1, which is tested below.
    s.x0 = s.y0 = n;
    s.x1 = s.y1 = 0;
    s.z0 = 128;
    s.z1 = -128;
    for(int x = 0; x < n; x++)
        for(int y = 0; y < n; y++)
        {
            const voskgridsquare &q = s.grid[y * n + x];
            if(q.type == VSQ_SOLID)
                continue;
            s.x0 = x < s.x0 ? x : s.x0;
            s.x1 = x > s.x1 ? x : s.x1;
            s.y0 = y < s.y0 ? y : s.y0;
            s.y1 = y > s.y1 ? y : s.y1;
            int f = q.floor, c = q.ceil;
            if(q.type == VSQ_FHF)
                f -= neighbourhoodvdelta(s, x, y) / 4;
            if(q.type == VSQ_CHF)
                c += neighbourhoodvdelta(s, x, y) / 4;
            s.z0 = f < s.z0 ? f : s.z0;
            s.z1 = c > s.z1 ? c : s.z1;
        }
    s.lastremip = allocatedblocks;
    s.progress = 0;
    // a grid without an open square leaves the world solid
    if(s.x0 > s.x1)
        return;
    // One square and one step beyond the open box are visited too, because the walls, floors and
    // ceilings seen from inside are faces of the solid cells around it.
    for(int x = s.x0 - 1; x <= s.x1 + 1; x++)
        for(int y = s.y0 - 1; y <= s.y1 + 1; y++)
        {
            const voskgridsquare &q = square(s, x, y);
            int f = q.floor, c = q.ceil, cap = 0;
            if(q.type == VSQ_SOLID)
                f = c;
            else if(q.type == VSQ_FHF || q.type == VSQ_CHF)
            {
                // The whole steps shared by all four corners. Corners of 9, 10, 12 and 9 give cap
                // 8: the floor drops two steps, and 1, 2, 4 and 1 are left for the sloped cell.
                cap = (neighbourhoodvdelta(s, x, y) / 4) * 4;
                if(q.type == VSQ_FHF)
                    f -= cap / 4;
                else
                    c += cap / 4;
            }
            for(int z = s.z0 - 1; z <= s.z1 + 1; z++)
            {
                cube *cell = voskcell(x, y, z);
                if(!cell)
                    continue;
                // Face 4 looks down and face 5 up, so a solid cell shows the ceiling texture
                // underneath and the floor texture on top.
                cell->texture[4] = q.ctex;
                cell->texture[5] = q.ftex;
                const uint8_t side = q.type != VSQ_SOLID && z < c ? q.wtex : q.utex;
                for(int o = 0; o < 4; o++)
                    cell->texture[o] = side;
                if(q.type != VSQ_SOLID && f <= z && z < c)
                {
                    emptycube(cell);
                    continue;
                }
                // Only the solid cells of a corner square get here, those below its floor or from
                // its ceiling up.
                if(q.type != VSQ_CORNER)
                    continue;
                const voskgridsquare &mx = square(s, x - 1, y), &px = square(s, x + 1, y);
                const voskgridsquare &my = square(s, x, y - 1), &py = square(s, x, y + 1);
                const bool smx = solidat(mx, z), spx = solidat(px, z), smy = solidat(my, z), spy = solidat(py, z);
                // Two adjacent solid neighbours with the other two open leave a wedge against the
                // solid pair. The bytes are the four edges along y: 0x80 runs the full length,
                // 0x00 is collapsed to y 0 and 0x88 to y 8. Here the edges at low x stay full and
                // those at high x shrink to y 0.
                if(smx && smy && !spx && !spy)
                    cell->faces[1] = 0x00008080u;
                else if(smy && spx && !smx && !spy)
                    cell->faces[1] = 0x80800000u;
                else if(smx && spy && !smy && !spx)
                    cell->faces[1] = 0x88888080u;
                else if(spx && spy && !smx && !smy)
                    cell->faces[1] = 0x80808888u;
                else
                {
                    // The block stays whole. If just one of the two y neighbours has its floor
                    // level with the block's top, that neighbour's floor texture is continued over
                    // it; the ceiling below works alike.
                    if((my.floor == z + 1) != (py.floor == z + 1))
                        cell->texture[5] = my.floor == z + 1 ? my.ftex : py.ftex;
                    if((my.ceil == z) != (py.ceil == z))
                        cell->texture[4] = my.ceil == z ? my.ctex : py.ctex;
                }
            }
            if(q.type == VSQ_FHF || q.type == VSQ_CHF)
            {
                const bool floorfield = q.type == VSQ_FHF;
                // The solid cell bordering the carved space: the one under the floor, or the first
                // above the ceiling.
                if(cube *cell = voskcell(x, y, floorfield ? f - 1 : c))
                    for(int i = 0; i < 4; i++)
                    {
                        // From 0 to 4 within the grid. A floor corner with d 1 ends at 6 eighths,
                        // one unit below the top. Past the grid vdelta is 0, so d may be negative;
                        // setedgeend clamps it, leaving that edge full.
                        const int d = square(s, x + (i & 1), y + (i >> 1)).vdelta - cap;
                        // z edges 8 + r + 2c: r along x, c along y
                        if(floorfield)
                            setedgeend(cell, 8 + i, true, 2 * (4 - d));
                        else
                            setedgeend(cell, 8 + i, false, 2 * d);
                    }
            }
            // Tested only between columns, since a remip may drop cells and no cube pointer may be
            // held across it. The product is taken in 64 bits so that it cannot overflow.
            if(importvoskremip && 8 * int64_t(allocatedblocks - s.lastremip) > int64_t(importvoskremip) * 1024)
            {
                doremip(true);
                s.lastremip = allocatedblocks;
            }
            if(!(s.progress++ % 128))
            {
                const float p = float((y - s.y0 + 1) + (x - s.x0 + 1) * (s.y1 - s.y0 + 2)) / float((s.x1 - s.x0 + 2) * (s.y1 - s.y0 + 2));
                fixedtext caption;
                formattext(caption, "creating cubes... %d%%", int(p * 100));
                drawprogress(p, caption, 0, false);
            }
        }
}

// ---- the import ----------------------------------------------------------------------------------

static void placevoskentity(const voskentity &r)
{
    // A scratch record that takes the type through fixoldentity; nothing but the type is read
    // back.
    mapentity renumbered;
    memset(&renumbered, 0, sizeof(renumbered));
    renumbered.type = r.type;
    // only the type steps: the legacy yaws are turned below
    fixoldentity(&renumbered, 10);
    liveentity *e = allocentity();
    dynarrayadd(gameentities(), e);
    e->spawned = 0;
    e->linked = 0;
    e->reserved = 0;
    for(int k = 0; k < 3; k++)
    {
        e->lightcolour[k] = 1;
        e->lightdir[k] = k == 2 ? 1.0f : 0.0f;
    }
    e->type = renumbered.type;
    e->o[0] = float(mapsize / 4 + VOSKCELL * r.x);
    e->o[1] = float(mapsize / 4 + VOSKCELL * r.y);
    e->o[2] = float(mapsize / 2 + VOSKCELL * r.z);
    e->attr1 = r.attr1;
    e->attr2 = r.attr2;
    e->attr5 = 0;
    if(e->type == ENT_LIGHT)
    {
        // From squares to units: 5 becomes 20.
        e->attr1 = int16_t(r.attr1 * 4);
        // A light with only attr2 set is grey, and the one value goes to all three channels: 100,
        // 0, 0 becomes 100, 100, 100.
        const bool grey = !r.attr3 && !r.attr4;
        e->attr3 = grey ? r.attr2 : r.attr3;
        e->attr4 = grey ? r.attr2 : r.attr4;
    }
    else if(e->type == ENT_MAPMODEL)
    {
        // attr3 is a height above the entity's own z, in steps; it goes into the position and is
        // then cleared.
        e->o[2] += float(VOSKCELL * r.attr3);
        e->attr3 = e->attr4 = 0;
        // Turned by half a circle: 270 becomes 90.
        e->attr1 = int16_t((e->attr1 + 180) % 360);
    }
    else
    {
        e->attr3 = r.attr3;
        e->attr4 = r.attr4;
        // the player start and the game's teleport destination and monster
        if(e->type == ENT_PLAYERSTART || e->type == 20 || e->type == 21)
            e->attr1 = int16_t((e->attr1 + 180) % 360);
    }
}

// Expects s zeroed. Each failure is reported and returns before makeemptymap, so the current world
// stays as it was.
static void readvoskmap(voskimporter &s, const char *name)
{
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    fixedtext inner, path;
    formattext(inner, "vosk/%s", name);
    formattext(path, "packages/%s.vgz", inner);
    normalisepath(path);
    gzipstream *f = opengzipfile(path, "rb", nullptr, 9);
    if(!f)
    {
        consoleprinttype(CON_ERROR, "could not read vosk map %s", path);
        return;
    }
    // the whole file is read and checked before the world is touched
    uint8_t header[VOSKHEADERSIZE] = {0};
    bool ok = readexact(f, header, VOSKHEADERSIZE);
    const bool vosk = !memcmp(header, "VOSK", 4), rize = !memcmp(header, "RIZE", 4);
    const int version = getint32(header + 4), sfactor = getint32(header + 12), numents = getint32(header + 16);
    // The bound on sfactor must hold before the shift below: 11 gives 2,048 squares a side and
    // 4,194,304 in all, which an int holds.
    ok = ok && (vosk || rize) && sfactor >= 0 && sfactor <= VOSKMAXSFACTOR && numents >= 0;
    // Only these files have their entities imported; for others the map comes in without them.
    const bool compact = vosk && version <= 5;
    if(ok && version >= 4)
    {
        uint8_t extra[VOSKEXTRASIZE];
        ok = readexact(f, extra, VOSKEXTRASIZE);
    }
    static dynarray<voskentity> ents;
    // The array is static, so the entities of an earlier import must be dropped first.
    ents.count = 0;
    for(int i = 0; ok && i < numents; i++)
    {
        uint8_t b[12];
        // Records that are not kept are read all the same, because the squares follow straight
        // after them in the stream.
        ok = readexact(f, b, 12);
        if(!ok || !compact || i >= VOSKMAXENTS)
            continue;
        const voskentity r = {getint16(b), getint16(b + 2), getint16(b + 4), getint16(b + 6), b[8], b[9], b[10], b[11]};
        dynarrayadd(ents, r);
    }
    if(!ok)
    {
        consoleprinttype(CON_ERROR, "map %s has malformatted header", path);
        f->closestream();
        delete f;
        return;
    }
    s.size = 1 << sfactor;
    const int total = s.size * s.size;
    s.grid = (voskgridsquare *)memalloc(size_t(total) * sizeof(voskgridsquare));
    fixedtext where;
    ok = readvoskgrid(f, version, s.grid, total, where);
    f->closestream();
    delete f;
    if(!ok)
    {
        consoleprinttype(CON_ERROR, "while reading map: type out of range: %s", where);
        memfree(s.grid);
        s.grid = nullptr;
        return;
    }

    if(!anylocalclient())
        gotomapcoop("");
    makeemptymap(12, true, nullptr, true);
    // The conversion empties or reshapes cells and never fills one, so the tree must start out
    // solid all through.
    freecubes(octreeroot);
    octreeroot = alloccubes(FACE_SOLID, MAT_AIR);
    fixedtext caption;
    formattext(caption, "importing %s", path);
    showloadingbackground(caption, nullptr, nullptr, nullptr, 0, false);
    for(const voskentity &r : ents)
        placevoskentity(r);

    // The flag is up only while the two configuration files run. Their results are ignored, so a
    // map without one is still imported.
    const int32_t saved = identflagword;
    identflagword |= IDF_OVERRIDDEN;
    runcfgfile("packages/vosk/package.cfg", true);
    fixedtext cfg;
    formattext(cfg, "packages/vosk/%s.cfg", name);
    normalisepath(cfg);
    runcfgfile(cfg, true);
    identflagword = saved;

    voskgridtocubes(s);
    memfree(s.grid);
    s.grid = nullptr;
    // With true, doremip leaves the geometrychanged call to its caller; it follows once, after
    // legacymapimported has run.
    doremip(true);
    if(legacymapimported)
        legacymapimported();
    if(geometrychanged)
        geometrychanged(false);
    if(settleimportedentity)
        for(liveentity *e : gameentities())
            if(e && e->type != ENT_LIGHT && e->type != ENT_EMPTY)
                settleimportedentity(e);
    // After settleimportedentity, which gets each entity by pointer and may alter it before it is
    // linked.
    linkallents();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    consoleprint("read vosk map %s (%.1f seconds)", path, secs);
    mapentered(nullptr);
}

static void importvosk(const char *name)
{
    if(inmultiplayer(true))
        return;
    voskimporter s;
    memset(&s, 0, sizeof(s));
    readvoskmap(s, name);
}
