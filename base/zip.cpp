// Zip archives: reading the central directory, mounting entries, and streams over stored or deflated entries.
#include "base/zip.h"

#include <cstring>

#include <zlib.h>

#include "base/baselog.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/stream.h"

// Sections: records of the format, the entry stream, loading, opening and
// listing, removing.

dynarray<ziparchive *> ziparchives;
int32_t dbgzip = 0;

enum
{
    ZIP_LOCAL_SIGNATURE = 0x04034b50,
    ZIP_CENTRAL_SIGNATURE = 0x02014b50,
    ZIP_END_SIGNATURE = 0x06054b50,
    ZIP_LOCAL_SIZE = 30,
    ZIP_CENTRAL_SIZE = 46,
    ZIP_END_SIZE = 22,
    ZIP_MAX_COMMENT = 0xFFFF,
    ZIP_TABLE_SIZE = 512,
    ZIP_BUFFER_SIZE = 16384
};

// ---- records of the format (all little-endian) ---------------------------------------

static inline uint32_t readle16(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

static inline uint32_t readle32(const uint8_t *p)
{
    // Built byte by byte, so p needs no alignment and the host's byte order does not matter. The
    // casts come before the shifts because a high byte shifted by 24 may not fit an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct zipenddirectory
{
    int64_t offset; // of the record itself
    uint32_t entries;
    uint32_t dirsize;
    uint32_t diroffset;
};

// A file the walk of the central directory kept.
struct zipkeptfile
{
    fixedtext name;
    int32_t headeroffset;
    int32_t size;
    // 0 marks a stored file, whatever packed size the archive gives for it.
    int32_t compressedsize;
};

// ---- the entry stream -------------------------------------------------------------

class zipentrystream : public bytestream
{
public:
    // Set only once openzipentry has a working stream, and cleared by closestream. While it is
    // set, this stream is counted in the archive's openfiles.
    ziparchive *archive = nullptr;
    // Borrowed from the archive's table. It stays valid while the stream is open because removezip
    // refuses an archive with open streams.
    zipentry *entry = nullptr;
    z_stream zstate;
    uint8_t *buffer = nullptr;
    // The absolute offset in the archive file of the next byte to fetch. For a deflated entry this
    // is a place in the compressed data, ahead of what inflate has used by avail_in bytes.
    int32_t readpos = -1; // -1 once closed
    bool ateof = false;

    zipentrystream() { memset(&zstate, 0, sizeof(zstate)); }
    ~zipentrystream() override { closestream(); }

    bool deflated() const { return entry->compressedsize > 0; }

    // Must run before readpos becomes -1, since the stored case computes its count from it.
    void debugclose()
    {
        if(!dbgzip)
            return;
        if(deflated())
            baselog(BASELOG_DEBUG, "%s: zfile.total_out %u, info->size %u", entry->name, unsigned(zstate.total_out), unsigned(entry->size));
        else
            baselog(BASELOG_DEBUG, "%s: reading %u, info->size %u", entry->name, unsigned(readpos - entry->dataoffset), unsigned(entry->size));
    }

    // Positions the archive file for this stream unless it already is.
    bool claimfile()
    {
        // All streams of an archive share one FILE. When lastreader is this stream, the file
        // already stands at readpos and the seek can be skipped; any code that moves the file for
        // another purpose must clear lastreader.
        if(archive->lastreader == this)
            return true;
        // Cleared before the seek, so that a failed one leaves no stream believing the file stands
        // at its position.
        archive->lastreader = nullptr;
        if(fseeko(archive->file, off_t(readpos), SEEK_SET) < 0)
            return false;
        archive->lastreader = this;
        return true;
    }

    void closestream() override
    {
        // readpos guards the zlib state: a read that failed has already called inflateEnd and set
        // -1, so it is not ended twice. The buffer and the openfiles count are still held then,
        // and are released below.
        if(readpos >= 0)
        {
            debugclose();
            if(deflated())
                inflateEnd(&zstate);
            readpos = -1;
        }
        memfree(buffer);
        buffer = nullptr;
        if(archive)
        {
            // A later stream could be allocated at this same address; a leftover pointer would
            // make its claimfile skip the seek.
            archive->lastreader = nullptr;
            archive->openfiles--;
            archive = nullptr;
        }
    }

    bool atend() override { return readpos < 0 || ateof; }

    int64_t position() override
    {
        if(readpos < 0)
            return -1;
        // Counted in uncompressed bytes in both cases, from the start of the entry.
        return deflated() ? int64_t(zstate.total_out) : int64_t(readpos - entry->dataoffset);
    }

    int64_t totalsize() override { return entry->size; }

    int readstored(uint8_t *dst, int n)
    {
        if(!claimfile())
        {
            debugclose();
            readpos = -1;
            return 0;
        }
        // Keeps the read within the entry, as the file goes on with other records. With data at
        // 100, size 50 and readpos 140, a request for 20 has left = 10 and returns 10.
        int64_t left = int64_t(entry->dataoffset) + entry->size - readpos;
        int want = left < n ? int(left) : n;
        int got = want > 0 ? int(fread(dst, 1, size_t(want), archive->file)) : 0;
        readpos += got;
        // The end is noted only when a read falls short. Reading exactly the last 10 bytes leaves
        // ateof false, and the next read returns 0 and sets it.
        if(got < n)
            ateof = true;
        return got;
    }

    int readdeflated(uint8_t *dst, int n)
    {
        zstate.next_out = dst;
        zstate.avail_out = uInt(n);
        while(zstate.avail_out > 0)
        {
            // Refills only when inflate has used up all input, because a refill overwrites the
            // buffer from its start. When nothing can be fetched, inflate runs without input, and
            // once it can make no progress it returns an error that ends the loop.
            if(!zstate.avail_in && claimfile())
            {
                int64_t left = int64_t(entry->dataoffset) + entry->compressedsize - readpos;
                int want = left < ZIP_BUFFER_SIZE ? int(left) : int(ZIP_BUFFER_SIZE);
                int got = want > 0 ? int(fread(buffer, 1, size_t(want), archive->file)) : 0;
                readpos += got;
                zstate.next_in = buffer;
                zstate.avail_in = uInt(got);
            }
            int err = inflate(&zstate, Z_NO_FLUSH);
            if(err == Z_STREAM_END)
            {
                ateof = true;
                break;
            }
            if(err != Z_OK)
            {
                // past the end of the data or corrupt: the stream closes
                if(dbgzip)
                    baselog(BASELOG_DEBUG, "inflate error: %s", zError(err));
                debugclose();
                // Releases the zlib state at once; readpos = -1 then makes later reads return 0
                // and seeks fail, and tells closestream to skip its own inflateEnd.
                inflateEnd(&zstate);
                readpos = -1;
                break;
            }
        }
        // Bytes produced before the end or an error are still handed over.
        return n - int(zstate.avail_out);
    }

    int readbytes(void *buf, int len) override
    {
        if(readpos < 0 || len <= 0 || !buf)
            return 0;
        return deflated() ? readdeflated((uint8_t *)buf, len) : readstored((uint8_t *)buf, len);
    }

    bool seekstored(int64_t offset, int whence)
    {
        // Works in absolute file offsets and clamps to the entry. With data at 100 and size 50,
        // SEEK_END with offset 10 gives 160, which becomes 150, and SEEK_SET with -5 becomes 100.
        int64_t start = entry->dataoffset, end = start + entry->size, target;
        switch(whence)
        {
            case SEEK_SET: target = start + offset; break;
            case SEEK_CUR: target = readpos + offset; break;
            case SEEK_END: target = end + offset; break;
            default: return false;
        }
        target = target < start ? start : (target > end ? end : target);
        archive->lastreader = nullptr;
        if(fseeko(archive->file, off_t(target), SEEK_SET) < 0)
            return false;
        archive->lastreader = this;
        // The cast loses nothing: locateentrydata accepts an entry only when its data ends at or
        // below INT32_MAX.
        readpos = int32_t(target);
        ateof = false;
        return true;
    }

    bool seekdeflated(int64_t offset, int whence)
    {
        int64_t target;
        switch(whence)
        {
            case SEEK_SET: target = offset; break;
            case SEEK_CUR: target = int64_t(zstate.total_out) + offset; break;
            case SEEK_END: target = entry->size + offset; break;
            default: return false;
        }
        // Unlike seekstored, a position before the start is refused here, not clamped.
        if(target < 0)
            return false;
        if(target >= entry->size)
        {
            // nothing is left to read: the next read closes the stream
            zstate.avail_in = 0;
            zstate.total_in = uLong(entry->compressedsize);
            readpos = entry->dataoffset + entry->compressedsize;
            archive->lastreader = nullptr;
            ateof = false;
            return true;
        }
        // Deflated data cannot be entered midway, so going back means starting over at byte 0 and
        // skipping target bytes. A seek back deep into a large entry therefore costs about as much
        // as reading up to there.
        if(target < int64_t(zstate.total_out))
        {
            // restart, from the buffer when it still holds all consumed input
            if(zstate.avail_in && uLong(zstate.next_in - buffer) >= zstate.total_in)
            {
                zstate.next_in -= zstate.total_in;
                zstate.avail_in += uInt(zstate.total_in);
            }
            else
            {
                // The empty input forces a refill on the next read, and the cleared lastreader
                // forces claimfile to seek back to the start of the data.
                archive->lastreader = nullptr;
                zstate.avail_in = 0;
                readpos = entry->dataoffset;
            }
            // Sets total_in and total_out back to 0, so it must come after the rewind above, which
            // still needs total_in.
            inflateReset(&zstate);
            if(!skipstreambytes(*this, target))
                return false;
        }
        else if(!skipstreambytes(*this, target - int64_t(zstate.total_out)))
            return false;
        ateof = false;
        return true;
    }

    bool seekto(int64_t offset, int whence) override
    {
        if(readpos < 0)
            return false;
        return deflated() ? seekdeflated(offset, whence) : seekstored(offset, whence);
    }
};

// ---- loading -------------------------------------------------------------------------

// The archive's name as addzip and removezip use it: normalised, with ".zip"
// when its last 4 characters hold no '.'.
static void ziparchivename(char *dst, const char *name)
{
    copytext(dst, name);
    normalisepath(dst);
    // "maps" becomes "maps.zip" and "foo.data" becomes "foo.data.zip", since its last four
    // characters are "data"; "pack.7z" stays as it is. Names under 4 characters get the suffix
    // even when they hold a dot.
    size_t len = strlen(dst);
    if(len < 4 || !memchr(dst + len - 4, '.', 4))
        appendtext(dst, ".zip");
}

ziparchive *findziparchive(const char *name)
{
    // Compares exactly, so the name must already have gone through ziparchivename.
    for(ziparchive *a : ziparchives)
        if(!strcmp(a->name, name))
            return a;
    return nullptr;
}

// Searches the last 22 + 65535 bytes for the end record nearest the end.
static bool findenddirectory(FILE *f, int64_t filesize, zipenddirectory &end)
{
    if(filesize < ZIP_END_SIZE)
        return false;
    // For a 100000-byte file n is 65557 and the read starts at offset 34443; a shorter file is
    // read whole.
    int64_t n = filesize < ZIP_END_SIZE + ZIP_MAX_COMMENT ? filesize : ZIP_END_SIZE + ZIP_MAX_COMMENT;
    uint8_t *tail = (uint8_t *)memalloc(size_t(n));
    bool found = false;
    if(fseeko(f, off_t(filesize - n), SEEK_SET) >= 0 && fread(tail, 1, size_t(n), f) == size_t(n))
    {
        // Starts where a whole 22-byte record still fits and walks backwards, so every field read
        // below lies inside the tail.
        for(int64_t i = n - ZIP_END_SIZE; i >= 0; i--)
        {
            const uint8_t *p = tail + i;
            if(readle32(p) != ZIP_END_SIGNATURE)
                continue;
            // the nearest record decides; a split or inconsistent one fails the archive
            found = readle16(p + 4) == readle16(p + 6) && readle16(p + 8) == readle16(p + 10);
            // Turns the index in the tail into a file offset, which readcentraldirectory uses as
            // the upper bound of the directory.
            end.offset = filesize - n + i;
            end.entries = readle16(p + 10);
            end.dirsize = readle32(p + 12);
            end.diroffset = readle32(p + 16);
            break;
        }
    }
    memfree(tail);
    return found;
}

// Reads the central directory and keeps the stored and deflated files with
// safe names; false when the directory does not lie within the file.
static bool readcentraldirectory(ziparchive &a, const zipenddirectory &end, dynarray<zipkeptfile> &kept)
{
    // never allocate what the file merely claims: the directory lies before its end record
    if(int64_t(end.diroffset) + end.dirsize > end.offset)
        return false;
    uint8_t *dir = (uint8_t *)memalloc(end.dirsize ? end.dirsize : 1);
    if(fseeko(a.file, off_t(end.diroffset), SEEK_SET) < 0 || fread(dir, 1, end.dirsize, a.file) != end.dirsize)
    {
        memfree(dir);
        return false;
    }
    int64_t pos = 0;
    for(uint32_t i = 0; i < end.entries; i++)
    {
        const uint8_t *h = dir + pos;
        // The bounds test comes first, so no header is read past the directory. A cut or damaged
        // record ends the walk without failing it: files kept so far still count, and addzip
        // rejects the archive only when there are none.
        if(pos + ZIP_CENTRAL_SIZE > end.dirsize || readle32(h) != ZIP_CENTRAL_SIGNATURE)
            break;
        uint32_t flags = readle16(h + 8), method = readle16(h + 10);
        // Values of 2 GB and more turn negative in these casts, and the tests for size > 0 and
        // headeroffset >= 0 below then drop the entry. Directories and empty files, with size 0,
        // are dropped as well.
        int32_t compressedsize = int32_t(readle32(h + 20)), size = int32_t(readle32(h + 24));
        uint32_t namelen = readle16(h + 28), extralen = readle16(h + 30), commentlen = readle16(h + 32);
        int32_t headeroffset = int32_t(readle32(h + 42));
        if(namelen > 0 && size > 0 && (method == 0 || (method == 8 && compressedsize > 0)))
        {
            if(pos + ZIP_CENTRAL_SIZE + namelen > end.dirsize)
                break;
            zipkeptfile k;
            // A name too long for fixedtext is cut, while the step to the next record still uses
            // the full namelen.
            size_t n = namelen < FIXEDTEXT_SIZE - 1 ? namelen : FIXEDTEXT_SIZE - 1;
            memcpy(k.name, h + ZIP_CENTRAL_SIZE, n);
            k.name[n] = 0;
            normalisepath(k.name);
            k.headeroffset = headeroffset;
            k.size = size;
            k.compressedsize = method == 8 ? compressedsize : 0;
            if(dbgzip)
                baselog(BASELOG_DEBUG, "%s: file %s, size %d, compress %d, flags %x", a.name, k.name, size, int(method), flags);
            // an entry must not climb out of the data directories or claim a header outside the file
            if(safedataname(k.name) && headeroffset >= 0 && int64_t(headeroffset) + ZIP_LOCAL_SIZE <= a.filesize)
                dynarrayadd(kept, k);
        }
        // Skipped entries must advance too, by the fixed part and all three variable parts, or the
        // next signature test would look in the wrong place.
        pos += ZIP_CENTRAL_SIZE + namelen + extralen + commentlen;
    }
    memfree(dir);
    return true;
}

// Whether every kept name begins with the first n characters of prefix.
static bool allbeginwith(const dynarray<zipkeptfile> &kept, const char *prefix, size_t n)
{
    for(const zipkeptfile &k : kept)
        if(strncmp(k.name, prefix, n))
            return false;
    return true;
}

// Without mount and strip texts: a "packages/" path or a map file decides.
static void guessmount(const dynarray<zipkeptfile> &kept, char *mount, char *strip)
{
    // The first file in directory order that fits either pattern decides. When none does, both
    // texts stay empty and names are mounted as they are.
    mount[0] = strip[0] = 0;
    for(const zipkeptfile &k : kept)
    {
        if(const char *packages = strstr(k.name, "packages/"))
        {
            // "mymod/packages/base/a.ogz" gives the strip text "mymod/" and no mount directory;
            // the + 1 is room for the terminator.
            copytextsize(strip, k.name, size_t(packages - k.name) + 1);
            return;
        }
        const char *ogz = strstr(k.name, ".ogz");
        if(!ogz)
            continue;
        const char *mapname = ogz;
        while(mapname > k.name && mapname[-1] != '/')
            mapname--;
        size_t dirlen = size_t(mapname - k.name);
        // The map's directory is stripped only when all files share it. With "duel/duel.ogz" and
        // "duel/duel.cfg", strip is "duel/" and the map lands at "packages/base/duel.ogz"; with a
        // file elsewhere, the search goes on to the next name.
        if(!dirlen || allbeginwith(kept, k.name, dirlen))
        {
            copytextsize(strip, k.name, dirlen + 1);
            copytext(mount, "packages/base/");
            return;
        }
    }
}

bool addzip(const char *name, const char *mount, const char *strip)
{
    // Makes empty texts null, so that the choice between given texts and guessmount below needs
    // only a null test.
    if(mount && !mount[0])
        mount = nullptr;
    if(strip && !strip[0])
        strip = nullptr;
    fixedtext archivename;
    ziparchivename(archivename, name);
    if(findziparchive(archivename))
    {
        baselog(BASELOG_ERROR, "already added zip %s", archivename);
        return false;
    }
    FILE *f = fopen(resolvepath(archivename, "rb"), "rb");
    if(!f)
    {
        baselog(BASELOG_ERROR, "could not open file %s", archivename);
        return false;
    }
    ziparchive *a = new ziparchive;
    a->name = dupstring(archivename);
    a->file = f;
    a->openfiles = 0;
    a->lastreader = nullptr;
    a->filesize = fseeko(f, 0, SEEK_END) >= 0 ? int64_t(ftello(f)) : -1;

    zipenddirectory end;
    dynarray<zipkeptfile> kept;
    // The order matters: each step relies on the one before, and the short circuit keeps end from
    // being used unless it was filled in.
    if(a->filesize < 0 || !findenddirectory(f, a->filesize, end) || !readcentraldirectory(*a, end, kept) || kept.empty())
    {
        baselog(BASELOG_ERROR, "could not read directory in zip %s", archivename);
        // The archive is not yet in ziparchives, so nothing else refers to it and all its parts
        // are released here.
        dynarrayfree(kept);
        fclose(f);
        memfree(a->name);
        delete a;
        return false;
    }

    fixedtext mountdir = "", stripprefix = "";
    // Either text given turns guessing off for both. With only strip given, the names must begin
    // with "packages/" once stripped.
    if(strip || mount)
    {
        if(strip)
            copytext(stripprefix, strip);
        if(mount)
        {
            copytext(mountdir, mount);
            if(fixdirectoryname(mountdir) < 2)
                mountdir[0] = 0;
        }
    }
    else
        guessmount(kept, mountdir, stripprefix);

    chainedtableinit(a->entries, ZIP_TABLE_SIZE);
    size_t striplen = strlen(stripprefix);
    int outside = 0;
    for(const zipkeptfile &k : kept)
    {
        const char *rest = k.name;
        // A name without the prefix is not rejected; it is mounted whole below the mount
        // directory.
        if(striplen && !strncmp(rest, stripprefix, striplen))
            rest += striplen;
        fixedtext mounted;
        formattext(mounted, "%s%s", mountdir, rest);
        // entries land under the package tree only, so an archive cannot
        // shadow the program's own scripts and data
        if(strncmp(mounted, "packages/", 9) || !safedataname(mounted))
        {
            outside++;
            continue;
        }
        // When two files end up with the same mounted name, the first in the directory is kept.
        if(chainedtablefind(a->entries, mounted))
            continue;
        zipentry *e = &chainedtablelink(a->entries, chainedtablebucket(a->entries, mounted))->element;
        // The name is the table key, so it must be set before the next lookup. dataoffset stays -1
        // until locateentrydata fills it in.
        e->name = dupstring(mounted);
        e->headeroffset = k.headeroffset;
        e->size = k.size;
        e->compressedsize = k.compressedsize;
    }
    dynarrayfree(kept);
    if(outside)
        baselog(BASELOG_WARNING, "zip %s: left out %d files outside packages/", archivename, outside);
    // Added at the end; openzipentry walks from the end, so this archive hides equal names in
    // older ones. It is added even when every file was left out.
    dynarrayadd(ziparchives, a);
    baselog(BASELOG_INFO, "added zip %s", archivename);
    return true;
}

// ---- opening and listing ---------------------------------------------------------------

// Reads the local header once and keeps the data offset; false when the
// header is damaged or the data would run past the end of the file.
static bool locateentrydata(ziparchive &a, zipentry &e)
{
    if(e.dataoffset >= 0)
        return true;
    // The read below moves the shared file, so whichever stream positioned it last must seek
    // again.
    a.lastreader = nullptr;
    uint8_t h[ZIP_LOCAL_SIZE];
    if(fseeko(a.file, off_t(e.headeroffset), SEEK_SET) < 0 || fread(h, 1, ZIP_LOCAL_SIZE, a.file) != ZIP_LOCAL_SIZE || readle32(h) != ZIP_LOCAL_SIGNATURE)
        return false;
    // The data follows the local header's own name and extra field, whose lengths may differ from
    // those in the central directory. A header at 1000 with a 12-byte name and no extra field puts
    // the data at 1042.
    int64_t data = int64_t(e.headeroffset) + ZIP_LOCAL_SIZE + readle16(h + 26) + readle16(h + 28);
    int64_t length = e.compressedsize > 0 ? e.compressedsize : e.size;
    if(data + length > a.filesize || data + length > INT32_MAX)
        return false;
    e.dataoffset = int32_t(data);
    return true;
}

bytestream *openzipentry(const char *name, const char *mode)
{
    if(strchr(mode, 'w') || strchr(mode, 'a'))
        return nullptr;
    for(int i = ziparchives.count - 1; i >= 0; i--)
    {
        ziparchive *a = ziparchives[i];
        // The name must match the mounted name exactly; nothing is normalised here. An entry with
        // a damaged header is passed over, and an older archive may still supply the file.
        zipentry *e = chainedtablefind(a->entries, name);
        if(!e || !locateentrydata(*a, *e))
            continue;
        zipentrystream *s = new zipentrystream;
        s->entry = e;
        if(e->compressedsize > 0)
        {
            // Negative window bits select raw deflate, as zip entries carry no zlib header or
            // checksum.
            if(inflateInit2(&s->zstate, -MAX_WBITS) != Z_OK)
            {
                // archive is still null and readpos still -1, so the destructor changes no count
                // and ends no zlib state.
                delete s;
                continue;
            }
            s->buffer = (uint8_t *)memalloc(ZIP_BUFFER_SIZE);
        }
        // From here closestream will undo the count, so setting archive and raising openfiles
        // belong together.
        s->archive = a;
        a->openfiles++;
        s->readpos = e->dataoffset;
        s->ateof = false;
        return s;
    }
    return nullptr;
}

int listzipfiles(const char *dir, const char *extension, dynarray<char *> &list)
{
    size_t dirlen = strlen(dir);
    size_t extlen = extension ? strlen(extension) : 0;
    int archives = 0;
    for(int i = ziparchives.count - 1; i >= 0; i--)
    {
        int before = list.count;
        chainedtableeach(ziparchives[i]->entries, [&](zipentry &e) {
            if(strncmp(e.name, dir, dirlen))
                return;
            const char *rest = e.name + dirlen;
            if(*rest == '/')
                rest++;
            // A slash left in the rest means the file lies in a deeper directory.
            if(strchr(rest, '/'))
                return;
            if(!extension)
            {
                dynarrayadd(list, dupstring(rest));
                return;
            }
            size_t restlen = strlen(rest);
            // For "duel.ogz" and "ogz" the length is 8, at least 3 + 2, the dot is at index 4, and
            // "duel" is added. The 2 stands for the dot and at least one character, so ".ogz"
            // alone is not listed.
            if(restlen >= extlen + 2 && rest[restlen - extlen - 1] == '.' && !strcmp(rest + restlen - extlen, extension))
                dynarrayadd(list, dupstringlen(rest, int(restlen - extlen - 1)));
        });
        // The appended names are copies that the caller must free. A name mounted by two archives
        // is listed twice, and both archives are counted.
        if(list.count > before)
            archives++;
    }
    return archives;
}

// ---- removing --------------------------------------------------------------------------

bool removezip(const char *name)
{
    fixedtext archivename;
    ziparchivename(archivename, name);
    ziparchive *a = findziparchive(archivename);
    if(!a)
    {
        baselog(BASELOG_ERROR, "zip %s is not loaded", archivename);
        return false;
    }
    // Open streams hold pointers to the archive, its file and its entries, all of which are
    // released below.
    if(a->openfiles > 0)
    {
        baselog(BASELOG_ERROR, "zip %s has open files", archivename);
        return false;
    }
    baselog(BASELOG_INFO, "removed zip %s", archivename);
    dynarrayremove(ziparchives, dynarrayfind(ziparchives, a));
    memfree(a->name);
    fclose(a->file);
    // The names were duplicated by addzip and are freed while the table can still be walked; after
    // this no lookup may be made, as the keys are gone.
    chainedtableeach(a->entries, [](zipentry &e) { memfree(e.name); });
    chainedtabledestroy(a->entries);
    delete a;
    return true;
}
