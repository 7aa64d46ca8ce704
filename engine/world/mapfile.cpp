// Map files: names and backups, buffered output, loading a map into the world and saving the world, and their commands.
//
// Sections: registration and state, names, buffered output and section
// streams, loading, saving, commands.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/gzipstream.h"
#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/gameseam.h"
#include "engine/hosting/gameident.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/blendmap.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile_local.h"
#include "engine/world/worldlife.h"

// ---- registration and state ---------------------------------------------------------

static void savemap(const char *name);
static void savecurrentmap();
static void mapcfgname();
static void mapname();
SCRIPTCOMMAND(savemap, "s");
SCRIPTCOMMAND(savecurrentmap, "");
SCRIPTCOMMAND(mapcfgname, "");
SCRIPTCOMMAND(mapname, "");

// loadmap sets this from the header before the entities are read, because readmapentities hands it
// to upgradeentity.
INTVARR(mapversion, MAPVERSION);
STRINGVARX(maptitle, IDF_MAPSETTING, "Untitled Map by Unknown", nullptr);
// 0 keeps no backup, 1 uses one .BAK name per map, and 2 puts realmillis into the name so that
// earlier backups remain.
INTVARP(savebak, 0, 2, 2);
// At 1, each map variable read or written is printed to the console, with a total at the end.
INTVAR(dbgvars, 0, 0, 1);

// Must stay the same text as the initial value of maptitle, or loadmap would announce the default
// title as if the map had one.
static const char *const DEFAULTMAPTITLE = "Untitled Map by Unknown";

// Of the current map; set by setmapfilenames.
fixedtext mapfilename = "";
fixedtext backupfilename = "";
fixedtext mapcfgfilename = "";
fixedtext mapshotfilename = "";

// Filled from the map by readgamesections and written back by writemapbody, so the list travels
// with the map.
dynarray<uint16_t> recenttextures;

// Per map: 0 after resetmapstate, set when a map was read.
static uint32_t mapcrc = 0;

uint32_t loadedmapcrc()
{
    return mapcrc;
}

void clearmapcrc()
{
    mapcrc = 0;
}

// ---- names ------------------------------------------------------------------------------

void setmapfilenames(const char *name, const char *cfgname)
{
    fixedtext package, mappath, cfgbase;
    // Only the config path follows cfgname; the map, backup and picture paths follow name. For
    // "foo" with savebak at 2 and realmillis at 5000, the backup is packages/base/foo_5000.BAK.
    splitmapname(name, cfgname, package, mappath, cfgbase);
    formattext(mapfilename, "packages/%s.ogz", mappath);
    if(savebak == 1)
        formattext(backupfilename, "packages/%s.BAK", mappath);
    else
        formattext(backupfilename, "packages/%s_%d.BAK", mappath, realmillis);
    formattext(mapcfgfilename, "packages/%s/%s.cfg", package, cfgbase);
    formattext(mapshotfilename, "packages/%s.jpg", mappath);
    normalisepath(mapfilename);
    normalisepath(backupfilename);
    normalisepath(mapcfgfilename);
    normalisepath(mapshotfilename);
}

// ---- buffered output and section streams ---------------------------------------------------

void openmapoutput(mapoutput &out, bytestream *stream)
{
    out.stream = stream;
    out.buf = (uint8_t *)memalloc(MAPIO_BUFFER);
    out.len = 0;
    out.failed = false;
}

// A failure is remembered and later bytes are dropped, so writers need not check each call. The
// length is reset even then: with a full buffer mapputbytes would otherwise copy zero bytes for
// ever.
void flushmapoutput(mapoutput &out)
{
    if(out.len > 0 && !out.failed && out.stream->writebytes(out.buf, out.len) != out.len)
        out.failed = true;
    out.len = 0;
}

// The result is the one place where all earlier writes are judged. The stream stays open and must
// be closed after this, since the last bytes reach it only here.
bool closemapoutput(mapoutput &out)
{
    flushmapoutput(out);
    memfree(out.buf);
    out.buf = nullptr;
    return !out.failed;
}

