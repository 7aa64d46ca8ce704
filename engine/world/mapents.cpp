// Reading map files as far as their entities, shared with the dedicated server: names, buffered input, the header, old entity types and the entities-only reader.
#include <cstring>

#include "base/gzipstream.h"
#include "base/memory.h"
#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/hosting/gameident.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile_local.h"

// ---- names ------------------------------------------------------------------------------

// The first '/' or '\', or null.
static const char *firstslash(const char *text)
{
    // With "a\b/c" both searches succeed and the backslash is returned, since it comes first. When
    // only one kind occurs that one is returned, and when neither does the result is null.
    const char *slash = strchr(text, '/'), *backslash = strchr(text, '\\');
    if(!slash || (backslash && backslash < slash))
        return backslash;
    return slash;
}

// Cuts in place at the first ".ogz" wherever it stands, so "a.ogz.b" becomes "a" and text without
// it is left alone.
static void cutatogz(char *text)
{
    if(char *ogz = strstr(text, ".ogz"))
        *ogz = '\0';
}

// The map path follows name alone, while the package and config base follow cfgname when one is
// given. With no cfgname, "foo/bar.ogz" gives package "foo", config base "bar" and map path
// "foo/bar"; plain "bar" gives "base", "bar" and "base/bar".
void splitmapname(const char *name, const char *cfgname, char *package, char *mappath, char *cfgbase)
{
    char base[100];
    copytextsize(base, cfgname ? cfgname : name, sizeof(base));
    cutatogz(base);
    if(const char *slash = firstslash(base))
    {
        // The size counts the terminator: for "foo/bar" the slash is at 3, so a size of 4 copies
        // just "foo".
        copytextsize(package, base, size_t(slash - base) + 1);
        copytext(cfgbase, slash + 1);
    }
    else
    {
        copytext(package, "base");
        copytext(cfgbase, base);
    }
    if(firstslash(name))
        copytext(mappath, name);
    else
        formattext(mappath, "base/%s", name);
    cutatogz(mappath);
}

// ---- buffered input -----------------------------------------------------------------------

void openmapinput(mapinput &in, bytestream *stream)
{
    // The input borrows the stream. closemapinput frees only the buffer, so whoever opened the
    // stream deletes it afterwards.
    in.stream = stream;
    in.buf = (uint8_t *)memalloc(MAPIO_BUFFER);
    in.pos = in.end = 0;
    in.atend = false;
    in.shortread = false;
}

void closemapinput(mapinput &in)
{
    memfree(in.buf);
    in.buf = nullptr;
    in.pos = in.end = 0;
}

// Call only once the buffer is used up, as unread bytes are overwritten. A read shorter than the
// buffer is not the end; only zero or a negative result is, and from then on the stream is not
// asked again. It leaves shortread alone, so reaching the end on purpose is no error.
bool refillmapinput(mapinput &in)
{
    if(in.atend)
        return false;
    int got = in.stream->readbytes(in.buf, MAPIO_BUFFER);
    in.pos = 0;
    in.end = got > 0 ? got : 0;
    if(got <= 0)
        in.atend = true;
    return in.end > 0;
}

// Returns how many bytes were delivered. A shortfall also sets shortread, which stays set, so
// callers can read several values and test once afterwards.
int mapgetbytes(mapinput &in, void *out, int n)
{
    uint8_t *dst = (uint8_t *)out;
    int done = 0;
    while(done < n)
    {
        if(in.pos >= in.end)
        {
            // large reads (lightmap pages) skip the buffer
            if(n - done >= MAPIO_BUFFER && !in.atend)
            {
                // Reached only with the buffer empty, so reading straight into the destination
                // keeps the bytes in file order.
                int got = in.stream->readbytes(dst + done, n - done);
                if(got <= 0)
                {
                    in.atend = true;
                    break;
                }
                done += got;
                continue;
            }
            if(!refillmapinput(in))
                break;
        }
        int k = n - done < in.end - in.pos ? n - done : in.end - in.pos;
        memcpy(dst + done, in.buf + in.pos, size_t(k));
        in.pos += k;
        done += k;
    }
    if(done < n)
        in.shortread = true;
    return done;
}

