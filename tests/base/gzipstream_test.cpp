// Gzip members written and read by the gzip stream, checked against the gzip tool and python3's zlib.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/gzipstream.h"
#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/streamtesting.h"
#include "tests/support/outsidetool.h"

// Text-like bytes with enough noise that the deflate data outgrows one 16 KB buffer.
static std::string sampledata(size_t n, unsigned seed)
{
    // The generator starts from the given seed and mt19937's sequence is fixed by the standard, so
    // the same n and seed give the same bytes on each run.
    std::mt19937 rng(seed);
    static const char *words[] = {"octa", "cube", "vslot", "entity", "light", "map", " ", "\n", "0x7f"};
    std::string s;
    while(s.size() < n)
    {
        // About one turn in four adds a raw byte of any value, zero included, so the result must
        // be handled by its length and not as a C string.
        if(rng() % 4 == 0)
            s += char(rng());
        else
            s += words[rng() % 9];
    }
    // The last word can run past n; the cut makes the length exact, which the size checks depend
    // on.
    s.resize(n);
    return s;
}

// Returns true when the stream took the whole of data and its position agrees. The member is
// complete on disk once this returns, because the stream is deleted here.
static bool writegzip(const std::string &path, const std::string &data, uint32_t *crc = nullptr)
{
    gzipstream *gz = opengzipfile(path.c_str(), "wb", nullptr, 9);
    if(!gz)
        return false;
    // uneven pieces, so that buffer boundaries fall everywhere
    size_t done = 0, piece = 1;
    // The pieces run 1, 4, 13, 40 and so on up to 29524; the next would be 88573, which is over
    // 70000, so the sequence restarts at 7. Empty data makes no write call at all.
    while(done < data.size())
    {
        size_t n = std::min(piece, data.size() - done);
        if(gz->writebytes(data.data() + done, int(n)) != int(n))
            break;
        done += n;
        piece = piece * 3 + 1;
        if(piece > 70000)
            piece = 7;
    }
    // The checksum and the position have to be taken while the stream still exists, so both come
    // before the delete.
    if(crc)
        *crc = gz->checksum();
    bool ok = done == data.size() && gz->position() == int64_t(data.size());
    delete gz;
    return ok;
}
// A failed open gives a marker text instead of an empty string, so a test that expects "" can tell
// a missing stream from an empty member. The check on atend is an EXPECT because gtest's ASSERT
// macros need a function returning void.
static std::string readgzipfile(const std::string &path, int piece = 4096)
{
    gzipstream *gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
    if(!gz)
        return "<no stream>";
    std::string out = readstreamall(gz, piece);
    EXPECT_TRUE(gz->atend());
    delete gz;
    return out;
}

static uint32_t crcof(const std::string &s)
{
    // The inner call with a null buffer yields zlib's starting value, and the outer one runs it
    // over the bytes. This is the reference the stream's own checksum is compared with.
    return uint32_t(crc32(crc32(0, nullptr, 0), (const Bytef *)s.data(), uInt(s.size())));
}

// "gzip -lv" reports the CRC and the uncompressed size of a member.
static bool gziplisting(const std::string &path, std::string *crc, uint64_t *size)
{
    std::string out;
    if(!runcommand("gzip -lv " + shellquote(path), out))
        return false;
    // The first line of the listing holds the column titles and the second the values for the one
    // file asked about.
    std::istringstream lines(out);
    std::string header, line;
    std::getline(lines, header);
    std::getline(lines, line);
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string w;
    while(fields >> w)
        f.push_back(w);
    // The CRC is the second field. The size is counted from the end, where size, ratio and name
    // come last, because the date in between spans several fields. A name with spaces would shift
    // that count. The minimum of 6 keeps both indexes in range.
    if(f.size() < 6)
        return false;
    *crc = f[1];
    *size = std::stoull(f[f.size() - 3]);
    return true;
}