void mapputbytes(mapoutput &out, const void *data, int n)
{
    const uint8_t *src = (const uint8_t *)data;
    while(n > 0)
    {
        // A full buffer is flushed only when more bytes come, so data can wait here until
        // closemapoutput.
        if(out.len >= MAPIO_BUFFER)
            flushmapoutput(out);
        int k = n < MAPIO_BUFFER - out.len ? n : MAPIO_BUFFER - out.len;
        memcpy(out.buf + out.len, src, size_t(k));
        out.len += k;
        src += k;
        n -= k;
    }
}

// The visibility sets and the blend map read and write their own blocks
// through a stream; these pass the map's buffered bytes on, so nothing is
// skipped or reordered.
class mapsectionstream : public bytestream
{
public:
    // One of the two is set, according to direction; calls for the other direction then transfer
    // nothing and return 0.
    mapinput *in = nullptr;
    mapoutput *out = nullptr;

    // Does nothing because the underlying stream belongs to loadmap or writemaptofile, which still
    // need it after the section.
    void closestream() override {}
    bool atend() override { return in ? in->pos >= in->end && in->atend : !out || out->failed; }
    int readbytes(void *buf, int len) override { return in && len > 0 ? mapgetbytes(*in, buf, len) : 0; }
    // Success means that the bytes were buffered. A write that fails later shows in the result of
    // closemapoutput.
    int writebytes(const void *buf, int len) override
    {
        if(!out || len <= 0)
            return 0;
        mapputbytes(*out, buf, len);
        return out->failed ? 0 : len;
    }
};

// ---- loading ----------------------------------------------------------------------------------