// Takes a 64-bit count because callers multiply record counts by record sizes. Zero or less skips
// nothing, which readmaptext relies on when the text fitted.
bool mapskip(mapinput &in, int64_t n)
{
    while(n > 0)
    {
        if(in.pos >= in.end && !refillmapinput(in))
        {
            in.shortread = true;
            return false;
        }
        int64_t k = n < in.end - in.pos ? n : in.end - in.pos;
        in.pos += int32_t(k);
        n -= k;
    }
    return true;
}

void mapskiptoend(mapinput &in)
{
    // Drops what is buffered, then reads and discards until the stream ends. The stream's checksum
    // covers the whole file only after this.
    in.pos = in.end;
    while(refillmapinput(in))
        in.pos = in.end;
}

void readmaptext(mapinput &in, int n, char *text)
{
    // Text too long for the buffer is cut, and the rest is skipped so that the next field is read
    // from its proper place. The terminator goes after the bytes really read, so a short file
    // still yields a valid string.
    int keep = n < FIXEDTEXT_SIZE - 1 ? n : FIXEDTEXT_SIZE - 1;
    int got = mapgetbytes(in, text, keep);
    text[got] = '\0';
    mapskip(in, n - keep);
}

// ---- header ------------------------------------------------------------------------------------

int worldscale(int worldsize)
{
    // Finds the smallest power of two not below worldsize: 1024 gives 10, 1000 also gives 10, and
    // 1 or less gives 0. Stopping at 30 keeps the shift inside a signed int.
    int s = 0;
    while(s < 30 && (1 << s) < worldsize)
        s++;
    return s;
}

bool readmapheader(mapinput &in, const char *filename, mapheader &hdr, oldmapheader &old, bool report)
{
    // Fields that the file's version does not store must read as zero, since the loaders take
    // their section counts from here.
    memset(&hdr, 0, sizeof(hdr));
    memset(&old, 0, sizeof(old));
    const int first = 28;
    // The first 28 bytes are read alike for every version. The read is tested first, so the fields
    // are judged only when they have arrived.
    bool malformed = mapgetbytes(in, &hdr, first) < first || memcmp(hdr.magic, "OCTA", 4) || hdr.worldsize <= 0 || hdr.numents < 0;
    if(!malformed && hdr.version > MAPVERSION)
    {
        if(report)
            consoleprinttype(CON_ERROR, "map %s requires a newer version of Vosk 2: Kelvorandix", filename);
        return false;
    }
    if(!malformed)
    {
        // The tail depends on the version: 12 bytes from 30 on, 8 for 29, and the old lighting
        // header for 1 to 28, from which only the blend map flag is carried over. Versions below 1
        // are refused.
        if(hdr.version >= 30)
            malformed = mapgetbytes(in, &hdr.blendmap, 12) < 12;
        else if(hdr.version == 29)
            malformed = mapgetbytes(in, &hdr.blendmap, 8) < 8;
        else if(hdr.version >= 1)
        {
            malformed = mapgetbytes(in, &old, sizeof(old)) < int(sizeof(old));
            hdr.blendmap = old.blendmap;
        }
        else
            malformed = true;
    }
    // only worlds the program can make, and no more vslots than faces can
    // name: anything else would make the reader allocate without bound
    if(!malformed && ((hdr.worldsize & (hdr.worldsize - 1)) || hdr.worldsize < 2 || hdr.worldsize > MAXMAPWORLDSIZE ||
                      hdr.numvslots > MAXMAPVSLOTS))
        malformed = true;
    if(malformed)
    {
        if(report)
            consoleprinttype(CON_ERROR, "map %s has malformatted header", filename);
        return false;
    }
    // The size stored in the file is replaced by that of the structure in memory, and plays no
    // part in the reading above.
    hdr.headersize = sizeof(mapheader);
    return true;
}