TEST(GzipWrite, MemberPassesGzipAndItsListingAgrees)
{
    REQUIRE_TOOL("gzip");
    REQUIRE_TOOL("python3");
    scratchdir tmp;
    std::string path = tmp.file("member.gz");
    std::string data = sampledata(300000, 1);
    uint32_t crc = 0;
    ASSERT_TRUE(writegzip(path, data, &crc));
    EXPECT_EQ(crc, crcof(data));

    EXPECT_TRUE(runsilently("gzip -t " + shellquote(path) + " 2>&1"));
    std::string listedcrc;
    uint64_t listedsize = 0;
    ASSERT_TRUE(gziplisting(path, &listedcrc, &listedsize));
    // Eight lower-case digits with leading zeros match the way gzip prints the CRC, so the two can
    // be compared as text.
    char ourcrc[16];
    snprintf(ourcrc, sizeof(ourcrc), "%08x", crc);
    EXPECT_EQ(listedcrc, ourcrc);
    EXPECT_EQ(listedsize, data.size());

    // Two separate decoders must return the same bytes, so an error shared by the stream's own
    // writer and reader can't hide here.
    std::string out;
    ASSERT_TRUE(runcommand("gzip -dc " + shellquote(path), out));
    EXPECT_TRUE(out == data);
    ASSERT_TRUE(runcommand("python3 -c \"import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())\" " + shellquote(path), out));
    EXPECT_TRUE(out == data);

    // the header is the fixed one
    std::string bytes = readfilebytes(path);
    // The explicit length 10 is needed because a string built from the literal alone would end at
    // its first zero byte.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
}

TEST(GzipWrite, ClosingAtOnceGivesTheEmptyMember)
{
    scratchdir tmp;
    std::string path = tmp.file("empty.gz");
    gzipstream *gz = opengzipfile(path.c_str(), "wb", nullptr, 9);
    ASSERT_NE(gz, nullptr);
    // A new writer stands at 0 and isn't at its end, yet refuses to seek, even to where it already
    // is, and to read. The byte comparison below also shows that these refused calls leave no
    // trace in the member.
    EXPECT_EQ(gz->position(), 0);
    EXPECT_FALSE(gz->atend());
    EXPECT_FALSE(gz->seekto(0, SEEK_SET));
    EXPECT_EQ(gz->readbytes((void *)"", 1), 0);
    delete gz;
    std::string bytes = readfilebytes(path);
    // 20 bytes are 10 of header, 2 of deflate data for an empty stream and 8 of trailer, where
    // both the CRC and the size of no data are 0.
    EXPECT_EQ(bytes, std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20));
    if(havecommand("gzip"))
    {
        EXPECT_TRUE(runsilently("gzip -t " + shellquote(path) + " 2>&1"));
    }
    EXPECT_EQ(readgzipfile(path), "");
}