static double secondssince(std::chrono::steady_clock::time_point start)
{
    // A steady clock is used so that setting the system time during a load cannot distort the
    // figure.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Packs three bytes as 0xRRGGBB: 255, 128, 0 gives 0xFF8000.
static int colourvalue(const uint8_t *rgb)
{
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

// Versions up to 28 kept the lighting settings in the header.
static void applyoldheader(const oldmapheader &old)
{
    // For the guarded fields zero means not stored, and the variable keeps its value. lightlod and
    // the colours have no such guard, so a zero there is applied.
    if(old.lightprecision)
        setivarbyname("lightprecision", old.lightprecision, true, true);
    if(old.lighterror)
        setivarbyname("lighterror", old.lighterror, true, true);
    if(old.bumperror)
        setivarbyname("bumperror", old.bumperror, true, true);
    setivarbyname("lightlod", old.lightlod, true, true);
    if(old.ambient)
        setivarbyname("ambient", old.ambient, true, true);
    setivarbyname("skylight", colourvalue(old.skylight), true, true);
    setivarbyname("watercolour", colourvalue(old.watercolour), true, true);
    setivarbyname("waterfallcolour", colourvalue(old.waterfallcolour), true, true);
    setivarbyname("lavacolour", colourvalue(old.lavacolour), true, true);
    setivarbyname("fullbright", 0, true, true);
    // A lerp angle of zero is a real setting once a subdivision size is present, so it is applied
    // then and ignored only when both are zero.
    if(old.lerpangle || old.lerpsubdivsize)
        setivarbyname("lerpangle", old.lerpangle, true, true);
    if(old.lerpsubdivsize)
    {
        setivarbyname("lerpsubdiv", old.lerpsubdiv, true, true);
        setivarbyname("lerpsubdivsize", old.lerpsubdivsize, true, true);
    }
    // a title without its terminator is cut at the field's end
    char title[sizeof(old.maptitle) + 1];
    memcpy(title, old.maptitle, sizeof(old.maptitle));
    title[sizeof(old.maptitle)] = '\0';
    setsvarbyname("maptitle", title, true);
}

// Only map settings that may change take a value from a file: maps come
// from other players.
static void readmapvars(mapinput &in, int numvars)
{
    int i = 0;
    for(; i < numvars && !in.shortread; i++)
    {
        // Name and value are consumed before anything is decided, so a variable that is refused
        // still leaves the input at the next one.
        int kind = mapget8(in);
        fixedtext name;
        readmaptext(in, mapget16(in), name);
        switch(kind)
        {
        case ID_INTVAR:
        {
            int32_t value = mapget32(in);
            // A value cut off by the end of the file is incomplete and must not reach the
            // variable.
            if(!in.shortread)
                setmapivarbyname(name, value);
            if(dbgvars)
                consoleprinttype(CON_DEBUG, "read var %s: %d", name, value);
            break;
        }
        case ID_FLOATVAR:
        {
            float value = mapgetfloat(in);
            if(!in.shortread)
                setmapfvarbyname(name, value);
            if(dbgvars)
                consoleprinttype(CON_DEBUG, "read fvar %s: %f", name, value);
            break;
        }
        case ID_STRINGVAR:
        {
            fixedtext value;
            readmaptext(in, mapget16(in), value);
            if(!in.shortread)
                setmapsvarbyname(name, value);
            if(dbgvars)
                consoleprinttype(CON_DEBUG, "read svar %s: %s", name, value);
            break;
        }
        default:
            break;
        }
    }
    if(dbgvars)
        consoleprinttype(CON_DEBUG, "read %d vars", i);
}

// Reads, in file order, the game's name, its data and the recent textures. samegame and extrasize
// are results that readmapentities needs to interpret the records that follow.
static void readgamesections(mapinput &in, const mapheader &hdr, bool &samegame, int &extrasize)
{
    fixedtext ident;
    readmapgameident(in, hdr.version, ident);
    samegame = !strcmp(ident, gameidstring());
    if(!samegame)
        consoleprinttype(CON_WARN, "WARNING: loading map from %s game, ignoring entities except for lights/mapmodels", ident);
    extrasize = 0;
    if(hdr.version >= 16)
    {
        extrasize = mapget16(in);
        int len = mapget16(in);
        // At least one byte is requested, so an empty block does not lead to an allocation of size
        // zero.
        uint8_t *data = (uint8_t *)memalloc(size_t(len > 0 ? len : 1));
        int got = mapgetbytes(in, data, len);
        // The block has to be read in any case to stay in step, but only the same game can
        // interpret it, and only when it is whole. The view points into data, which is freed
        // straight after.
        if(samegame && !in.shortread)
        {
            bytebuffer view = makebufferview(data, got);
            readmapgamedata(view);
        }
        memfree(data);
    }
    dynarrayshrink(recenttextures, 0);
    // From version 14 there is a count followed by 16-bit slots; older maps hold exactly 256
    // single bytes without a count.
    if(hdr.version >= 14)
    {
        int count = mapget16(in);
        for(int i = 0; i < count && !in.shortread; i++)
            dynarrayadd(recenttextures, mapget16(in));
    }
    else
        for(int i = 0; i < 256 && !in.shortread; i++)
            dynarrayadd(recenttextures, uint16_t(mapget8(in)));
}

static void readmapentities(mapinput &in, const mapheader &hdr, bool samegame, int extrasize)
{
    dynarray<liveentity *> &ents = gameentities();
    // Size of the running game's own data per entity. The buffer is shared by all records and
    // stays null when the game keeps none.
    int gamesize = entityextrasize();
    uint8_t *extra = gamesize > 0 ? (uint8_t *)memalloc(size_t(gamesize)) : nullptr;
    int count = hdr.numents < MAXENTS ? hdr.numents : MAXENTS;
    damagedentities damaged;
    for(int i = 0; i < count && !in.shortread; i++)
    {
        liveentity *e = allocentity();
        // The entity joins the list before it is known to be wanted, so rejecting it below means
        // popping the last element and then freeing it.
        dynarrayadd(ents, e);
        mapgetbytes(in, static_cast<mapentity *>(e), sizeof(mapentity));
        // These fields lie outside the mapentity part that was just read, so the file does not
        // supply them.
        e->spawned = 0;
        e->linked = 0;
        // Old type numbers are converted first, because every test below compares against current
        // types.
        fixoldentity(e, hdr.version);
        if(samegame)
        {
            if(extra)
                mapgetbytes(in, extra, gamesize);
            upgradeentity(e, extra, mapversion);
        }
        else
        {
            if(extrasize)
                mapskip(in, extrasize);
            if(e->type >= ENT_GAMESPECIFIC || hdr.version <= 14)
            {
                // Unlike a damaged entity, which keeps its slot, one from another game vanishes,
                // and those after it move down by one.
                dynarraypop(ents);
                freeentity(e);
                continue;
            }
        }
        // A blanked entity stays in the list but needs neither the bounds warning nor the
        // conversion below.
        if(dropdamagedentity(e, i, damaged))
            continue;
        // The bounds include 0 and exclude the world size, so 1024.0 is outside a world of 1024.
        // This only warns; the entity is kept, and lights are exempt from the warning.
        bool inside = true;
        for(int k = 0; k < 3; k++)
            inside = inside && e->o[k] >= 0 && e->o[k] < float(hdr.worldsize);
        if(!inside && e->type != ENT_LIGHT && e->type != ENT_SPOTLIGHT)
            consoleprinttype(CON_WARN, "warning: ent outside of world: enttype[%s] index %d (%f, %f, %f)", entitytypename(e->type), i,
                             double(e->o[0]), double(e->o[1]), double(e->o[2]));
        // Up to version 14 a map model held a height offset in attr3 and a texture slot in attr4.
        // The offset moves into the position, so z 512 with attr3 16 becomes 528, and both
        // attributes are cleared.
        if(hdr.version <= 14 && e->type == ENT_MAPMODEL)
        {
            e->o[2] += e->attr3;
            if(e->attr4)
                consoleprinttype(CON_WARN, "warning: mapmodel ent (index %d) uses texture slot %d", i, e->attr4);
            e->attr3 = e->attr4 = 0;
        }
    }
    memfree(extra);
    reportdamagedentities(mapfilename, damaged);
    // Records past the limit are stepped over, since the slots come directly after the last one.
    // The product is formed in 64 bits because the count comes from the file and could overflow an
    // int.
    if(hdr.numents > MAXENTS && !in.shortread)
    {
        consoleprinttype(CON_WARN, "warning: map has %d entities", hdr.numents);
        mapskip(in, int64_t(hdr.numents - MAXENTS) * (int64_t(sizeof(mapentity)) + (samegame ? gamesize : extrasize)));
    }
}

// The world after a load that failed past the header: an empty unnamed map,
// so that nothing half-read stays and no save overwrites the damaged file.
static void abandonload(const mapheader &hdr, const char *reason)
{
    // Reported before the world is replaced. The empty map takes its scale from the damaged file's
    // header.
    consoleprinttype(CON_ERROR, "map %s is damaged (%s) and was not loaded", mapfilename, reason);
    makeemptymap(worldscale(hdr.worldsize), true, nullptr, false);
}

// These hooks start out null, and loading and saving test each before calling it. A program that
// does not set one does without that step; for mapmodelsneeded, loadmap calls preloadgame instead.
void (*mapentitiesloadedhook)() = nullptr;
void (*mapmodelsneeded)() = nullptr;
const textureentry *(*mapshotquery)(const char *filename) = nullptr;
vslotsectionhooks vslotsection = {};
lightmapsectionhooks lightmapsection = {};
pvssectionhooks pvssection = {};

// False can leave two different states. If the file cannot be opened or its header is refused, the
// running world stays, though the file names already point to the new map. Damage found later ends
// in the empty map made by abandonload.
bool loadmap(const char *name, const char *cfgname)
{
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    setmapfilenames(name, cfgname);
    gzipstream *gz = opengzipfile(mapfilename, "rb", nullptr, 9);
    if(!gz)
    {
        consoleprinttype(CON_ERROR, "could not read map %s", mapfilename);
        return false;
    }
    mapinput in;
    openmapinput(in, gz);
    mapheader hdr;
    oldmapheader old;
    if(!readmapheader(in, mapfilename, hdr, old))
    {
        closemapinput(in);
        delete gz;
        return false;
    }

    // From here on the old world is given up, so this must not move above the header check.
    resetmapstate();
    const textureentry *mapshot = mapshotquery ? mapshotquery(mapshotfilename) : nullptr;
    showloadingbackground("loading...", mapshot, name, loadingmodetitle(), 0, false);
    setivarbyname("mapversion", hdr.version, true, false);
    if(hdr.version <= 28)
        applyoldheader(old);

    drawprogress(0, "clearing world...", 0, false);
    // The old tree is released and the root cleared before new sizes are set, so a load that fails
    // before the octree leaves no pointer to freed cells.
    freecubes(octreeroot);
    octreeroot = nullptr;
    setivarbyname("mapsize", hdr.worldsize, true, false);
    setivarbyname("mapscale", worldscale(hdr.worldsize), true, false);

    // The first error stops all further reading: each section begins where the previous one ended,
    // so nothing after a broken one can be located.
    const char *error = nullptr;
    drawprogress(0, "loading vars...", 0, false);
    readmapvars(in, hdr.numvars);
    if(in.shortread)
        error = "the file ends in its variables";
    bool samegame = true;
    int extrasize = 0;
    if(!error)
    {
        readgamesections(in, hdr, samegame, extrasize);
        if(in.shortread)
            error = "the file ends in its game data";
    }
    if(!error)
    {
        drawprogress(0, "loading entities...", 0, false);
        readmapentities(in, hdr, samegame, extrasize);
        if(in.shortread)
            error = "the file ends in its entities";
    }
    if(!error)
    {
        drawprogress(0, "loading slots...", 0, false);
        if(vslotsection.read)
            vslotsection.read(in, hdr.numvslots, error);
    }
    if(!error)
    {
        drawprogress(0, "loading octree...", 0, false);
        const int origin[3] = {0, 0, 0};
        // The size passed is that of the root's children, half the world: 512 for a world of 1024.
        // Validation and surface settling start from the same half size.
        octreeroot = readcellchildren(in, origin, hdr.worldsize / 2, error);
        if(error && !strcmp(error, "garbage in map"))
            consoleprinttype(CON_ERROR, "garbage in map");
    }
    if(!error)
    {
        drawprogress(0, "validating...", 0, false);
        validatecells(octreeroot, hdr.worldsize / 2);
        mapsectionstream section;
        section.in = &in;
        // Versions before 7 have no light map section to read. When the reader returns false, the
        // blocks behind it are not attempted.
        if(hdr.version < 7 || !lightmapsection.read || lightmapsection.read(in, hdr.version, hdr.lightmaps, error))
        {
            // a visibility block that ends early leaves the stream out of
            // step; one refused for its content was read past
            bool instep = true;
            if(hdr.version >= 25 && hdr.numpvs > 0 && pvssection.read)
                instep = pvssection.read(&section, hdr.numpvs, mapfilename);
            if(instep && hdr.version >= 28 && hdr.blendmap)
                readblendmap(&section);
        }
    }
    // The file is closed before the empty map is made, and the steps below, which expect a
    // complete world, are not reached.
    if(error)
    {
        closemapinput(in);
        delete gz;
        abandonload(hdr, error);
        return false;
    }
    // the CRC covers the whole file, as a server reading only the entities
    // computes it
    mapskiptoend(in);
    mapcrc = gz->checksum();
    closemapinput(in);
    delete gz;
    consoleprint("read map %s (%.1f seconds)", mapfilename, secondssince(start));

    // Everything below works on the finished octree and entities with the file already closed. The
    // order counts: settings come before surfaces, and entities are linked only after the hook
    // that follows their loading.
    if(worldbuilt)
        worldbuilt();
    // The defaults run first so that the map's own config can override them.
    const char *settings[] = {"data/default_map_settings.cfg", mapcfgfilename};
    runmapsettings(settings, 2);
    // lightmap data from other players is made sound before anything reads it
    if(lightmapsection.loaded)
        lightmapsection.loaded(hdr.version, mapfilename);
    const int rootorigin[3] = {0, 0, 0};
    settlesurfaces(octreeroot, rootorigin, mapsize / 2);
    if(mapmodelsneeded)
        mapmodelsneeded();
    else
        preloadgame();
    if(mapentitiesloadedhook)
        mapentitiesloadedhook();
    linkallents();
    attachallents();
    if(worldsettled)
        worldsettled();
    if(geometrychanged)
        geometrychanged(true);
    showloadingbackground("loading...", mapshot, name, loadingmodetitle(), 0, false);
    // An empty or default title is not worth announcing.
    if(maptitle[0] && strcmp(maptitle, DEFAULTMAPTITLE))
        consoleprinttype(CON_MAPTITLE, "%s", maptitle);
    mapentered(cfgname ? cfgname : name);
    return true;
}

// ---- saving -------------------------------------------------------------------------------------

static bool savedvariable(const identifier *id)
{
    // Decides what goes into the file. writemapbody counts with it and writemapvars filters with
    // it, so both must see the same answers or the reader would lose its place.
    if(id->kind != ID_INTVAR && id->kind != ID_FLOATVAR && id->kind != ID_STRINGVAR)
        return false;
    // All three flags are masked but only two may be set: a map setting that was overridden and is
    // not read-only. One still at its normal value is left out.
    return (id->flags & (IDF_MAPSETTING | IDF_READONLY | IDF_OVERRIDDEN)) == (IDF_MAPSETTING | IDF_OVERRIDDEN);
}

static void writemaptext(mapoutput &out, const char *text)
{
    // The length is 16 bits and no terminator is written, as readmaptext expects. Text of 70000
    // bytes is cut to 65535, so that the length and the bytes agree.
    int len = int(strlen(text));
    if(len > 0xFFFF)
        len = 0xFFFF;
    mapput16(out, len);
    mapputbytes(out, text, len);
}

static void writemapvars(mapoutput &out)
{
    int written = 0;
    for(identifier *id : identindex)
    {
        if(!savedvariable(id))
            continue;
        // The kind goes out as its number, which readmapents compares with 0, 1 and 2. Those
        // values are thus part of the file format.
        mapput8(out, id->kind);
        writemaptext(out, id->name);
        switch(id->kind)
        {
        case ID_INTVAR:
            if(dbgvars)
                consoleprinttype(CON_DEBUG, "wrote var %s: %d", id->name, *id->intstore);
            mapput32(out, *id->intstore);
            break;
        case ID_FLOATVAR:
            if(dbgvars)
                consoleprinttype(CON_DEBUG, "wrote fvar %s: %f", id->name, double(*id->floatstore));
            mapputfloat(out, *id->floatstore);
            break;
        default:
            if(dbgvars)
                consoleprinttype(CON_DEBUG, "wrote svar %s: %s", id->name, *id->stringstore);
            writemaptext(out, *id->stringstore);
            break;
        }
        written++;
    }
    if(dbgvars)
        consoleprinttype(CON_DEBUG, "wrote %d vars", written);
}

// Writes the sections in exactly the order in which loadmap reads them. The header goes first, so
// every count in it must be worked out before its section is written.
static void writemapbody(mapoutput &out, bool nolightmaps, int numvslots)
{
    dynarray<liveentity *> &ents = gameentities();
    mapheader hdr;
    memcpy(hdr.magic, "OCTA", 4);
    hdr.version = MAPVERSION;
    hdr.headersize = sizeof(mapheader);
    hdr.worldsize = mapsize;
    // Empty entities are left out, except in a save without light maps, which keeps them and so
    // preserves all indexes. The loop that writes the entities applies the same test, and the two
    // must match.
    hdr.numents = 0;
    for(const liveentity *e : ents)
        if(e->type != ENT_EMPTY || nolightmaps)
            hdr.numents++;
    // Without the hook, or in a save without light maps, the count is zero and the section is not
    // written either.
    hdr.numpvs = nolightmaps || !pvssection.count ? 0 : pvssection.count();
    hdr.lightmaps = nolightmaps || !lightmapsection.count ? 0 : lightmapsection.count();
    hdr.blendmap = blendmapused() ? 1 : 0;
    hdr.numvars = 0;
    for(const identifier *id : identindex)
        if(savedvariable(id))
            hdr.numvars++;
    hdr.numvslots = numvslots;
    mapputbytes(out, &hdr, sizeof(hdr));

    writemapvars(out);
    const char *ident = gameidstring();
    // The length leaves out the terminator but the terminator is written, which is why
    // readmapgameident reads one byte more than the length.
    mapput8(out, int(strlen(ident)));
    mapputbytes(out, ident, int(strlen(ident)) + 1);

    int gamesize = entityextrasize();
    mapput16(out, gamesize);
    dynarray<uint8_t> gamedata;
    writemapgamedata(gamedata);
    // Lengths are stored in 16 bits, so anything beyond 65535 bytes is dropped rather than written
    // uncounted.
    int gamelen = gamedata.count < 0xFFFF ? gamedata.count : 0xFFFF;
    mapput16(out, gamelen);
    mapputbytes(out, gamedata.buf, gamelen);
    dynarrayfree(gamedata);

    int recent = recenttextures.count < 0xFFFF ? recenttextures.count : 0xFFFF;
    mapput16(out, recent);
    for(int i = 0; i < recent; i++)
        mapput16(out, recenttextures[i]);

    uint8_t *extra = gamesize > 0 ? (uint8_t *)memalloc(size_t(gamesize)) : nullptr;
    for(const liveentity *e : ents)
    {
        if(e->type == ENT_EMPTY && !nolightmaps)
            continue;
        mapputbytes(out, static_cast<const mapentity *>(e), sizeof(mapentity));
        if(extra)
        {
            // Cleared for each entity, so bytes that writeentityextra does not fill are zero
            // rather than left over from the previous one.
            memset(extra, 0, size_t(gamesize));
            writeentityextra(e, extra);
            mapputbytes(out, extra, gamesize);
        }
    }
    memfree(extra);

    if(vslotsection.write)
        vslotsection.write(out, numvslots);
    drawprogress(0, "saving octree...", 0, false);
    const int origin[3] = {0, 0, 0};
    writecells(out, octreeroot, origin, mapsize / 2, nolightmaps);

    mapsectionstream section;
    section.out = &out;
    // Light maps come before visibility, the order in which loadmap reads them.
    if(!nolightmaps)
    {
        if(lightmapsection.write)
            lightmapsection.write(out);
        if(pvssection.write)
            pvssection.write(&section);
    }
    // The same test set the blend map flag in the header, which tells the loader whether this
    // block exists.
    if(blendmapused())
    {
        drawprogress(0, "saving blendmap...", 0, false);
        writeblendmap(&section);
    }
}

// Writes the whole map into a file of its own; false when any write, the
// compression trailer or closing the file failed.
static bool writemaptofile(const char *path, bool nolightmaps, int numvslots)
{
    stdiostream file;
    if(!file.openfile(path, "wb"))
        return false;
    gzipstream *gz = opengzipfile(nullptr, "wb", &file, 9);
    if(!gz)
        return false;
    mapoutput out;
    openmapoutput(out, gz);
    writemapbody(out, nolightmaps, numvslots);
    // Must come before the gzip stream is closed, as it pushes the last buffered bytes into it.
    bool ok = closemapoutput(out);
    // the trailer goes out when the gzip stream closes; a failure there
    // shows in the file's error flag
    gz->closestream();
    delete gz;
    // Buffered data is forced out first, so that a full disk shows up here, and the error flag
    // also catches failures of earlier writes. fclose stands before "&& ok" so that it runs even
    // after a failure.
    ok = ok && fflush(file.file) == 0 && !ferror(file.file);
    ok = fclose(file.file) == 0 && ok;
    // The handle was closed by hand above, so the stream must not keep a pointer to it.
    file.file = nullptr;
    return ok;
}

// Whether the map file a name gives ("packages/<path>.ogz", normalised)
// stays inside the home directory: "../../x" would climb out of it.
static bool mapfilestaysinside(const char *name)
{
    // Builds the same path as setmapfilenames but in local buffers, so the check leaves the
    // current map's names alone.
    fixedtext package, mappath, cfgbase, file;
    splitmapname(name, nullptr, package, mappath, cfgbase);
    formattext(file, "packages/%s.ogz", mappath);
    return safedataname(normalisepath(file));
}

// Writes to a temporary file and swaps it in by renaming, so a failed write leaves the old map as
// it was. An empty or null name means the current map, and "untitled" when there is none.
bool savemapfile(const char *name, bool nolightmaps)
{
    fixedtext chosen;
    copytext(chosen, name && name[0] ? name : curmapname());
    if(!chosen[0])
        copytext(chosen, "untitled");
    // Checked before setmapfilenames, so a refused name does not change where the current map is
    // kept.
    if(!mapfilestaysinside(chosen))
    {
        consoleprinttype(CON_ERROR, "cannot write \"%s\" outside the home directory", chosen);
        return false;
    }
    setmapfilenames(chosen, nullptr);

    fixedtext target, temporary, backup;
    copytext(target, resolvepath(mapfilename, "wb"));
    // The temporary file sits beside the target, so the rename does not have to cross file
    // systems.
    formattext(temporary, "%s.tmp", target);
    copytext(backup, resolvepath(backupfilename, "wb"));

    // Slots are packed only in a full save outside multiplayer. The count is needed before writing
    // because it goes into the header, and the geometry hook runs after packing, before the cells
    // are written.
    bool pack = !nolightmaps && !inmultiplayer(false);
    int numvslots = vslotsection.count ? vslotsection.count(pack) : 0;
    if(pack && geometrychanged)
        geometrychanged(false);
    savemapprogress = 0;
    drawprogress(0, "saving map...", 0, false);
    if(!writemaptofile(temporary, nolightmaps, numvslots))
    {
        remove(temporary);
        consoleprinttype(CON_WARN, "could not write map to %s", mapfilename);
        return false;
    }
    // the new file is complete: only now does the old one become the backup
    bool backedup = savebak && rename(target, backup) == 0;
    if(rename(temporary, target) != 0)
    {
        // Puts the old map back under its name when the new one could not take its place. On a
        // first save there was nothing to move, so backedup is false and this is skipped.
        if(backedup)
            rename(backup, target);
        remove(temporary);
        consoleprinttype(CON_WARN, "could not write map to %s", mapfilename);
        return false;
    }
    consoleprint("wrote map file %s", mapfilename);
    return true;
}

// ---- commands ------------------------------------------------------------------------------------

static void savemap(const char *name)
{
    // A refusal ends the command before any file name is changed. An empty argument falls through
    // to the current map in savemapfile.
    if(overridingwriterefused("savemap"))
        return;
    savemapfile(name, false);
}

static void savecurrentmap()
{
    if(overridingwriterefused("savecurrentmap"))
        return;
    savemapfile(curmapname(), false);
}

static void mapcfgname()
{
    // Worked out from the map's name rather than taken from mapcfgfilename, so a separate config
    // name given to loadmap does not show here.
    const char *current = curmapname();
    fixedtext package, mappath, cfgbase, result;
    splitmapname(current[0] ? current : "untitled", nullptr, package, mappath, cfgbase);
    formattext(result, "packages/%s/%s.cfg", package, cfgbase);
    // The text is in a local buffer, so the script is given a copy.
    returntextcopy(normalisepath(result));
}

static void mapname()
{
    returntextcopy(curmapname());
}