bool ismapfilestart(bytestream *file)
{
    // The test starts at the beginning whatever the current position, and rewinds at the end
    // because decompression has moved the file on.
    if(!file->seekto(0, SEEK_SET))
        return false;
    // the file stays the caller's
    gzipstream *gz = opengzipfile("", "rb", file, 9);
    if(!gz)
        return false;
    mapinput in;
    openmapinput(in, gz);
    mapheader hdr;
    oldmapheader old;
    const bool ok = readmapheader(in, "", hdr, old, false);
    closemapinput(in);
    delete gz;
    file->seekto(0, SEEK_SET);
    return ok;
}

// ---- entities --------------------------------------------------------------------------------------

void fixoldentity(mapentity *e, int version)
{
    // The steps run from oldest to newest and build on each other, so their order matters. Type 7
    // from a version 10 map is raised by seven of them and ends as 14; type 16 from version 14
    // becomes 2 and is then below every later threshold.
    uint8_t &type = e->type;
    if(version <= 10 && type >= 7)
        type++;
    if(version <= 12 && type >= 8)
        type++;
    if(version <= 14)
    {
        if(type >= 2 && type <= 15)
            type++;
        else if(type == 16)
            type = 2;
    }
    if(version <= 20 && type >= 4)
        type++;
    if(version <= 21 && type >= 5)
        type++;
    if(version <= 22 && type >= 6)
        type++;
    if(version <= 23 && type >= 7)
        type++;
    if(version <= 30 && (type == ENT_MAPMODEL || type == ENT_PLAYERSTART))
        e->attr1 = int16_t((e->attr1 + 180) % 360);
    if(version <= 31 && type == ENT_MAPMODEL)
    {
        // Brings the angle into 0 to 359, then rounds to the nearest multiple of 15: 100 becomes
        // 107, less 107 % 15 = 2, giving 105. An angle of 359 ends as 360, not 0.
        int y = ((e->attr1 % 360) + 360) % 360 + 7;
        e->attr1 = int16_t(y - y % 15);
    }
}

void readmapgameident(mapinput &in, int version, char *ident)
{
    // Versions before 16 store no name and count as "fps". Later ones store a length byte without
    // the terminator, then the text with it, hence n + 1.
    memset(ident, 0, FIXEDTEXT_SIZE);
    copytext(ident, "fps");
    if(version < 16)
        return;
    int n = mapget8(in);
    mapgetbytes(in, ident, n + 1);
    ident[FIXEDTEXT_SIZE - 1] = '\0';
}

// ---- entity positions -----------------------------------------------------------------------
// Here rather than with the other entity operations: the dedicated server
// reads entities too.

bool entitypositionsound(const float *o)
{
    // written so that NaN fails
    for(int k = 0; k < 3; k++)
        if(!(o[k] >= -MAXENTITYCOORD && o[k] <= MAXENTITYCOORD))
            return false;
    return true;
}

// The server keeps its item list by the same rule, so it never holds an item
// its clients refused.
bool validentedit(int index, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5)
{
    if(index < 0 || index >= MAXENTS)
        return false;
    // The range is tested before the name lookup, and a type whose name is empty is refused as
    // well.
    if(type < 0 || type > 255 || !entitytypename(type)[0])
        return false;
    // Attributes are kept in 16 bits, so 40000 is refused here rather than wrapping to -25536.
    const int attrs[5] = {attr1, attr2, attr3, attr4, attr5};
    for(int a : attrs)
        if(a < INT16_MIN || a > INT16_MAX)
            return false;
    return entitypositionsound(o);
}

bool dropdamagedentity(mapentity *e, int index, damagedentities &damaged)
{
    if(entitypositionsound(e->o))
        return false;
    // The count rises for each damaged entity, but index and position are noted for the first
    // only, as the report names just that one.
    if(!damaged.count++)
    {
        damaged.first = index;
        for(int k = 0; k < 3; k++)
            damaged.o[k] = e->o[k];
    }
    // The entity is zeroed, not removed, so those after it keep their index. True tells the caller
    // that it was blanked.
    memset((void *)e, 0, sizeof(mapentity));
    return true;
}

