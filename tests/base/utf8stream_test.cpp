// The UTF-8 text stream and whole-file reading, with the character set's tables checked against python3.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/memory.h"
#include "base/utf8stream.h"
#include "tests/support/streamtesting.h"
#include "tests/support/outsidetool.h"

static std::string encoded(const std::string &internal)
{
    // Two bytes for each character are enough, because the set's characters take at most two in
    // UTF-8. The buffer is then cut to the count actually written.
    std::string out(internal.size() * 2, '\0');
    int n = internaltoutf8((uint8_t *)&out[0], int(out.size()), (const uint8_t *)internal.data(), int(internal.size()), nullptr);
    out.resize(size_t(n));
    return out;
}

static std::vector<std::string> pythonwords(const std::string &dir, const std::string &script, const std::string &args = "")
{
    // The script goes through a file, so its quotes and newlines need no shell quoting. args is
    // appended as it is, and callers must quote whatever needs it.
    writefilebytes(dir + "/script.py", script);
    std::string out;
    // A failed run is recorded but does not end the caller, which therefore checks the number of
    // words before indexing them.
    EXPECT_TRUE(runcommand("python3 " + shellquote(dir + "/script.py") + " " + args, out));
    std::vector<std::string> words;
    std::istringstream in(out);
    std::string w;
    while(in >> w)
        words.push_back(w);
    return words;
}

// python3 decodes what we encode and encodes what we decode, and derives the
// character classes from Unicode's properties.
TEST(Utf8Stream, EveryInternalByteBothWaysAgreesWithPython)
{
    REQUIRE_TOOL("python3");
    scratchdir tmp;
    std::string all;
    // Zero is left out because it ends a text, so there are 255 bytes and byte i sits at index i -
    // 1.
    for(int i = 1; i < 256; i++)
        all += char(i);
    // both ways: every byte through the stream to a file and back
    std::string path = tmp.file("all.txt");
    utf8textstream *w = openutf8textfile(path.c_str(), "w", nullptr);
    ASSERT_NE(w, nullptr);
    // The count is in internal bytes, not in the larger number of UTF-8 bytes that reach the file.
    EXPECT_EQ(w->writebytes(all.data(), int(all.size())), 255);
    // Deleting the stream completes the file before python3 opens it.
    delete w;
    // newline='' stops Python from translating line ends; otherwise the carriage return would come
    // back as a newline and the comparison would fail for it.
    std::vector<std::string> cps = pythonwords(tmp.path, "import sys\nprint(' '.join('%x' % ord(c) for c in open(sys.argv[1], encoding='utf-8', newline='').read()))\n", shellquote(path));
    ASSERT_EQ(cps.size(), 255u);
    for(int i = 1; i < 256; i++)
        EXPECT_EQ(strtoul(cps[size_t(i - 1)].c_str(), nullptr, 16), charsetcodepoints[i]) << "byte " << i;

    // The same file is now written by Python from the code points it has just reported, so the
    // decoder is tested on bytes that our encoder did not make. The script prints nothing, and the
    // returned words are not needed.
    pythonwords(tmp.path,
                                              "import sys\n"
                                              "cps = [int(x, 16) for x in sys.argv[2:]]\n"
                                              "open(sys.argv[1], 'w', encoding='utf-8', newline='').write(''.join(chr(c) for c in cps))\n",
                                              shellquote(path) + " " + [&]() {
                                                  std::string args;
                                                  for(const std::string &c : cps)
                                                      args += c + " ";
                                                  return args;
                                              }());
    int len = 0;
    char *text = readwholefile(path.c_str(), &len, true);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size_t(len)), all);
    // The text belongs to the caller and has to be released with memfree.
    memfree(text);

    // The script puts code point 0 back in front, so here the index is the byte itself and there
    // are 256 words.
    std::vector<std::string> flags = pythonwords(tmp.path,
                                               "import sys\n"
                                               "cps = [int(x, 16) for x in sys.argv[1:]]\n"
                                               "out = []\n"
                                               "for cp in [0] + cps:\n"
                                               "    c = chr(cp)\n"
                                               "    space = cp in (9, 10, 11, 12, 13, 32)\n"
                                               "    f = 0\n"
                                               "    if cp != 0 and not space: f |= 1\n"
                                               "    if space: f |= 2\n"
                                               "    if c.isdigit() and cp < 128: f |= 4\n"
                                               "    if (cp < 128 and c.isalpha()) or cp >= 128: f |= 8\n"
                                               "    if c.islower(): f |= 0x10\n"
                                               "    if c.isupper(): f |= 0x20\n"
                                               "    if cp >= 128: f |= 0x40\n"
                                               "    out.append('%x' % f)\n"
                                               "print(' '.join(out))\n",
                                               [&]() {
                                                   std::string args;
                                                   for(const std::string &c : cps)
                                                       args += c + " ";
                                                   return args;
                                               }());
    ASSERT_EQ(flags.size(), 256u);
    for(int i = 0; i < 256; i++)
        EXPECT_EQ(strtoul(flags[size_t(i)].c_str(), nullptr, 16), charsetflags[i]) << "byte " << i;
    // 0x59 is 0x40 for beyond ASCII, 0x10 for lower case, 8 for a letter and 1 for a visible
    // character. The next line has 0x20, upper case, in place of 0x10.
    EXPECT_EQ(charsetflags[0xC0], 0x59); // š, lower case
    EXPECT_EQ(charsetflags[0x01], 0x69); // À, upper case
}

