// Tests of the AVI movie writer, checked by a RIFF walker, ffprobe and ffmpeg's frame hashes.
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/movie/aviwriter.h"
#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/outsidetool.h"

// Records small movies through the AVI writer and checks the finished files by other means than
// the writer's own code. Most cases create a writer, open it, feed generated planes and sound
// under frame numbers, close it, then run a Python script over the file and compare its totals
// with counts worked out by hand. Where pictures or sound must survive unchanged, ffmpeg's hashes
// are compared with md5 sums of the bytes handed in. Files are read only after the close, because
// a movie stays under a temporary name until it is complete.
extern int32_t dbgmovie;

namespace
{

// The walker's "key value" lines; its "error ..." lines collected apart.
struct aviwalk
{
    // One value per key: if the script prints a key twice, the later line replaces the earlier.
    std::map<std::string, std::string> values;
    std::vector<std::string> errors;

    // An absent key reads as a marker text, so a failed comparison names the gap. Through number()
    // the same key becomes 0, since atoi finds no digits in the marker.
    std::string operator[](const std::string &key) const
    {
        auto found = values.find(key);
        return found == values.end() ? std::string("<missing>") : found->second;
    }
    int number(const std::string &key) const { return atoi((*this)[key].c_str()); }
};

// Splits each output line at its first space, so a value may itself contain spaces. A failing
// script is a non-fatal failure here, and the caller still gets whatever lines were printed.
aviwalk walkavi(const std::string &path)
{
    aviwalk walk;
    std::string output;
    EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(std::string(TEST_SOURCE_DIR) + "/engine/movie/aviwalk.py") + " " + shellquote(path), output))
        << output;
    std::istringstream in(output);
    for(std::string line; std::getline(in, line);)
    {
        const size_t space = line.find(' ');
        // Without a space the length is npos, so the whole line becomes the key and its value
        // stays empty.
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if(key == "error")
            walk.errors.push_back(value);
        else
            walk.values[key] = value;
    }
    return walk;
}

// A frame whose planes depend on its number, so repeats and order show in hashes.
std::vector<uint8_t> testframe(int width, int height, int number)
{
    // One full-size plane and two of quarter size make 3/2 bytes per pixel: 322 x 242 gives 116886
    // bytes.
    std::vector<uint8_t> planes(size_t(width * height * 3 / 2));
    // Raising the number by one shifts every byte by 31 modulo 256. As 31 is odd, the pattern
    // repeats only after 256 numbers, so the 120 frames of the segment test all differ.
    for(size_t i = 0; i < planes.size(); i++)
        planes[i] = uint8_t((i * 7 + size_t(number) * 31 + i / size_t(width)) & 0xFF);
    return planes;
}

// Bytes without regard to a sample format. The number shifts the whole pattern by 5, which keeps
// sounds of neighbouring frames apart.
std::vector<uint8_t> testsound(int bytes, int number)
{
    std::vector<uint8_t> samples(static_cast<size_t>(bytes));
    for(int i = 0; i < bytes; i++)
        samples[size_t(i)] = uint8_t(i * 13 + number * 5);
    return samples;
}

// Each call overwrites the same scratch file. md5sum prints the 32 hex digits first and the file
// name after them, hence the cut.
std::string md5of(const scratchdir &dir, const std::vector<uint8_t> &bytes)
{
    const std::string path = dir.write("hashme.bin", std::string(bytes.begin(), bytes.end()));
    std::string output;
    EXPECT_TRUE(runcommand("md5sum " + shellquote(path), output));
    return output.substr(0, 32);
}