TEST(GzipRead, MembersWrittenByGzipReadByteExact)
{
    REQUIRE_TOOL("gzip");
    scratchdir tmp;
    std::string plain = tmp.file("sample.dat");
    std::string data = sampledata(120000, 2);
    writefilebytes(plain, data);
    // with the name field (gzip's default) and without it (-n)
    ASSERT_TRUE(runsilently("gzip -9 -c " + shellquote(plain) + " > " + shellquote(tmp.file("named.gz"))));
    ASSERT_TRUE(runsilently("gzip -n -1 -c " + shellquote(plain) + " > " + shellquote(tmp.file("bare.gz"))));
    // Byte 3 of the header is the flags byte and bit 8 marks a stored name. Checking it first
    // makes sure that the two files really take different paths through the header reader.
    EXPECT_NE(readfilebytes(tmp.file("named.gz"))[3] & 8, 0);
    EXPECT_EQ(readfilebytes(tmp.file("bare.gz"))[3], 0);
    for(const char *name : {"named.gz", "bare.gz"})
    {
        // The sizes cover single bytes, an uneven size and one larger than a 16 KB buffer. Single
        // bytes are tried on named.gz alone.
        for(int piece : {1, 777, 65536})
        {
            if(piece == 1 && std::string(name) == "bare.gz")
                continue;
            EXPECT_TRUE(readgzipfile(tmp.file(name), piece) == data) << name << " in pieces of " << piece;
        }
        gzipstream *gz = opengzipfile(tmp.file(name).c_str(), "rb", nullptr, 9);
        ASSERT_NE(gz, nullptr);
        // Both sizes are asked for before the first read: one is the length after decompression,
        // the other that of the file itself. The reads that follow must still start at the first
        // byte.
        EXPECT_EQ(gz->totalsize(), int64_t(data.size()));
        EXPECT_EQ(gz->rawtotalsize(), int64_t(readfilebytes(tmp.file(name)).size()));
        // lines through the default byte-by-byte reader
        char line[64];
        // The text taken here is measured with strlen and then joined to the rest, so the
        // comparison needs a first line without zero bytes. Changing the seed or the sample data
        // can break that.
        ASSERT_TRUE(gz->readtextline(line, sizeof(line)));
        EXPECT_EQ(std::string(line), data.substr(0, strlen(line)));
        std::string rest = readstreamall(gz);
        EXPECT_TRUE(std::string(line) + rest == data);
        // The checksum stays available after the end has been reached, while the position turns to
        // -1.
        EXPECT_EQ(gz->checksum(), crcof(data));
        EXPECT_EQ(gz->position(), -1);
        delete gz;
    }
}

// python3 writes headers with the optional fields in every combination.
TEST(GzipRead, HandMadeHeadersWithOptionalFields)
{
    REQUIRE_TOOL("python3");
    scratchdir tmp;
    std::string plain = tmp.file("sample.dat");
    std::string data = sampledata(40000, 3);
    writefilebytes(plain, data);
    std::string script = tmp.file("make.py");
    // The script takes the data file, the output file and the flags as arguments. Backslashes are
    // doubled so that Python, not C++, interprets the escapes. The optional fields must be added
    // in this order, with the header CRC last, since it is the low 16 bits of the CRC over the
    // header bytes before it. Window size -15 makes zlib emit raw deflate data without a zlib
    // header.
    writefilebytes(script,
                   "import sys, zlib, struct\n"
                   "data = open(sys.argv[1], 'rb').read()\n"
                   "flags = int(sys.argv[3])\n"
                   "h = b'\\x1f\\x8b\\x08' + bytes([flags]) + struct.pack('<I', 1234567) + b'\\x02\\x03'\n"
                   "if flags & 4:\n"
                   "    extra = bytes(range(256)) * 20\n"
                   "    h += struct.pack('<H', len(extra)) + extra\n"
                   "if flags & 8: h += b'n' * 300 + b'\\x00'\n"
                   "if flags & 16: h += 'a comment, \\u00e9'.encode() + b'\\x00'\n"
                   "if flags & 2: h += struct.pack('<H', zlib.crc32(h) & 0xffff)\n"
                   "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
                   "body = c.compress(data) + c.flush()\n"
                   "t = struct.pack('<II', zlib.crc32(data), len(data) & 0xffffffff)\n"
                   "open(sys.argv[2], 'wb').write(h + body + t)\n");
    // The combined case, 30, gives a header of 5449 bytes: 10 fixed, 5122 extra, 301 name, 14
    // comment and 2 CRC. Flag 1 adds no field, so the reader has to accept it and go straight on
    // to the deflate data.
    for(int flags : {4, 8, 16, 2, 4 | 8 | 16 | 2, 8 | 2, 1})
    {
        std::string out = tmp.file("made" + std::to_string(flags) + ".gz");
        ASSERT_TRUE(runsilently("python3 " + shellquote(script) + " " + shellquote(plain) + " " + shellquote(out) + " " + std::to_string(flags)));
        EXPECT_TRUE(readgzipfile(out, 1000) == data) << "flags " << flags;
    }
}

