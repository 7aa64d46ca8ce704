// Gzip framing over raw deflate: header parsing and writing, CRC and size trailer, seeking while reading.
#include "base/gzipstream.h"

#include <cstring>

#include "base/baselog.h"
#include "base/memory.h"

#ifdef DEDICATED_SERVER
// The server never reads the trailer: a damaged one goes unnoticed there.
static bool trailerchecked()
{
    return false;
}
#else
// Nonzero makes a reader compare the trailer with its own CRC and size; a mismatch is logged and
// does not fail the read.
int32_t dbggz = 0;

static bool trailerchecked()
{
    return dbggz != 0;
}
#endif

// Bits of the header's flag byte, apart from GZ_SKIP_REFILL, which is the read size used while
// stepping through the optional fields.
enum
{
    GZ_FLAG_HEADERCRC = 0x02,
    GZ_FLAG_EXTRA = 0x04,
    GZ_FLAG_NAME = 0x08,
    GZ_FLAG_COMMENT = 0x10,
    // A header with one of these bits is refused, because an unknown field could shift the start
    // of the data.
    GZ_FLAG_RESERVED = 0xE0,
    GZ_SKIP_REFILL = 512
};

// The flag byte is 0, so no optional fields follow and the deflate data start at offset 10.
static const uint8_t gzipheader[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};

gzipstream::gzipstream()
{
    // Zeroed allocator fields make zlib use its own allocator, and the null next_out is how
    // writebytes recognizes its first call.
    memset(&zstate, 0, sizeof(zstate));
}

gzipstream::~gzipstream()
{
    closestream();
}