void reportdamagedentities(const char *filename, const damagedentities &damaged)
{
    if(!damaged.count)
        return;
    consoleprinttype(CON_WARN, "map %s: %d entities lie at damaged positions and were left out (the first, index %d, at (%g, %g, %g))",
                     filename, damaged.count, damaged.first, double(damaged.o[0]), double(damaged.o[1]), double(damaged.o[2]));
}

// ---- the entities-only reader -------------------------------------------------------------------

bool readmapents(const char *name, dynarray<mapentity> &ents, uint32_t *crc)
{
    // Entities are appended to ents, which may already hold some. On failure the list goes back to
    // its former length, and crc is written only on success.
    fixedtext package, mappath, cfgbase, filename;
    splitmapname(name, nullptr, package, mappath, cfgbase);
    formattext(filename, "packages/%s.ogz", mappath);
    normalisepath(filename);
    gzipstream *gz = opengzipfile(filename, "rb", nullptr, 9);
    if(!gz)
        return false;
    mapinput in;
    openmapinput(in, gz);
    mapheader hdr;
    oldmapheader old;
    int before = ents.count;
    bool ok = readmapheader(in, filename, hdr, old);
    if(ok)
    {
        // Each variable is a kind byte, a 16-bit name length, the name and its value: four bytes
        // for kinds 0 and 1, a length and text for kind 2. Nothing is applied; the point is to
        // reach the next section.
        for(int i = 0; i < hdr.numvars && !in.shortread; i++)
        {
            int kind = mapget8(in);
            mapskip(in, mapget16(in));
            if(kind == 0 || kind == 1)
                mapskip(in, 4);
            else if(kind == 2)
                mapskip(in, mapget16(in));
        }
        fixedtext ident;
        readmapgameident(in, hdr.version, ident);
        bool samegame = !strcmp(ident, gameidstring());
        if(!samegame)
            consoleprinttype(CON_WARN, "WARNING: loading map from %s game, ignoring entities except for lights/mapmodels", ident);
        // The sections before the entities are stepped over exactly as readgamesections in
        // mapfile.cpp consumes them, so a change of layout there must be made here too.
        int extrasize = 0;
        if(hdr.version >= 16)
        {
            extrasize = mapget16(in);
            mapskip(in, mapget16(in));
        }
        if(hdr.version >= 14)
            mapskip(in, int64_t(mapget16(in)) * 2);
        else
            mapskip(in, 256);
        int count = hdr.numents < MAXENTS ? hdr.numents : MAXENTS;
        damagedentities damaged;
        for(int i = 0; i < count && !in.shortread; i++)
        {
            mapentity e;
            memset(&e, 0, sizeof(e));
            mapgetbytes(in, &e, sizeof(e));
            fixoldentity(&e, hdr.version);
            if(extrasize)
                mapskip(in, extrasize);
            // Extra data is skipped, so the upgrade gets null for it. Entities of another game are
            // kept only below ENT_GAMESPECIFIC, and only from versions after 14.
            if(samegame)
                upgradeentity(&e, nullptr, hdr.version);
            else if(e.type >= ENT_GAMESPECIFIC || hdr.version <= 14)
                continue;
            dropdamagedentity(&e, i, damaged);
            dynarrayadd(ents, e);
        }
        reportdamagedentities(filename, damaged);
        if(in.shortread)
        {
            consoleprinttype(CON_ERROR, "map %s is damaged: the file ends before its entities do", filename);
            dynarrayshrink(ents, before);
            ok = false;
        }
        else if(crc)
        {
            // The entities are not the end of the file, and the checksum must match the one
            // loadmap computes over all of it.
            mapskiptoend(in);
            *crc = gz->checksum();
        }
    }
    closemapinput(in);
    delete gz;
    return ok;
}