TEST(GzipRead, BadHeadersAreRejected)
{
    scratchdir tmp;
    const struct
    {
        const char *what;
        // Most cases contain zero bytes and so pass their length explicitly; a plain literal would
        // be cut at the first zero and test a different header.
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"bad magic", std::string("\x1f\x8c\x08\0\0\0\0\0\0\x03\x03\0", 12)},
        {"not deflate", std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03\x03\0", 12)},
        {"reserved flag 0x20", std::string("\x1f\x8b\x08\x20\0\0\0\0\0\x03\x03\0", 12)},
        {"reserved flag 0x80", std::string("\x1f\x8b\x08\x80\0\0\0\0\0\x03\x03\0", 12)},
        {"header only", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10)},
        {"cut in the fixed part", std::string("\x1f\x8b\x08\0\0", 5)},
        {"name never ends", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03namewithoutend", 24)},
        {"extra length cut", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x05", 11)},
        {"plain text", "this is not a gzip file at all"},
    };
    for(const auto &c : cases)
    {
        std::string path = tmp.file("bad.gz");
        writefilebytes(path, c.bytes);
        gzipstream *gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
        EXPECT_EQ(gz, nullptr) << c.what;
        // Deleting a null pointer does nothing; this matters when the expectation above fails and
        // a stream was returned after all.
        delete gz;

        // a given source is left to the caller even when the header fails
        bool destroyed = false;
        // The flag is declared before the source and outlives it, so the pointer stored in the
        // source remains valid through the final delete.
        memorystream *src = new memorystream;
        src->data = c.bytes;
        src->destroyed = &destroyed;
        EXPECT_EQ(opengzipfile("ignored", "rb", src, 9), nullptr) << c.what;
        EXPECT_FALSE(destroyed);
        delete src;
    }
    // Opening also gives null for a file that doesn't exist and for the mode "a", with no source
    // passed in either case.
    EXPECT_EQ(opengzipfile(tmp.file("missing.gz").c_str(), "rb", nullptr, 9), nullptr);
    EXPECT_EQ(opengzipfile(tmp.file("x.gz").c_str(), "a", nullptr, 9), nullptr);
}

TEST(GzipRead, OnlyTheFirstMemberIsRead)
{
    scratchdir tmp;
    std::string a = tmp.file("a.gz"), b = tmp.file("b.gz");
    ASSERT_TRUE(writegzip(a, "first member\n"));
    ASSERT_TRUE(writegzip(b, "second member\n"));
    std::string both = tmp.file("both.gz");
    // Members joined end to end form a valid gzip file which the gzip tool would unpack as one
    // text. This stream ends after the first trailer instead.
    writefilebytes(both, readfilebytes(a) + readfilebytes(b));
    EXPECT_EQ(readgzipfile(both), "first member\n");
}

TEST(GzipRead, TruncatedAndCorruptMembersEndReadingCleanly)
{
    scratchdir tmp;
    std::string path = tmp.file("whole.gz");
    std::string data = sampledata(60000, 4);
    ASSERT_TRUE(writegzip(path, data));
    std::string whole = readfilebytes(path);
    std::string cutpath = tmp.file("cut.gz");
    // cut everywhere from just after the header to inside the trailer
    for(size_t cut = 11; cut < whole.size(); cut += cut < 64 ? 1 : 997)
    {
        writefilebytes(cutpath, whole.substr(0, cut));
        gzipstream *gz = opengzipfile(cutpath.c_str(), "rb", nullptr, 9);
        ASSERT_NE(gz, nullptr) << cut;
        std::string got = readstreamall(gz, 5000);
        EXPECT_TRUE(gz->atend());
        EXPECT_LE(got.size(), data.size());
        // Whatever was decoded before the cut must be an exact prefix of the data.
        EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << cut;
        // A cut in the last 64 bytes may fall in the trailer, with the data already complete, so a
        // shorter result is demanded just for earlier cuts.
        if(cut < whole.size() - 64)
        {
            EXPECT_LT(got.size(), data.size()) << cut;
        }
        EXPECT_EQ(gz->readbytes(&got[0], 1), 0);
        delete gz;
    }
    // damaged deflate data: reading stops with what came before the damage
    std::mt19937 rng(5);
    // The index runs from 10 to size - 9, between the header and the 8-byte trailer, so opening
    // still succeeds. The mask is 1 to 255 and thus changes the byte it hits. The decoded bytes
    // aren't compared, since altered deflate data can decode to something else without an error;
    // what is checked is that reading comes to an end.
    for(int round = 0; round < 40; round++)
    {
        std::string bad = whole;
        for(int k = 0; k < 4; k++)
            bad[10 + rng() % (bad.size() - 18)] ^= char(1 + rng() % 255);
        writefilebytes(cutpath, bad);
        gzipstream *gz = opengzipfile(cutpath.c_str(), "rb", nullptr, 9);
        ASSERT_NE(gz, nullptr);
        std::string got = readstreamall(gz, 3000);
        EXPECT_TRUE(gz->atend());
        delete gz;
    }
}

// A member cut inside its deflate data gives all that zlib can decode of it,
// whatever the read sizes: the same as python3's zlib for the same bytes.
TEST(GzipRead, CutMembersGiveWhatZlibDecodesInEveryPieceSize)
{
    REQUIRE_TOOL("/usr/bin/python3");
    scratchdir tmp;
    std::string script = tmp.file("inflate.py");
    // Dropping 10 bytes is enough because the writer's header has no optional fields. A
    // decompressobj returns what it could decode from cut input, where zlib.decompress would raise
    // an error.
    writefilebytes(script, "import sys, zlib\n"
                           "data = open(sys.argv[1], 'rb').read()[10:]\n"
                           "sys.stdout.buffer.write(zlib.decompressobj(-15).decompress(data))\n");
    struct cutcase
    {
        std::string what, data;
        std::vector<size_t> deflatebytes; // kept after the 10 header bytes
    };
    // The kept sizes 16383 and 16384 put the cut just before and exactly at the end of a 16 KB
    // buffer. In the run and the noise case, a few input bytes expand to a long output, so decoded
    // data can still be pending when the input is used up.
    const cutcase cases[] = {
        // one long run: a few input bytes hold more output than a buffer
        {"run", std::string(100000, 'a'), {1, 20, 33, 40, 90}},
        {"text", sampledata(60000, 11), {1, 100, 5000, 9000, 16383, 16384, 18000}},
        {"noise", sampledata(3000, 12) + std::string(70000, 'z') + sampledata(3000, 13), {60, 200, 1000, 1100}},
    };
    // The last size, 1048576, exceeds the longest sample, so a single read asks for more than the
    // member can give.
    const int pieces[] = {1, 7, 4096, 16384, 1 << 20};
    for(const cutcase &c : cases)
    {
        std::string whole = tmp.file(c.what + ".gz");
        ASSERT_TRUE(writegzip(whole, c.data));
        std::string bytes = readfilebytes(whole);
        for(size_t keep : c.deflatebytes)
        {
            // Keeps the cut strictly inside the deflate data: the trailer starts 8 bytes before
            // the end. Keeping 90 bytes, for instance, needs a file of more than 108. If a change
            // to the data or the compression makes a member shorter, the list of sizes has to
            // follow.
            ASSERT_LT(10 + keep, bytes.size() - 8) << c.what;
            std::string cut = tmp.file(c.what + "-" + std::to_string(keep) + ".gz");
            writefilebytes(cut, bytes.substr(0, 10 + keep));
            std::string expected;
            ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(script) + " " + shellquote(cut), expected));
            for(int piece : pieces)
            {
                gzipstream *gz = opengzipfile(cut.c_str(), "rb", nullptr, 9);
                ASSERT_NE(gz, nullptr);
                std::string got = readstreamall(gz, piece);
                EXPECT_TRUE(gz->atend());
                delete gz;
                // The sizes are compared first because they make a readable message; the contents
                // are checked as a plain truth value, which keeps binary data out of the output.
                EXPECT_EQ(got.size(), expected.size()) << c.what << " cut after " << keep << " read in " << piece;
                EXPECT_TRUE(got == expected) << c.what << " cut after " << keep << " read in " << piece;
            }
        }
    }
}