bool gzipstream::open(bytestream *src, bool owns, bool forwriting, int level)
{
    // Stored before anything can fail, so that closestream can release the source after a failed
    // open too.
    source = src;
    ownssource = owns;
    if(forwriting)
    {
        // Negative window bits select raw deflate without zlib's own header and checksum; the gzip
        // framing is added by this class.
        if(deflateInit2(&zstate, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        writing = true;
    }
    else
    {
        if(inflateInit2(&zstate, -MAX_WBITS) != Z_OK)
            return false;
        reading = true;
    }
    crc = crc32(0, nullptr, 0);
    buffer = (uint8_t *)memalloc(GZIP_BUFFER_SIZE);
    if(writing)
    {
        // a failed header write shows up as a failed write of the data
        source->writebytes(gzipheader, sizeof(gzipheader));
        return true;
    }
    if(!readheader())
    {
        endreading();
        return false;
    }
    return true;
}

// ---- the member header ----------------------------------------------------------------

bool gzipstream::refillinput(int len)
{
    // Overwrites the buffer from its start, so it may be called only when no unread input is left.
    // A failed read counts as no input.
    int n = source->readbytes(buffer, len);
    zstate.next_in = buffer;
    zstate.avail_in = n > 0 ? uInt(n) : 0;
    return n > 0;
}

int gzipstream::headerbyte(int refill)
{
    if(!zstate.avail_in && !refillinput(refill))
        return -1;
    zstate.avail_in--;
    return *zstate.next_in++;
}

bool gzipstream::skipheader(int64_t n)
{
    // Skips inside the buffer when it can, otherwise drops the buffer and seeks the source over
    // the rest: with 4 bytes buffered and n = 10, the seek is 6.
    if(n <= int64_t(zstate.avail_in))
    {
        zstate.next_in += n;
        zstate.avail_in -= uInt(n);
        return true;
    }
    n -= zstate.avail_in;
    zstate.next_in += zstate.avail_in;
    zstate.avail_in = 0;
    return source->seekto(n, SEEK_CUR);
}

bool gzipstream::readheader()
{
    // the fixed part first, so that a short source is not read too far
    if(!refillinput(10) && !refillinput(GZIP_BUFFER_SIZE))
        return false;
    // Each call consumes one byte, so the order of the tests is the order of the header. The -1 of
    // an ended source fails the comparison as well.
    if(headerbyte(GZIP_BUFFER_SIZE) != 0x1F || headerbyte(GZIP_BUFFER_SIZE) != 0x8B || headerbyte(GZIP_BUFFER_SIZE) != Z_DEFLATED)
        return false;
    int flags = headerbyte(GZIP_BUFFER_SIZE);
    if(flags < 0 || (flags & GZ_FLAG_RESERVED))
        return false;
    // modification time, extra flags, operating system
    if(!skipheader(6))
        return false;
    if(flags & GZ_FLAG_EXTRA)
    {
        int lo = headerbyte(GZ_SKIP_REFILL), hi = headerbyte(GZ_SKIP_REFILL);
        // The length is stored low byte first: lo = 4 and hi = 1 skip 260 bytes.
        if(lo < 0 || hi < 0 || !skipheader(lo | (hi << 8)))
            return false;
    }
    // The name comes before the comment in the stream. Both end at a zero byte, and a -1 from the
    // loop means the source ended inside the text.
    const int texts[2] = {GZ_FLAG_NAME, GZ_FLAG_COMMENT};
    for(int flag : texts)
    {
        if(!(flags & flag))
            continue;
        int c;
        do
            c = headerbyte(GZ_SKIP_REFILL);
        while(c > 0);
        if(c < 0)
            return false;
    }
    // The header's own CRC is stepped over, not compared.
    if((flags & GZ_FLAG_HEADERCRC) && !skipheader(2))
        return false;
    int64_t pos = source->position();
    if(pos < 0)
        return false;
    // The source offset of the first deflate byte, to which seekto rewinds. With the source at 522
    // and 500 bytes unread in the buffer it is 22.
    headersize = int32_t(pos - zstate.avail_in);
    // a member that ends right after its header has no data; a C file only
    // knows its end after a read has tried to pass it
    if(!zstate.avail_in && !source->atend())
        refillinput(GZIP_BUFFER_SIZE);
    return zstate.avail_in > 0;
}

// ---- reading ------------------------------------------------------------------------------

void gzipstream::endreading()
{
    if(!reading)
        return;
    inflateEnd(&zstate);
    reading = false;
}

void gzipstream::checktrailer()
{
    // Brings in the bytes handed out since the last fold; without this the comparison below would
    // use an old CRC.
    foldcrc();
    uint8_t trailer[8] = {0};
    int got = 0;
    // The trailer can straddle a refill, for example 3 bytes from this buffer and 5 from the next.
    // Bytes the source cannot supply stay zero.
    while(got < 8)
    {
        if(!zstate.avail_in && !refillinput(GZIP_BUFFER_SIZE))
            break;
        int n = int(zstate.avail_in) < 8 - got ? int(zstate.avail_in) : 8 - got;
        memcpy(trailer + got, zstate.next_in, size_t(n));
        zstate.next_in += n;
        zstate.avail_in -= uInt(n);
        got += n;
    }
    uint32_t readcrc = uint32_t(trailer[0]) | (uint32_t(trailer[1]) << 8) | (uint32_t(trailer[2]) << 16) | (uint32_t(trailer[3]) << 24);
    uint32_t readsize = uint32_t(trailer[4]) | (uint32_t(trailer[5]) << 8) | (uint32_t(trailer[6]) << 16) | (uint32_t(trailer[7]) << 24);
    if(readcrc != crc)
        baselog(BASELOG_DEBUG, "gzip crc check failed: read %X, calculated %X", readcrc, crc);
    // The stored size is the length modulo 2^32, hence the cast of the total.
    if(readsize != uint32_t(zstate.total_out))
        baselog(BASELOG_DEBUG, "gzip size check failed: read %u, calculated %u", readsize, unsigned(uint32_t(zstate.total_out)));
}

void gzipstream::finishreading()
{
    if(!reading)
        return;
    if(trailerchecked())
        checktrailer();
    endreading();
}

int gzipstream::inflateinto(uint8_t *dst, int len)
{
    zstate.next_out = dst;
    zstate.avail_out = uInt(len);
    while(zstate.avail_out > 0)
    {
        // when the source ends inside the member zlib can still hold output
        // of the input it took: inflate on without input until it has none
        if(!zstate.avail_in && !sourceended && !refillinput(GZIP_BUFFER_SIZE))
            sourceended = true;
        int err = inflate(&zstate, Z_NO_FLUSH);
        if(err == Z_STREAM_END)
            memberended = true;
        // Covers the regular end, damaged data and zlib making no progress once the source has
        // ended. All stop the inflating; memberended tells the regular end from the others.
        if(err != Z_OK)
        {
            inflatedone = true;
            break;
        }
    }
    return len - int(zstate.avail_out);
}

void gzipstream::foldcrc()
{
    // The CRC covers buffered output once it has been handed out, and crcpos marks how far that
    // has been done. This has to run before outbuf is refilled or bypassed, or bytes would be
    // missed or taken out of order.
    if(crcpos < outpos)
        crc = crc32(crc, outbuf + crcpos, uInt(outpos - crcpos));
    crcpos = outpos;
}

uint32_t gzipstream::checksum()
{
    foldcrc();
    return crc;
}

int gzipstream::readbytes(void *buf, int len)
{
    if(!reading || len <= 0 || !buf)
        return 0;
    uint8_t *dst = (uint8_t *)buf;
    int got = 0;
    while(got < len)
    {
        // Output already waiting goes first; the branches below run only when outbuf is used up.
        if(outpos < outend)
        {
            int k = outend - outpos < len - got ? outend - outpos : len - got;
            memcpy(dst + got, outbuf + outpos, size_t(k));
            outpos += k;
            got += k;
        }
        else if(inflatedone)
            break;
        else if(len - got >= GZIP_DIRECT_READ)
        {
            // A large remainder is inflated straight into the caller's memory, saving a copy. The
            // buffered bytes come earlier in the stream, so they enter the CRC first.
            foldcrc();
            int n = inflateinto(dst + got, len - got);
            crc = crc32(crc, dst + got, uInt(n));
            got += n;
        }
        else
        {
            if(!outbuf)
                outbuf = (uint8_t *)memalloc(GZIP_BUFFER_SIZE);
            foldcrc();
            outpos = outend = crcpos = 0;
            outend = inflateinto(outbuf, GZIP_BUFFER_SIZE);
        }
    }
    // Reading ends once the last byte has been handed out, which makes atend true. A read that
    // stops exactly at the last byte may not have seen the end marker yet; then the next read,
    // returning 0, ends it.
    if(inflatedone && outpos >= outend)
    {
        // bytes after the member (another member or anything else) are never read
        if(memberended && trailerchecked())
            checktrailer();
        endreading();
    }
    return got;
}

bool gzipstream::seekto(int64_t offset, int whence)
{
    // Reading is over once the end was reached, so a seek after that fails, backwards too.
    if(writing || !reading)
        return false;
    if(whence == SEEK_END)
    {
        // The skip is made whatever the offset is, but only offset 0 counts as success.
        skipstreamtoend(*this);
        return offset == 0;
    }
    int64_t pos = position();
    int64_t target = whence == SEEK_CUR ? pos + offset : offset;
    // Deflate data cannot be read backwards: from position 1000, an offset of -200 restarts at 0
    // and skips 800 bytes.
    if(target < pos)
    {
        if(target < 0)
            return false;
        // restart, from the buffer when it still holds all consumed input
        if(zstate.avail_in && uLong(zstate.next_in - buffer) >= zstate.total_in)
        {
            zstate.next_in -= zstate.total_in;
            zstate.avail_in += uInt(zstate.total_in);
        }
        else
        {
            if(!source->seekto(headersize, SEEK_SET))
                return false;
            zstate.avail_in = 0;
        }
        // Has to follow the pointer arithmetic above, because the reset clears total_in.
        inflateReset(&zstate);
        crc = crc32(0, nullptr, 0);
        outpos = outend = crcpos = 0;
        inflatedone = memberended = sourceended = false;
        pos = 0;
    }
    // The distance is zero or more here. A failed skip ends reading, so later reads return 0.
    if(!skipstreambytes(*this, target - pos))
    {
        endreading();
        return false;
    }
    return true;
}

// ---- writing ------------------------------------------------------------------------------

void gzipstream::endwriting()
{
    if(!writing)
        return;
    // Also the way a write error is kept: with writing false, later writes return 0 and
    // finishwriting adds no trailer.
    deflateEnd(&zstate);
    writing = false;
}

int gzipstream::writebytes(const void *buf, int len)
{
    if(!writing || len <= 0 || !buf)
        return 0;
    zstate.next_in = (Bytef *)buf;
    zstate.avail_in = uInt(len);
    do
    {
        // Compressed data go to the source only when the buffer is full; the remainder waits for
        // finishwriting.
        if(!zstate.avail_out)
        {
            // the first call only sets the buffer up
            if(zstate.next_out && source->writebytes(buffer, GZIP_BUFFER_SIZE) != GZIP_BUFFER_SIZE)
            {
                endwriting();
                break;
            }
            zstate.next_out = buffer;
            zstate.avail_out = GZIP_BUFFER_SIZE;
        }
        if(deflate(&zstate, Z_NO_FLUSH) != Z_OK)
        {
            endwriting();
            break;
        }
    } while(zstate.avail_in > 0);
    // Counts the bytes deflate has accepted, which may still be in its state or in the buffer. The
    // CRC takes in the same bytes.
    int taken = len - int(zstate.avail_in);
    crc = crc32(crc, (const Bytef *)buf, uInt(taken));
    return taken;
}

void gzipstream::finishwriting()
{
    if(!writing)
        return;
    // Each pass finishes what fits, writes it out and empties the buffer; Z_OK means more output
    // is to come. If nothing was written before, avail_out is 0, so the first pass just sets up
    // the buffer and the second produces the closing block.
    for(;;)
    {
        int err = Z_OK;
        if(zstate.avail_out)
        {
            err = deflate(&zstate, Z_FINISH);
            if(err != Z_OK && err != Z_STREAM_END)
                break;
        }
        if(zstate.next_out)
        {
            int pending = int(zstate.next_out - buffer);
            if(pending > 0 && source->writebytes(buffer, pending) != pending)
                break;
        }
        zstate.next_out = buffer;
        zstate.avail_out = GZIP_BUFFER_SIZE;
        if(err == Z_STREAM_END)
            break;
    }
    uint32_t size = uint32_t(zstate.total_in);
    // Both values go low byte first: a size of 300 is stored as 44, 1, 0, 0.
    const uint8_t trailer[8] = {
        uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24),
        uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    source->writebytes(trailer, sizeof(trailer));
    endwriting();
}

// ---- the rest of the stream operations ----------------------------------------------------

void gzipstream::closestream()
{
    // Finishing still needs the buffer and the source, so it comes before they are given up. At
    // most one of the two calls does anything.
    finishreading();
    finishwriting();
    memfree(buffer);
    buffer = nullptr;
    memfree(outbuf);
    outbuf = nullptr;
    outpos = outend = crcpos = 0;
    releasesource(source, ownssource);
}

bool gzipstream::atend()
{
    return !reading && !writing;
}

int64_t gzipstream::position()
{
    // total_out includes output still waiting in outbuf: 5000 inflated with 1200 waiting is
    // position 3800.
    if(reading)
        return int64_t(zstate.total_out) - (outend - outpos);
    if(writing)
        return int64_t(zstate.total_in);
    return -1;
}

int64_t gzipstream::rawposition()
{
    return source ? source->position() : -1;
}

int64_t gzipstream::totalsize()
{
    if(!source)
        return -1;
    // Reads the size from the last four bytes of the source, without inflating. The result is
    // modulo 2^32 and holds for this member only if its trailer ends the source. The position is
    // restored so that reading can go on.
    int64_t pos = source->position();
    if(!source->seekto(-4, SEEK_END))
        return -1;
    uint8_t size[4] = {0, 0, 0, 0};
    int got = source->readbytes(size, 4);
    if(!source->seekto(pos, SEEK_SET))
        return -1;
    if(got < 4)
        return 0;
    return int64_t(uint32_t(size[0]) | (uint32_t(size[1]) << 8) | (uint32_t(size[2]) << 16) | (uint32_t(size[3]) << 24));
}

int64_t gzipstream::rawtotalsize()
{
    return source ? source->totalsize() : -1;
}

// ---- opening --------------------------------------------------------------------------------

gzipstream *opengzipfile(const char *name, const char *mode, bytestream *source, int level)
{
    bool forwriting = false, owns = !source;
    // Checked before a file is opened, so a refused mode leaves nothing to clean up.
    if(!wrappingmode(mode, forwriting))
        return nullptr;
    if(!source && !(source = openfileany(name, mode)))
        return nullptr;
    gzipstream *gz = new gzipstream;
    if(!gz->open(source, owns, forwriting, level))
    {
        // deleting also deletes a source opened here
        delete gz;
        return nullptr;
    }
    return gz;
}