// ffmpeg's hash of every decoded video frame, in order.
std::vector<std::string> videoframehashes(const std::string &path)
{
    std::string output;
    EXPECT_TRUE(runcommand("ffmpeg -v error -i " + shellquote(path) + " -map 0:v -f framemd5 - 2>&1", output)) << output;
    std::vector<std::string> hashes;
    std::istringstream in(output);
    for(std::string line; std::getline(in, line);)
    {
        // framemd5 starts with header lines marked '#', which are not frames.
        if(line.empty() || line[0] == '#')
            continue;
        // The hash is the last comma-separated field, padded with spaces that have to go before it
        // can equal an md5sum digest.
        const size_t comma = line.rfind(',');
        std::string hash = line.substr(comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        hashes.push_back(hash);
    }
    return hashes;
}

// ffmpeg's hash of all the decoded sound (its packets need not be our chunks).
std::string soundhash(const std::string &path)
{
    std::string output;
    EXPECT_TRUE(runcommand("ffmpeg -v error -i " + shellquote(path) + " -map 0:a -f md5 - 2>&1", output)) << output;
    // If ffmpeg printed no hash, its whole output is returned, so the failed comparison shows what
    // it said instead.
    const size_t at = output.find("MD5=");
    return at == std::string::npos ? output : output.substr(at + 4, 32);
}

// The home directory is a fresh scratch directory, so the relative names given to the writers
// resolve inside it. TearDown closes the writer even when an assertion left a test early; it also
// runs after tests that closed it themselves or never opened it, so closing has to tolerate both.
class aviwritertest : public ::testing::Test
{
protected:
    scratchdir home;
    aviwriter writer;

    void SetUp() override { ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr); }
    void TearDown() override { aviwriterclose(writer); }

    std::string pathof(const aviwriter &w) const { return home.file(w.filename); }
};

// The same value as the first row of the sample format table below: signed 16-bit little-endian,
// which is stored without conversion.
const uint16_t S16LSB = 0x8010;

TEST_F(aviwritertest, SizeIsEvenAndNameGetsAviOnlyWithoutADot)
{
    aviwritercreate(writer, "demo", 25, 321, 241, 0, 0, 0, 0, 0);
    EXPECT_EQ(writer.width, 322);
    EXPECT_EQ(writer.height, 242);
    EXPECT_STREQ(writer.filename, "demo.avi");

    // A dot anywhere in the stored name suppresses the suffix, even one in a directory as in
    // a.b/demo. The leading "./" is dropped first, so its dot does not count.
    const struct
    {
        const char *given, *stored;
    } names[] = {
        {"demo.mov", "demo.mov"},
        {"a.b/demo", "a.b/demo"},
        {"./clips/run", "clips/run.avi"},
        {"take.", "take."},
    };
    for(const auto &c : names)
    {
        aviwriter w;
        aviwritercreate(w, c.given, 25, 64, 48, 0, 0, 0, 0, 0);
        EXPECT_STREQ(w.filename, c.stored) << c.given;
    }
    // a name with no room left for the suffix is kept as it is
    aviwriter w;
    // With ".avi" this name would take 262 characters.
    const std::string longname(258, 'x');
    aviwritercreate(w, longname.c_str(), 25, 64, 48, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::string(w.filename), longname);
}