TEST(GzipRead, TrailerChecksPrintDebugLinesWhenAskedFor)
{
    scratchdir tmp;
    std::string path = tmp.file("t.gz");
    std::string data = "trailer check data\n";
    ASSERT_TRUE(writegzip(path, data));
    std::string bytes = readfilebytes(path);
    uint32_t crc = crcof(data);
    // alter the stored CRC and, in a second file, the stored size
    std::string badcrc = bytes, badsize = bytes;
    // The trailer is the last 8 bytes, the CRC and then the size, both with the lowest byte first.
    // Changing the first byte of a field therefore changes its low 8 bits, so the stored CRC
    // becomes crc ^ 0x5A and the stored size 19 ^ 1 = 18.
    badcrc[bytes.size() - 8] ^= 0x5A;
    badsize[bytes.size() - 4] ^= 0x01;
    uint32_t storedcrc = crc ^ 0x5A;
    writefilebytes(tmp.file("crc.gz"), badcrc);
    writefilebytes(tmp.file("size.gz"), badsize);

    // With dbggz at 0 a wrong CRC is passed over silently and the data is still returned in full.
    // Setting it to 1 adds the message but changes nothing in what is read.
    int before = consolelines.count;
    dbggz = 0;
    EXPECT_EQ(readgzipfile(tmp.file("crc.gz")), data);
    EXPECT_EQ(consolelines.count, before);

    dbggz = 1;
    EXPECT_EQ(readgzipfile(tmp.file("crc.gz")), data);
    char expected[128];
    snprintf(expected, sizeof(expected), "gzip crc check failed: read %X, calculated %X", storedcrc, crc);
    EXPECT_TRUE(consolehas(expected)) << expected;
    EXPECT_EQ(consolelines[0].type, 8);
    EXPECT_EQ(readgzipfile(tmp.file("size.gz")), data);
    snprintf(expected, sizeof(expected), "gzip size check failed: read %u, calculated %u", unsigned(data.size() ^ 1), unsigned(data.size()));
    EXPECT_TRUE(consolehas(expected)) << expected;
    // a sound member prints nothing
    int count = consolelines.count;
    EXPECT_EQ(readgzipfile(path), data);
    EXPECT_EQ(consolelines.count, count);
    // dbggz is a global shared with the other tests, so it goes back to 0 here. The checks since
    // it was set are EXPECTs, which don't leave the test early.
    dbggz = 0;

    // The script variable must point at the same int that this test assigns directly, and its
    // range must allow just 0 and 1.
    identifier *var = findident("dbggz");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->kind, ID_INTVAR);
    EXPECT_EQ(var->intstore, &dbggz);
    EXPECT_EQ(var->minint, 0);
    EXPECT_EQ(var->maxint, 1);
}