// A source that gives at most `chunk` bytes per read, so that sequences split
// across reads everywhere.
class tricklestream : public memorystream
{
public:
    int chunk = 7;
    // A short count here does not mean the end of the data, so a reader that took it for the end
    // would lose the rest.
    int readbytes(void *buf, int len) override { return memorystream::readbytes(buf, len < chunk ? len : chunk); }
};

static std::string mixedtext(size_t n, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same text everywhere. The
    // remainder is taken by hand because the library's distributions may differ between
    // implementations.
    std::mt19937 rng(seed);
    std::string s;
    while(s.size() < n)
    {
        // Of ten values, five give a letter, one a newline and four a byte from 0x80 up, so about
        // two in five characters need two bytes.
        int r = int(rng() % 10);
        if(r < 5)
            s += char('a' + rng() % 26);
        else if(r < 6)
            s += '\n';
        else
            s += char(0x80 + rng() % 0x80); // two UTF-8 bytes each
    }
    return s;
}

TEST(Utf8Stream, ByteOrderMarkDroppedAndShortTextsKept)
{
    // The mark takes three bytes, so the texts of one to three bytes check that looking for it
    // loses nothing when it is absent or the file ends early. "\xEF\xBB" without its third byte is
    // no mark, and those bytes are dropped as undecodable. "\xC3\xA9" is é, which the internal set
    // keeps as 0x8B.
    const struct
    {
        std::string file, text;
    } cases[] = {
        {"\xEF\xBB\xBFhello", "hello"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBBx", "x"},
        {"hi\xC3\xA9", "hi\x8B"},
        {"a", "a"},
        {"ab", "ab"},
        {"abc", "abc"},
        {"\xC3\xA9", "\x8B"},
        {"", ""},
    };
    for(const auto &c : cases)
    {
        memorystream src;
        src.data = c.file;
        // With a source stream given, the name does not have to exist.
        utf8textstream *s = openutf8textfile("unused", "r", &src);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(readstreamall(s), c.text) << testing::PrintToString(c.file);
        EXPECT_TRUE(s->atend());
        delete s;
        // A source passed in stays the caller's: deleting the text stream must not close it.
        EXPECT_FALSE(src.closed);
    }
}

TEST(Utf8Stream, SequencesSplitAcrossReadsArriveWhole)
{
    // the first read takes 3 bytes, the next one 4096: put a two-byte letter
    // across the end of that second read
    std::string file = std::string(3 + 4095, 'a') + "\xC3\xA9" + "tail";
    memorystream src;
    src.data = file;
    utf8textstream *s = openutf8textfile("unused", "r", &src);
    std::string got = readstreamall(s, 4096);
    // 4098 letters put 0xC3 at offset 4098, the last byte of the second read, and 0xA9 at the
    // start of the third. The half left over has to be carried to the next read for 0x8B to
    // appear.
    EXPECT_EQ(got, std::string(4098, 'a') + "\x8B" + "tail");
    delete s;

    // long texts with many two-byte letters, read through sources of every grain
    std::string text = mixedtext(30000, 1);
    std::string utf8 = encoded(text);
    // A grain of 1 splits each two-byte letter, while 1 << 20 exceeds the whole file, at most
    // 60000 bytes, and so places no limit on a read.
    for(int chunk : {1, 2, 3, 7, 4096, 1 << 20})
    {
        tricklestream trickle;
        trickle.chunk = chunk;
        trickle.data = utf8;
        s = openutf8textfile("unused", "r", &trickle);
        for(int piece : {1, 333})
        {
            // Each pass starts with a seek back to 0, so restarting the decoder is tested along
            // with reading.
            ASSERT_TRUE(s->seekto(0, SEEK_SET));
            // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 30000
            // characters.
            EXPECT_TRUE(readstreamall(s, piece) == text) << "chunk " << chunk << " piece " << piece;
        }
        // lines, with the newline kept, add up to the text again
        ASSERT_TRUE(s->seekto(0, SEEK_SET));
        std::string lines;
        char line[64];
        // Lines longer than 63 characters arrive in several pieces, which does not disturb the
        // joined text.
        while(s->readtextline(line, sizeof(line)))
            lines += line;
        EXPECT_TRUE(lines == text) << "chunk " << chunk;
        EXPECT_TRUE(s->atend());
        EXPECT_EQ(s->position(), int64_t(text.size()));
        delete s;
    }
}

TEST(Utf8Stream, LinesPositionsSeekingAndSize)
{
    memorystream src;
    // The literal is split after the mark because the 'f' of "first" would otherwise be read as
    // another digit of the hex escape.
    src.data = "\xEF\xBB\xBF" "first \xC3\xA9\nsecond\nthird";
    utf8textstream *s = openutf8textfile("unused", "rb", &src);
    ASSERT_NE(s, nullptr);
    // Size and position count decoded characters: 8 for "first é\n", 7 for "second\n" and 5 for
    // "third" make 20, although the file has 24 bytes with the mark.
    EXPECT_EQ(s->totalsize(), 20);
    EXPECT_EQ(s->position(), 0);
    char line[32];
    ASSERT_TRUE(s->readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "first \x8B\n");
    EXPECT_EQ(s->position(), 8);
    ASSERT_TRUE(s->readtextline(line, 1));
    EXPECT_STREQ(line, "");
    ASSERT_TRUE(s->readtextline(line, 4));
    EXPECT_STREQ(line, "sec");
    // Finding the size means decoding to the end, so the position, 8 + 3 = 11, is checked again
    // right after it.
    EXPECT_EQ(s->totalsize(), 20);
    EXPECT_EQ(s->position(), 11);
    // A buffer of size 0 has no room even for the terminator, so it is refused, unlike size 1
    // above.
    EXPECT_FALSE(s->readtextline(line, 0));
    EXPECT_FALSE(s->readtextline(nullptr, 10));
    // backwards restarts and drops the mark again
    ASSERT_TRUE(s->seekto(6, SEEK_SET));
    // The value must come back as 0x8B and not as a negative number, which a signed char would
    // give and which could be confused with -1 for the end.
    EXPECT_EQ(s->readbyte(), 0x8B);
    // The position is 7 after the é. Two further is 9, past the newline and the 's', hence
    // "econd".
    ASSERT_TRUE(s->seekto(2, SEEK_CUR));
    ASSERT_TRUE(s->readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "econd\n");
    // Targets before the start or beyond the end are refused; the end itself is allowed.
    EXPECT_FALSE(s->seekto(-100, SEEK_CUR));
    EXPECT_FALSE(s->seekto(3, SEEK_END));
    EXPECT_TRUE(s->seekto(0, SEEK_END));
    EXPECT_TRUE(s->atend());
    // the start can be sought again from the end
    ASSERT_TRUE(s->seekto(0, SEEK_SET));
    ASSERT_TRUE(s->readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "first \x8B\n");
    EXPECT_FALSE(s->seekto(100, SEEK_SET));
    // The failed seek to 100 has read through all 20 characters, so the stream is left at its end
    // and the next line read finds nothing.
    EXPECT_TRUE(s->atend());
    EXPECT_FALSE(s->readtextline(line, sizeof(line)));
    delete s;
}

TEST(Utf8Stream, WritingConvertsAndAFailedWriteEndsTheStream)
{
    scratchdir tmp;
    std::string path = tmp.file("out.cfg");
    utf8textstream *w = openutf8textfile(path.c_str(), "w", nullptr);
    ASSERT_NE(w, nullptr);
    std::string text = mixedtext(5000, 2);
    EXPECT_EQ(w->writebytes(text.data(), int(text.size())), int(text.size()));
    EXPECT_TRUE(w->writetextline("caf\x8B"));
    // The result counts two characters, though they take three bytes in the file.
    EXPECT_EQ(w->writeformatted("%d\x8B", 5), 2);
    // "caf\x8B" with its newline adds 5 and the formatted text adds 2, which makes 7.
    EXPECT_EQ(w->position(), int64_t(text.size()) + 7);
    EXPECT_FALSE(w->seekto(0, SEEK_SET));
    // A stream opened for writing refuses to read and must not touch the buffer, which is a string
    // literal here.
    EXPECT_EQ(w->readbytes((void *)"x", 1), 0);
    delete w;
    // no byte-order mark, and the bytes are the UTF-8 of the text
    EXPECT_TRUE(readfilebytes(path) == encoded(text) + "caf\xC3\xA9\n" + "5\xC3\xA9");

    memorystream limited;
    // 2000 characters of two bytes each need 4000 bytes. The first 512 fit under the limit and the
    // second 512 would reach 1024, so 512 / 2 = 256 characters are reported as taken.
    limited.writelimit = 1000;
    w = openutf8textfile("unused", "w", &limited);
    std::string many(2000, char(0x8B));
    int taken = w->writebytes(many.data(), int(many.size()));
    EXPECT_EQ(taken, 256); // whole 512-byte pieces before the failing one
    EXPECT_TRUE(w->atend());
    // After a failed write the stream accepts nothing more, even a text short enough to fit under
    // the limit.
    EXPECT_EQ(w->writebytes("abc", 3), 0);
    delete w;

    // The file exists, so it is the combined mode that is refused here; the next line covers the
    // missing file.
    EXPECT_EQ(openutf8textfile(path.c_str(), "a+", nullptr), nullptr);
    EXPECT_EQ(openutf8textfile(tmp.file("missing.txt").c_str(), "r", nullptr), nullptr);
}

TEST(ReadWholeFile, BytesOrDecodedText)
{
    scratchdir tmp;
    // An empty file gives no text at all, while a file holding just the mark gives an empty text
    // of length 0 when decoded. Without decoding the mark stays, and 3 + 1 + 2 bytes make 6. The
    // euro sign is not in the character set and is dropped without a replacement.
    const struct
    {
        std::string file;
        bool utf8;
        const char *text; // null: no text
        int len;
    } cases[] = {
        {"", true, nullptr, 0},
        {"", false, nullptr, 0},
        {"\xEF\xBB\xBFx\xC3\xA9", true, "x\x8B", 2},
        {"\xEF\xBB\xBFx\xC3\xA9", false, "\xEF\xBB\xBFx\xC3\xA9", 6},
        {"\xEF\xBB\xBF", true, "", 0},
        {"ab", true, "ab", 2},
        {"\xC3\xA9", true, "\x8B", 1},
        {"\xE2\x82\xAC!", true, "!", 1},
    };
    for(const auto &c : cases)
    {
        std::string path = tmp.file("whole.txt");
        writefilebytes(path, c.file);
        // Starting from -1 shows that a length of 0 was really stored and not merely left over.
        int len = -1;
        char *text = readwholefile(path.c_str(), &len, c.utf8);
        if(!c.text)
        {
            EXPECT_EQ(text, nullptr) << testing::PrintToString(c.file);
            continue;
        }
        ASSERT_NE(text, nullptr) << testing::PrintToString(c.file);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(std::string(text), c.text);
        // The terminator lies outside the reported length, so the result can be used as a C text
        // in both modes.
        EXPECT_EQ(text[len], 0);
        memfree(text);
    }
    // The length pointer may be null, both when reading fails and when it succeeds below.
    EXPECT_EQ(readwholefile(tmp.file("missing").c_str(), nullptr, true), nullptr);
    writefilebytes(tmp.file("n.txt"), "no length wanted");
    char *text = readwholefile(tmp.file("n.txt").c_str(), nullptr, false);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "no length wanted");
    memfree(text);
}
