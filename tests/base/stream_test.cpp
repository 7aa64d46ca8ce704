// The stream base class's defaults, C file streams, the openers and the SDL adaptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <SDL.h>
#include <sys/stat.h>

#include "base/paths.h"
#include "base/rwops.h"
#include "base/stream.h"
#include "tests/support/streamtesting.h"
#include "tests/support/outsidetool.h"

// The operations that have no default give the documented "cannot" results.
class barestream : public bytestream
{
public:
    // These two functions are the ones a derived class has to supply here; everything the test
    // calls comes from the base class.
    void closestream() override {}
    bool atend() override { return true; }
};

TEST(StreamDefaults, BareStreamCannotDoAnything)
{
    barestream s;
    // The buffer starts out filled so that the failed line read can be seen to store an empty text
    // in it.
    char buf[8] = "xxxx";
    EXPECT_EQ(s.position(), -1);
    EXPECT_EQ(s.rawposition(), -1);
    EXPECT_FALSE(s.seekto(0, SEEK_SET));
    EXPECT_EQ(s.totalsize(), -1);
    EXPECT_EQ(s.rawtotalsize(), -1);
    EXPECT_EQ(s.readbytes(buf, 4), 0);
    EXPECT_EQ(s.writebytes(buf, 4), 0);
    EXPECT_EQ(s.readbyte(), -1);
    EXPECT_FALSE(s.writebyte('a'));
    EXPECT_FALSE(s.readtextline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(s.writetext("abc"));
    // Writing nothing succeeds even here, since zero bytes were asked for and zero were written.
    EXPECT_TRUE(s.writetext(""));
    EXPECT_FALSE(s.writetextline("abc"));
    EXPECT_EQ(s.writeformatted("%d", 5), 0);
    EXPECT_EQ(s.checksum(), 0u);
}

TEST(StreamDefaults, LinesBytesSizeAndFormatting)
{
    memorystream s;
    s.data = "one\ntwo\nlast";
    // Three pieces of four bytes, "one\n", "two\n" and "last", make 12. Asking for the size has to
    // leave the position alone, both here and after the first line.
    EXPECT_EQ(s.totalsize(), 12);
    EXPECT_EQ(s.position(), 0);
    char line[16];
    ASSERT_TRUE(s.readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(s.totalsize(), 12);
    EXPECT_EQ(s.position(), 4);
    // a short buffer takes what fits and goes on from there
    ASSERT_TRUE(s.readtextline(line, 3));
    EXPECT_STREQ(line, "tw");
    ASSERT_TRUE(s.readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "o\n");
    ASSERT_TRUE(s.readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "last");
    EXPECT_FALSE(s.readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "");
    // size 1 stores an empty text without reading
    s.pos = 0;
    ASSERT_TRUE(s.readtextline(line, 1));
    EXPECT_STREQ(line, "");
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.readbyte(), 'o');

    memorystream w;
    // Just the low eight bits are written: 0x141 becomes 0x41, the letter 'A'.
    EXPECT_TRUE(w.writebyte(0x141));
    EXPECT_TRUE(w.writetextline("ab"));
    EXPECT_EQ(w.writeformatted("<%d:%s>", 42, "x"), 6);
    // The literal is split because a hex escape takes in as many hex digits as follow, and 'a' and
    // 'b' are hex digits.
    EXPECT_EQ(w.data, std::string("\x41" "ab\n<42:x>"));
    // a long result goes out in one write through a heap buffer
    std::string big(600, 'z');
    // The counter is reset so that it covers just the next call.
    w.writes = 0;
    EXPECT_EQ(w.writeformatted("%s", big.c_str()), 600);
    EXPECT_EQ(w.writes, 1);
    EXPECT_EQ(w.data.substr(w.data.size() - 600), big);
    // 511 characters and a terminator take exactly 512 bytes, and the "!" needs one more. Both
    // sides of that boundary must give the full length and a single write.
    std::string exact(511, 'e');
    w.writes = 0;
    EXPECT_EQ(w.writeformatted("%s", exact.c_str()), 511);
    EXPECT_EQ(w.writeformatted("%s!", exact.c_str()), 512);
    EXPECT_EQ(w.writes, 2);
}

TEST(StdioStream, EveryOperationOnARealFile)
{
    scratchdir tmp;
    std::string path = tmp.file("f.txt");
    stdiostream *s = new stdiostream;
    ASSERT_TRUE(s->openfile(path.c_str(), "w+b"));
    EXPECT_TRUE(s->writetext("alpha\n"));
    EXPECT_TRUE(s->writetextline("beta"));
    EXPECT_TRUE(s->writebyte('g'));
    EXPECT_EQ(s->writebytes("amma", 4), 4);
    EXPECT_EQ(s->writeformatted("\n%05d", 7), 6);
    // 6 bytes of "alpha\n", 5 of "beta\n", 5 of "gamma" and 6 of "\n00007" make 22.
    EXPECT_EQ(s->position(), 22);
    EXPECT_EQ(s->totalsize(), 22);
    EXPECT_EQ(s->rawtotalsize(), 22);
    // Measuring the size of a file may move its position, so the position is checked again
    // afterwards.
    EXPECT_EQ(s->position(), 22);
    // C requires a seek or flush between writing to and reading from the same file, so this is
    // more than a rewind.
    ASSERT_TRUE(s->seekto(0, SEEK_SET));
    char line[32];
    ASSERT_TRUE(s->readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "alpha\n");
    EXPECT_EQ(s->readbyte(), 'b');
    // Five back from 22 is 17, the first digit of "00007".
    ASSERT_TRUE(s->seekto(-5, SEEK_END));
    EXPECT_EQ(s->rawposition(), 17);
    char tail[8] = {0};
    // Eight bytes are asked for and five are left. The short read returns the real count and
    // reaches the end, and the zeroed buffer supplies the terminator.
    EXPECT_EQ(s->readbytes(tail, 8), 5);
    EXPECT_STREQ(tail, "00007");
    EXPECT_TRUE(s->atend());
    EXPECT_EQ(s->readbyte(), -1);
    EXPECT_FALSE(s->seekto(-100, SEEK_SET));
    EXPECT_EQ(s->checksum(), 0u);
    s->closestream();
    // a closed stream refuses everything
    EXPECT_EQ(s->position(), -1);
    EXPECT_TRUE(s->atend());
    EXPECT_EQ(s->readbytes(tail, 1), 0);
    EXPECT_FALSE(s->writetext("x"));
    delete s;
    // The file is read back after the close, when buffered output has reached it.
    EXPECT_EQ(readfilebytes(path), "alpha\nbeta\ngamma\n00007");

    // the last line without a newline, then the end
    writefilebytes(path, "a\nlast");
    stdiostream r;
    ASSERT_TRUE(r.openfile(path.c_str(), "rb"));
    ASSERT_TRUE(r.readtextline(line, sizeof(line)));
    ASSERT_TRUE(r.readtextline(line, sizeof(line)));
    EXPECT_STREQ(line, "last");
    EXPECT_FALSE(r.readtextline(line, sizeof(line)));
    ASSERT_TRUE(r.seekto(0, SEEK_SET));
    ASSERT_TRUE(r.readtextline(line, 1));
    EXPECT_STREQ(line, "");
}

class StreamOpeners : public testing::Test
{
protected:
    // The openers resolve names through the home directory, a global that a test must neither
    // inherit nor leave behind.
    void SetUp() override { homedirectory[0] = 0; }
    void TearDown() override { homedirectory[0] = 0; }
};

TEST_F(StreamOpeners, PlainAnyAndTemporaryFiles)
{
    scratchdir tmp;
    workingdirectory cwd(tmp.path);
    EXPECT_EQ(openplainfile("missing.txt", "rb"), nullptr);
    EXPECT_EQ(openfileany("missing.txt", "rb"), nullptr);
    // No home directory is set yet, so the missing directory is not created and opening fails.
    EXPECT_EQ(openplainfile("nodir/x.txt", "wb"), nullptr);

    ASSERT_NE(sethomedirectory((tmp.file("") + "home").c_str()), nullptr);
    bytestream *w = openplainfile("data/sub/out.txt", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->writetext("written"));
    // The stream has to be destroyed before the file is read back, or the text could still sit in
    // its buffer.
    delete w;
    EXPECT_EQ(readfilebytes(tmp.file("") + "home/data/sub/out.txt"), "written");
    // The file exists under the home directory and not in the working directory, so finding it
    // proves the home lookup.
    bytestream *r = openfileany("data/sub/out.txt", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->totalsize(), 7);
    delete r;

    // a temporary file creates the directories of its name but leaves no file there
    bytestream *t = opentemporaryfile("demos/tmp.dmo", "w+b");
    ASSERT_NE(t, nullptr);
    struct stat st;
    EXPECT_EQ(stat((tmp.file("") + "home/demos").c_str(), &st), 0);
    // The name is checked while the stream is still open; the reads and writes below work without
    // a file there.
    EXPECT_NE(stat((tmp.file("") + "home/demos/tmp.dmo").c_str(), &st), 0);
    EXPECT_EQ(t->writebytes("0123456789", 10), 10);
    ASSERT_TRUE(t->seekto(3, SEEK_SET));
    char buf[4] = {0};
    EXPECT_EQ(t->readbytes(buf, 3), 3);
    EXPECT_STREQ(buf, "345");
    delete t;
}

TEST(SdlAdaptor, ReadsSeeksAndWritesThroughTheStream)
{
    memorystream s;
    s.data = "0123456789abcdef";
    // The adaptor works on the caller's stream, so s must outlive rw.
    SDL_RWops *rw = rwopsfromstream(&s);
    ASSERT_NE(rw, nullptr);
    char buf[16] = {0};
    // SDL counts elements, not bytes: two elements of 4 bytes are 8 bytes, and the position moves
    // by 8.
    EXPECT_EQ(SDL_RWread(rw, buf, 4, 2), 2);
    EXPECT_STREQ(buf, "01234567");
    EXPECT_EQ(SDL_RWtell(rw), 8);
    // a partial element does not count
    EXPECT_EQ(SDL_RWread(rw, buf, 3, 3), 2);
    EXPECT_EQ(SDL_RWtell(rw), 16);
    EXPECT_EQ(SDL_RWseek(rw, 2, SEEK_SET), 2);
    EXPECT_EQ(SDL_RWseek(rw, -1, SEEK_END), 15);
    EXPECT_EQ(SDL_RWseek(rw, 100, SEEK_SET), -1);
    // An element size of 0 must give 0 instead of reaching a division by it.
    EXPECT_EQ(SDL_RWread(rw, buf, 0, 5), 0);
    EXPECT_EQ(SDL_RWseek(rw, 0, SEEK_END), 16);
    EXPECT_EQ(SDL_RWwrite(rw, "XYZW", 2, 2), 2);
    EXPECT_EQ(s.data, "0123456789abcdefXYZW");
    // closing the adaptor leaves the stream open and usable
    EXPECT_EQ(SDL_RWclose(rw), 0);
    EXPECT_FALSE(s.closed);
    EXPECT_TRUE(s.seekto(0, SEEK_SET));
    EXPECT_EQ(s.readbyte(), '0');
    // The close has left the adaptor object itself allocated, so it is released here as a separate
    // step; the order cannot be turned round.
    SDL_FreeRW(rw);
}