TEST(GzipRead, SeekingForwardsBackwardsAndToTheEnd)
{
    scratchdir tmp;
    std::string path = tmp.file("seek.gz");
    // incompressible enough that the deflate data is several buffers long
    std::string data;
    // Values below 64 carry 6 random bits per byte, so 200000 of them need about 150000 bytes of
    // deflate data, some nine buffers of 16 KB.
    std::mt19937 rng(6);
    for(int i = 0; i < 200000; i++)
        data += char(rng() % 64);
    ASSERT_TRUE(writegzip(path, data));
    gzipstream *gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
    ASSERT_NE(gz, nullptr);
    EXPECT_EQ(gz->totalsize(), int64_t(data.size()));
    char buf[100];
    ASSERT_EQ(gz->readbytes(buf, 100), 100);
    // back to the start while the buffer still holds everything consumed
    ASSERT_TRUE(gz->seekto(0, SEEK_SET));
    EXPECT_EQ(gz->position(), 0);
    ASSERT_EQ(gz->readbytes(buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), data.substr(0, 100));
    // forwards, relative
    ASSERT_TRUE(gz->seekto(50000, SEEK_CUR));
    EXPECT_EQ(gz->position(), 50100);
    ASSERT_EQ(gz->readbytes(buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), data.substr(50100, 100));
    // Confirms that the source has moved past its first buffer; without this the next seek might
    // be served from memory and not test the return to the source.
    EXPECT_GT(gz->rawposition(), 16384);
    // backwards after the buffer moved on: the source seeks to the deflate data again
    ASSERT_TRUE(gz->seekto(1000, SEEK_SET));
    ASSERT_EQ(gz->readbytes(buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), data.substr(1000, 100));
    // The last read ended at 1100, so -500 leads to 600. The checksum must then cover exactly the
    // first 600 bytes, as if nothing beyond had been read.
    EXPECT_TRUE(gz->seekto(-500, SEEK_CUR));
    EXPECT_EQ(gz->position(), 600);
    EXPECT_EQ(gz->checksum(), crcof(data.substr(0, 600)));
    // Both targets lie before the start, the second at 600 - 700 = -100. They are refused without
    // moving the stream, and asking for the total size in the middle of the data doesn't move it
    // either.
    EXPECT_FALSE(gz->seekto(-1, SEEK_SET));
    EXPECT_FALSE(gz->seekto(-700, SEEK_CUR));
    EXPECT_EQ(gz->totalsize(), int64_t(data.size()));
    EXPECT_EQ(gz->position(), 600);
    // past the end fails and ends reading; to the end succeeds only with offset 0
    EXPECT_FALSE(gz->seekto(int64_t(data.size()) + 10, SEEK_SET));
    EXPECT_TRUE(gz->atend());
    delete gz;
    gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
    ASSERT_NE(gz, nullptr);
    // Reaching the end this way still runs the whole data through the checksum. The stream is
    // opened afresh because the failed seek above left the earlier one at its end.
    EXPECT_TRUE(gz->seekto(0, SEEK_END));
    EXPECT_TRUE(gz->atend());
    EXPECT_EQ(gz->checksum(), crcof(data));
    delete gz;
    gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
    EXPECT_FALSE(gz->seekto(5, SEEK_END));
    delete gz;
}