TEST_F(aviwritertest, RepeatedFramesBecomeIndexEntriesAndOutsideToolsDecodeThem)
{
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("ffmpeg");
    aviwritercreate(writer, "repeats", 10, 321, 241, 640, 480, 22050, 2, S16LSB);
    ASSERT_TRUE(aviwriteropen(writer));
    // The jump from 1 to 4 leaves frames 2 and 3 to be filled by repeats: three pictures are
    // stored, but five frames are indexed.
    const int frames[] = {0, 1, 4};
    std::vector<std::string> videohashes;
    std::vector<uint8_t> allsound;
    for(int f : frames)
    {
        // A tenth of a second at 22050 Hz, four bytes per stereo sample: 8820 bytes, the length of
        // one frame at 10 fps.
        std::vector<uint8_t> sound = testsound(2205 * 4, f);
        ASSERT_TRUE(aviwritersound(writer, f, sound.data(), int(sound.size())));
        allsound.insert(allsound.end(), sound.begin(), sound.end());
        const std::vector<uint8_t> planes = testframe(writer.width, writer.height, f);
        ASSERT_TRUE(aviwritervideo(writer, f, planes.data()));
        videohashes.push_back(md5of(home, planes));
    }
    // a frame already written is ignored
    const std::vector<uint8_t> stale = testframe(writer.width, writer.height, 9);
    // Frame 3 was already filled as a repeat. The call still reports success, and the count stays
    // at five.
    EXPECT_TRUE(aviwritervideo(writer, 3, stale.data()));
    EXPECT_EQ(writer.frameswritten, 5);

    // Switched on only around the close, whose summary line is checked next.
    dbgmovie = 1;
    const std::string path = pathof(writer);
    ASSERT_TRUE(aviwriterclose(writer));
    dbgmovie = 0;
    // Accepts the line with or without its newline.
    EXPECT_TRUE(consolehas("fileframes: sound=3, video=3+2(dups)\n") || consolehas("fileframes: sound=3, video=3+2(dups)"))
        << lastconsoleline();

    const aviwalk walk = walkavi(path);
    // The streamed part is evaluated only when the check fails, so errors[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(walk.errors.empty()) << walk.errors[0];
    EXPECT_EQ(walk["segments"], "1");
    EXPECT_EQ(walk["types"], "AVI ");
    EXPECT_EQ(walk.number("chunks00dc"), 3);
    EXPECT_EQ(walk.number("chunks01wb"), 3);
    // Five video entries, repeats included, plus three for sound. The per-stream indexes below
    // hold the same entries split up.
    EXPECT_EQ(walk.number("idx1"), 8);
    EXPECT_EQ(walk.number("ix00"), 5);
    EXPECT_EQ(walk.number("ix01"), 3);
    EXPECT_EQ(walk.number("avihframes"), 5);
    EXPECT_EQ(walk.number("dmlhframes"), 5);
    // The stream length counts stored chunks, so it stays at 3 while the frame totals above say 5.
    EXPECT_EQ(walk.number("vidslength"), 3);
    EXPECT_EQ(walk.number("audslength"), 3);
    EXPECT_EQ(walk.number("width"), 322);
    EXPECT_EQ(walk.number("height"), 242);
    EXPECT_EQ(walk.number("streams"), 2);
    EXPECT_EQ(walk.number("usecperframe"), 100000);
    EXPECT_EQ(walk["software"], "Vosk 2: Kelvorandix");
    EXPECT_EQ(walk["order"], "s,v,s,v,s,v");

    std::string probe;
    ASSERT_TRUE(runcommand("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,pix_fmt,sample_rate,channels -of compact " + shellquote(path), probe));
    EXPECT_NE(probe.find("codec_name=rawvideo|codec_type=video|width=322|height=242|pix_fmt=yuv420p"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le|codec_type=audio|sample_rate=22050|channels=2"), std::string::npos) << probe;

    // ffmpeg files the repeats of frames 2 and 3 into frame 4's one packet,
    // so it decodes each chunk once, in order
    EXPECT_EQ(videoframehashes(path), videohashes);
    EXPECT_EQ(soundhash(path), md5of(home, allsound));
}

TEST_F(aviwritertest, SoundOfAFrameIsIndexedBeforeItsVideo)
{
    aviwritercreate(writer, "order", 24, 16, 16, 0, 0, 11025, 1, S16LSB);
    ASSERT_TRUE(aviwriteropen(writer));
    const std::vector<uint8_t> planes = testframe(16, 16, 0);
    std::vector<uint8_t> sound = testsound(200, 0);
    // The first picture carries number 4, so it is filed for frames 0 to 4: five entries that
    // share one chunk.
    ASSERT_TRUE(aviwritervideo(writer, 4, planes.data()));
    // written in the file after the video of frames 5..7, filed before frame 7's entry
    ASSERT_TRUE(aviwritervideo(writer, 7, planes.data()));
    ASSERT_TRUE(aviwritersound(writer, 7, sound.data(), int(sound.size())));
    ASSERT_TRUE(aviwritersound(writer, 7, sound.data(), int(sound.size())));
    ASSERT_TRUE(aviwritersound(writer, 3, sound.data(), int(sound.size())));
    // Eight video entries for frames 0 to 7 and three for sound.
    ASSERT_EQ(writer.index.count, 11);
    std::string filed;
    for(const movieindexentry &e : writer.index)
        filed += (e.stream ? "s" : "v") + std::to_string(e.frame) + " ";
    EXPECT_EQ(filed, "v0 v1 v2 s3 v3 v4 v5 v6 s7 s7 v7 ");
    const std::string path = pathof(writer);
    ASSERT_TRUE(aviwriterclose(writer));
    const aviwalk walk = walkavi(path);
    EXPECT_TRUE(walk.errors.empty()) << walk.errors[0];
    // The walker lists chunks as they lie in the file, in call order; only the index was sorted by
    // frame.
    EXPECT_EQ(walk["order"], "v,v,s,s,s");
    // the repeats of frame 4 and of frame 7 each count one chunk
    EXPECT_EQ(walk.number("vidslength"), 2);
    EXPECT_EQ(walk.number("avihframes"), 8);
}

TEST_F(aviwritertest, OddSoundChunksArePaddedButIndexedAtTheirSize)
{
    aviwritercreate(writer, "odd", 24, 8, 8, 0, 0, 8000, 1, 0x0008);
    ASSERT_TRUE(aviwriteropen(writer));
    std::vector<uint8_t> sound = testsound(7, 1);
    // Seven bytes need one pad byte, and so do the three written for frame 1.
    ASSERT_TRUE(aviwritersound(writer, 0, sound.data(), 7));
    const std::vector<uint8_t> planes = testframe(8, 8, 0);
    ASSERT_TRUE(aviwritervideo(writer, 0, planes.data()));
    ASSERT_TRUE(aviwritersound(writer, 1, sound.data(), 3));
    const std::string path = pathof(writer);
    ASSERT_TRUE(aviwriterclose(writer));
    const aviwalk walk = walkavi(path);
    // the walker matches every index size against the chunk's own size field
    // and steps over the pad bytes; a missing pad shows as a stray chunk
    EXPECT_TRUE(walk.errors.empty()) << walk.errors[0];
    EXPECT_EQ(walk["order"], "s,v,s");
    EXPECT_EQ(walk.number("ix01"), 2);
    const std::string bytes = readfilebytes(path);
    EXPECT_EQ(bytes.size() % 2, 0u);
}

TEST_F(aviwritertest, SamplesAreStoredSignedLittleEndianOrUnsigned8Bit)
{
    // Going from unsigned to signed flips the top bit of each 16-bit sample: 0x1234 becomes
    // 0x9234, stored as 34 92. Big-endian input is swapped as well. For 8-bit sound it is the
    // signed form that gets flipped, 0x00 to 0x80.
    const struct
    {
        uint16_t format;
        uint8_t in[4], stored[4];
    } cases[] = {
        {0x8010, {0x34, 0x12, 0xFF, 0x80}, {0x34, 0x12, 0xFF, 0x80}}, // s16 little-endian
        {0x0010, {0x34, 0x12, 0xFF, 0x80}, {0x34, 0x92, 0xFF, 0x00}}, // u16 little-endian
        {0x1010, {0x12, 0x34, 0x80, 0xFF}, {0x34, 0x92, 0xFF, 0x00}}, // u16 big-endian
        {0x9010, {0x12, 0x34, 0x80, 0xFF}, {0x34, 0x12, 0xFF, 0x80}}, // s16 big-endian
        {0x0008, {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}}, // u8
        {0x8008, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}}, // s8
    };
    for(const auto &c : cases)
    {
        aviwriter w;
        aviwritercreate(w, "samples", 24, 8, 8, 0, 0, 8000, 1, c.format);
        ASSERT_TRUE(aviwriteropen(w));
        uint8_t samples[4];
        memcpy(samples, c.in, 4);
        ASSERT_TRUE(aviwritersound(w, 0, samples, 4));
        // The writer converts in the caller's buffer, so the buffer itself shows the stored bytes
        // after the call. That is why the constant input was copied.
        EXPECT_EQ(0, memcmp(samples, c.stored, 4)) << std::hex << c.format;
        EXPECT_TRUE(aviwriterclose(w));
    }
    // without a sound stream no sound chunk is taken
    aviwritercreate(writer, "silent", 24, 8, 8, 0, 0, 0, 0, 0);
    ASSERT_TRUE(aviwriteropen(writer));
    uint8_t samples[4] = {};
    EXPECT_FALSE(aviwritersound(writer, 0, samples, 4));
}

TEST_F(aviwritertest, LargeMovieSwitchesToNewSegmentsThatToolsStillRead)
{
    REQUIRE_TOOL("ffmpeg");
    aviwritercreate(writer, "segments", 25, 32, 32, 0, 0, 8000, 1, S16LSB);
    // Set between create and open. Each frame brings 640 bytes of sound and 1536 of picture, so
    // 120 frames carry 261120 bytes, about thirteen times this limit.
    writer.segmentlimit = 20000;
    ASSERT_TRUE(aviwriteropen(writer));
    std::vector<std::string> videohashes;
    int indexedinfirst = -1;
    for(int f = 0; f < 120; f++)
    {
        std::vector<uint8_t> sound = testsound(640, f);
        ASSERT_TRUE(aviwritersound(writer, f, sound.data(), int(sound.size())));
        const std::vector<uint8_t> planes = testframe(32, 32, f);
        ASSERT_TRUE(aviwritervideo(writer, f, planes.data()));
        videohashes.push_back(md5of(home, planes));
        // The second segment's first index position equals the number of entries in the first
        // segment.
        if(indexedinfirst < 0 && writer.segments.count > 1)
            indexedinfirst = writer.segments[1].first;
    }
    const int segments = writer.segments.count;
    ASSERT_GT(segments, 3);
    const std::string path = pathof(writer);
    ASSERT_TRUE(aviwriterclose(writer));

    const aviwalk walk = walkavi(path);
    EXPECT_TRUE(walk.errors.empty()) << walk.errors[0];
    EXPECT_EQ(walk.number("segments"), segments);
    EXPECT_EQ(walk["types"].substr(0, 9), "AVI ,AVIX");
    EXPECT_EQ(walk.number("indx00dc"), segments);
    EXPECT_EQ(walk.number("indx01wb"), segments);
    EXPECT_EQ(walk.number("ix00"), 120);
    EXPECT_EQ(walk.number("ix01"), 120);
    // idx1 holds what was indexed when the first segment ended
    EXPECT_EQ(walk.number("idx1"), indexedinfirst);
    EXPECT_EQ(walk.number("dmlhframes"), 120);
    // The main header counts only the first segment's frames. Each frame files its sound before
    // its picture, so an odd total ends in a lone sound that the division drops: 17 entries mean 8
    // frames.
    EXPECT_EQ(walk.number("avihframes"), indexedinfirst / 2);
    EXPECT_EQ(videoframehashes(path), videohashes);
}

TEST_F(aviwritertest, SegmentLimitRefusesTheChunkAndLeavesAGoodFile)
{
    aviwritercreate(writer, "limit", 25, 2, 2, 0, 0, 0, 0, 0);
    // every chunk needs a segment of its own
    writer.segmentlimit = 10;
    ASSERT_TRUE(aviwriteropen(writer));
    const std::vector<uint8_t> planes = testframe(2, 2, 0);
    int written = 0;
    // The margin of ten ends the loop even if the writer never refuses.
    while(written < AVI_MAXSEGMENTS + 10 && aviwritervideo(writer, written, planes.data()))
        written++;
    EXPECT_EQ(written, AVI_MAXSEGMENTS);
    EXPECT_TRUE(writer.full);
    // Once full, the writer goes on refusing, also for a later frame number.
    EXPECT_FALSE(aviwritervideo(writer, written + 1, planes.data()));
    const std::string path = pathof(writer);
    ASSERT_TRUE(aviwriterclose(writer));
    const aviwalk walk = walkavi(path);
    EXPECT_TRUE(walk.errors.empty()) << walk.errors[0];
    EXPECT_EQ(walk.number("segments"), AVI_MAXSEGMENTS);
    EXPECT_EQ(walk.number("indx00dc"), AVI_MAXSEGMENTS);
    EXPECT_EQ(walk.number("dmlhframes"), AVI_MAXSEGMENTS);
}

TEST_F(aviwritertest, WriteFailuresAreReported)
{
    // a directory of that name cannot be created as a file
    ASSERT_TRUE(makedirectory(home.file("taken.avi").c_str()));
    aviwritercreate(writer, "taken", 25, 8, 8, 0, 0, 0, 0, 0);
    EXPECT_FALSE(aviwriteropen(writer));
    aviwriterclose(writer);

    // a device that takes no byte where the movie is written until it is
    // complete: the headers already fail
    REQUIRE_TOOL("ln");
    // Writes to /dev/full fail with "no space left", and the link puts that device where the
    // writer opens its temporary file.
    ASSERT_TRUE(runsilently("ln -s /dev/full " + shellquote(home.file("full.avi.tmp"))));
    aviwriter full;
    aviwritercreate(full, "full", 25, 8, 8, 0, 0, 0, 0, 0);
    EXPECT_FALSE(aviwriteropen(full));
    const std::vector<uint8_t> planes = testframe(8, 8, 0);
    EXPECT_FALSE(aviwritervideo(full, 0, planes.data()));
    // The close must report failure too, although nothing was recorded after the failed open.
    EXPECT_FALSE(aviwriterclose(full));
}

TEST_F(aviwritertest, AMovieTheDiskCannotTakeWholeIsReportedWhereverTheDiskFills)
{
    const std::vector<uint8_t> planes = testframe(8, 8, 0);
    // True only if the open, every frame and the close succeeded. The writer is called before ok
    // is tested, so recording continues after a failure and the close always runs.
    auto record = [&](const char *name, int frames) {
        aviwriter w;
        aviwritercreate(w, name, 25, 8, 8, 0, 0, 0, 0, 0);
        bool ok = aviwriteropen(w);
        for(int64_t f = 0; f < frames; f++)
            ok = aviwritervideo(w, f, planes.data()) && ok;
        return aviwriterclose(w) && ok;
    };
    // With no frames only headers and indexes are written; three frames add picture chunks.
    for(int frames : {0, 3})
    {
        ASSERT_TRUE(record("whole", frames));
        const uintmax_t size = std::filesystem::file_size(home.file("whole.avi"));
        // Ensures that the coarse steps are used as well. For a size of 10000 the room grows by 61
        // up to 1830, then byte by byte to 9999.
        ASSERT_GT(size, 8192u);
        // every byte of the last two buffers the C library hands over (the
        // index patches and the close), every 61st before them
        for(uintmax_t room = 0; room < size; room += room + 8192 < size ? 61 : 1)
        {
            // Scoped to one pass, so the limit is gone before the next one. The room is always
            // smaller than the whole movie, so every pass must fail.
            filesizelimit full{rlim_t(room)};
            EXPECT_FALSE(record("cut", frames)) << room << " of " << size << ", " << frames << " frames";
        }
    }
}

} // namespace