TEST(GzipRead, SmallAndLargeReadsMixed)
{
    scratchdir tmp;
    std::string path = tmp.file("mixed.gz");
    std::string data = sampledata(250000, 8);
    ASSERT_TRUE(writegzip(path, data));
    gzipstream *gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
    ASSERT_NE(gz, nullptr);
    std::string got;
    std::vector<char> buf(20000);
    std::mt19937 rng(9);
    while(!gz->atend())
    {
        // sizes on both sides of the direct-read limit
        int want = rng() % 2 ? int(1 + rng() % 40) : int(4000 + rng() % 16000);
        int n = gz->readbytes(buf.data(), want);
        got.append(buf.data(), size_t(n));
        // A read may fall short just when it reaches the end, and the position is -1 from then on,
        // so the exact checks apply while the stream is still going.
        if(!gz->atend())
        {
            ASSERT_EQ(n, want);
            ASSERT_EQ(gz->position(), int64_t(got.size()));
            ASSERT_EQ(gz->checksum(), crcof(got));
        }
        // got can't be empty here, as a read that didn't end the stream has delivered at least one
        // byte, so the modulo below is valid. After the seek, got is cut to the same place and
        // reading goes on from there.
        if(rng() % 50 == 0 && !gz->atend())
        {
            // now and then back to an earlier place
            int64_t back = int64_t(rng() % got.size());
            ASSERT_TRUE(gz->seekto(back, SEEK_SET));
            got.resize(size_t(back));
            ASSERT_EQ(gz->checksum(), crcof(got));
        }
    }
    EXPECT_TRUE(got == data);
    EXPECT_EQ(gz->checksum(), crcof(data));
    delete gz;
}

TEST(GzipStream, WrapsAGivenSourceWithoutOwningIt)
{
    scratchdir tmp;
    std::string path = tmp.file("two.gz");
    // The mode "w+b" lets one handle write both members and read them back afterwards.
    stdiostream *file = new stdiostream;
    ASSERT_TRUE(file->openfile(path.c_str(), "w+b"));
    // two members one after the other on the same file
    for(const char *text : {"one", "two"})
    {
        gzipstream *gz = opengzipfile("unused", "w", file, 9);
        ASSERT_NE(gz, nullptr);
        EXPECT_EQ(gz->writebytes(text, 3), 3);
        // Deleting the wrapper completes its member but leaves the file open and positioned behind
        // it, which is where the second member then begins.
        delete gz;
        EXPECT_NE(file->file, nullptr);
    }
    int64_t end = file->position();
    // The reader takes the header from the source's current position, so the file has to be
    // rewound first.
    ASSERT_TRUE(file->seekto(0, SEEK_SET));
    gzipstream *gz = opengzipfile("unused", "r", file, 9);
    ASSERT_NE(gz, nullptr);
    EXPECT_EQ(readstreamall(gz), "one");
    delete gz;
    EXPECT_EQ(file->totalsize(), end);
    // The file is closed before the gzip tool runs, so that what stdio may still hold in its
    // buffer reaches the disk.
    delete file;
    if(havecommand("gzip"))
    {
        std::string out;
        EXPECT_TRUE(runcommand("gzip -dc " + shellquote(path), out));
        EXPECT_EQ(out, "onetwo");
    }

    // a given source stays with the caller also when written to
    bool destroyed = false;
    memorystream *mem = new memorystream;
    mem->destroyed = &destroyed;
    gz = opengzipfile("unused", "wb", mem, 9);
    ASSERT_NE(gz, nullptr);
    delete gz;
    EXPECT_FALSE(destroyed);
    // The same 20-byte empty member as in the test that closes at once, here held in memory.
    EXPECT_EQ(mem->data.size(), 20u);
    delete mem;
}

TEST(GzipWrite, AShortWriteEndsWriting)
{
    memorystream *mem = new memorystream;
    // The sink takes 5000 bytes in total. Random bytes hardly compress, so 100000 of them overrun
    // this limit while writebytes is still running and not first at closing.
    mem->writelimit = 5000;
    gzipstream *gz = opengzipfile("unused", "wb", mem, 9);
    ASSERT_NE(gz, nullptr);
    std::string data;
    std::mt19937 rng(7);
    for(int i = 0; i < 100000; i++)
        data += char(rng());
    int taken = gz->writebytes(data.data(), int(data.size()));
    EXPECT_LT(taken, int(data.size()));
    EXPECT_TRUE(gz->atend());
    // After the failed write the stream counts as ended: it takes no more bytes and reports
    // position -1.
    EXPECT_EQ(gz->writebytes(data.data(), 10), 0);
    EXPECT_EQ(gz->position(), -1);
    delete gz;
    // Exactly 5000 bytes also means that closing the stream after the failure added no trailer to
    // the sink.
    EXPECT_EQ(mem->data.size(), 5000u);
    delete mem;
}
