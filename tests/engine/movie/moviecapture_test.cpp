// Tests of movie recording in a GL window with a clock the test sets: repeated frames, the recording's messages and the ways it stops.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL_mixer.h>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/movie/moviecapture.h"
#include "engine/script/runscript.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "tests/support/consolecapture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

// Drives movie recordings from the test's thread and checks what they leave behind. A test sets
// faketicks, calls movieframe to capture at that time, then polls movieframeswritten or
// moviestatus until the encoder has caught up. Outcomes are read from the console lines and, after
// stopmovie, from the AVI file, which a python script summarises as key and value lines. The
// recording settings are globals, so the fixture sets the clock, moviesync and movieminquality
// again before each of its tests.
extern int32_t dbgmovie, soundbufferlen;

namespace
{

uint32_t faketicks = 1;
uint32_t fakeclock()
{
    return faketicks;
}

// Each output line is split at its first space: "chunks00dc 3" becomes key "chunks00dc" with value
// "3", and a line without a space gets an empty value. Error lines are joined, while another
// repeated key keeps its last value. Looking up an absent key gives an empty string, so a walk
// without errors compares equal to "".
std::map<std::string, std::string> walkavi(const std::string &path)
{
    std::string output;
    EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(std::string(TEST_SOURCE_DIR) + "/engine/movie/aviwalk.py") + " " + shellquote(path), output))
        << output;
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    for(std::string line; std::getline(in, line);)
    {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if(key == "error")
            values["error"] += value + "; ";
        else
            values[key] = value;
    }
    return values;
}

// The condition is a plain function pointer and cannot capture, so what it needs lives in globals
// such as wantwritten. The deadline uses the steady clock because faketicks stands still while
// waiting. The condition is tested before the deadline, so one that already holds returns true
// without sleeping.
bool waitfor(bool (*done)(), int seconds = 20)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while(!done())
    {
        if(std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int64_t wantwritten = 0;
bool writtenreached()
{
    return movieframeswritten() >= wantwritten;
}
bool statusset()
{
    return moviestatus() != MOVIE_OK;
}

// The mixer's buffers since the count was set, counted by an effect on its
// final stream, which runs for every buffer the movie's hook gets.
std::atomic<int> mixedbuffers{0};
void countmixed(int, void *, int, void *)
{
    mixedbuffers++;
}
// True from the 257th buffer on, more than twice the 128 entries of the ring, so a ring that
// nobody drains has certainly overflowed by then.
bool ringoverflowed()
{
    return mixedbuffers.load() > 2 * 128;
}

TEST(MovieOverlay, SizeUnitsAndTruncatedQuality)
{
    struct overlaycase
    {
        uint64_t bytes;
        double quality;
        const char *text;
    } cases[] = {
        {0, 1.0, "recorded 0.0KB 100%"},
        {999999, 0.999, "recorded 1000.0KB 99%"},
        {1000000, 0.5, "recorded 1.0MB 50%"},
        {999999999, 0.0, "recorded 1000.0MB 0%"},
        {1000000000, 0.256, "recorded 1.0GB 25%"},
        {12345678901ull, 1.0, "recorded 12.3GB 100%"},
    };
    for(const overlaycase &c : cases)
    {
        fixedtext text;
        movieoverlaytext(text, c.bytes, c.quality);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
}

// A 64 x 48 window on the fixed-function path; the movie clock is the test's.
class MovieRecordingState : public testing::Test
{
protected:
    void SetUp() override
    {
        if(!context.open(0, 64, 48))
            FAIL() << context.failure;
        // Movie names are relative to the home directory, so the recordings land in the scratch
        // directory.
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        clockticks = fakeclock;
        faketicks = 1000;
        clockstartticks = 0;
        clockstartmillis = 0;
        realmillis = 1;
        outsideframe = true;
        // The history is global and one test fills it with 50 ms frames, which would bring up the
        // low frame rate warning in a later test.
        resetfpshistory();
        moviesync = 0;
        movieminquality = 0;
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Also runs after a failed ASSERT, so a recording cannot carry on into the next test. The
    // window and the scratch directory are members and still exist here. After a test that stopped
    // its own movie, this call finds nothing to stop.
    void TearDown() override { stopmovie(); }

    // Captures at clock value t and waits until the encoder wrote `written` frames.
    void captureat(uint32_t t, int64_t written)
    {
        faketicks = t;
        movieframe();
        wantwritten = written;
        // A failure here returns from this helper, not from the test that called it. The count may
        // exceed the target, so exact totals are checked through the halt message or the file.
        ASSERT_TRUE(waitfor(writtenreached)) << "at " << t << ": " << movieframeswritten() << " frames written";
    }

    shadercontext context;
    scratchdir home;
};

TEST_F(MovieRecordingState, SkippedFramesBecomeRepeatsOfTheNextOne)
{
    ASSERT_TRUE(startmovie("clip", 10, 64, 48, false));
    EXPECT_TRUE(consolehas("movie recording to: clip.avi 64x48 @ 10fps"));
    captureat(1000, 1);
    // the same frame number again captures nothing
    captureat(1050, 1);
    captureat(1100, 2);
    // At 10 fps a frame lasts 100 ms, so 1000, 1100 and 1400 are frames 0, 1 and 4. Frames 2 and 3
    // were missed, and the last capture stands in for them: 2 + 3 = 5 frames written.
    captureat(1400, 5);
    stopmovie();
    EXPECT_TRUE(consolehas("movie recording halted: stopped, 5 frames")) << lastconsoleline();
    std::map<std::string, std::string> walk = walkavi(home.file("clip.avi"));
    EXPECT_EQ(walk["error"], "");
    // A repeat costs an index entry but no new picture data: three stored chunks serve five
    // entries.
    EXPECT_EQ(walk["chunks00dc"], "3");
    EXPECT_EQ(walk["ix00"], "5");
    EXPECT_EQ(walk["chunks01wb"], "0");
}

TEST_F(MovieRecordingState, CommandsStartStopAndRefuseBadNames)
{
    int before = consolelines.count;
    runscript("movie \"\"");
    EXPECT_EQ(consolelines.count, before) << "stopping while not recording prints nothing";
    EXPECT_EQ(runscript("movierecording"), 0);

    runscript("moview 64; movieh 48; moviefps 24; moviesound 0; movie first");
    EXPECT_EQ(runscript("movierecording"), 1);
    EXPECT_TRUE(consolehas("movie recording to: first.avi 64x48 @ 24fps"));
    before = consolelines.count;
    runscript("movie second");
    EXPECT_EQ(consolelines.count, before) << "a name while recording is ignored";
    runscript("movie \"\"");
    EXPECT_EQ(runscript("movierecording"), 0);
    // No movieframe call came between start and stop, hence 0 frames.
    EXPECT_TRUE(consolehas("movie recording halted: stopped, 0 frames"));
    EXPECT_FALSE(std::filesystem::exists(home.file("second.avi")));

    // names a map's script could use to write outside the home directory,
    // and one under a file that is no directory
    writefilebytes(home.file("blocked"), "x");
    for(const char *bad : {"../escape", "/tmp/absolute", "blocked/clip"})
    {
        EXPECT_FALSE(startmovie(bad, 24, 64, 48, false)) << bad;
        // The refusal quotes the name as it was given, without the .avi that the start message
        // appends.
        EXPECT_EQ(lastconsoleline(), std::string("unable to create file ") + bad);
        EXPECT_FALSE(movieactive());
    }

    // 60 frames of 50 ms: 20 fps
    for(int32_t &t : fpshistory)
        t = 50;
    // A low measured frame rate brings a warning, but the recording still starts.
    ASSERT_TRUE(startmovie("slow", 30, 64, 48, false));
    EXPECT_TRUE(consolehas("frame rate may be too low to capture at 30 fps"));
    stopmovie();
}

TEST_F(MovieRecordingState, ScreenSizeWhenTheMovieSizeIsZero)
{
    ASSERT_TRUE(startmovie("screen", 24, 0, 0, false));
    EXPECT_TRUE(consolehas("movie recording to: screen.avi 64x48 @ 24fps"));
}

TEST_F(MovieRecordingState, TooManyRepeatsStopWithComputerTooSlow)
{
    movieminquality = 0.9f;
    ASSERT_TRUE(startmovie("slow", 10, 64, 48, false));
    captureat(1000, 1);
    // nine frames missed in one second: quality 1 - 9 / 19
    faketicks = 2000;
    movieframe();
    // The encoder sets the status, but the recording stays active until the next movieframe call
    // sees it and halts. That is why movieframe is called again below with the clock unchanged.
    ASSERT_TRUE(waitfor(statusset));
    EXPECT_EQ(moviestatus(), MOVIE_TOOSLOW);
    movieframe();
    EXPECT_FALSE(movieactive());
    EXPECT_TRUE(consolehas("movie recording halted: computer too slow, 1 frames")) << lastconsoleline();
}

TEST_F(MovieRecordingState, SyncWaitsForTheEncoderInsteadOfDroppingFrames)
{
    moviesync = 1;
    ASSERT_TRUE(startmovie("sync", 10, 64, 48, false));
    // The loop never waits for the encoder itself. A dropped frame would be made up by a repeat,
    // leaving 30 index entries but fewer than 30 chunks, so both counts are checked.
    for(int i = 0; i < 30; i++)
    {
        faketicks = 1000 + uint32_t(i) * 100;
        movieframe();
    }
    wantwritten = 30;
    ASSERT_TRUE(waitfor(writtenreached));
    stopmovie();
    std::map<std::string, std::string> walk = walkavi(home.file("sync.avi"));
    EXPECT_EQ(walk["chunks00dc"], "30");
    EXPECT_EQ(walk["ix00"], "30");
}

TEST_F(MovieRecordingState, AFailedWriteStopsWithFileError)
{
    // the file may grow to 200 KB: about 30 frames after the headers
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowering just the soft limit lets the process raise it again afterwards. With SIGXFSZ
    // ignored, a write beyond the limit fails with an error instead of ending the process.
    small.rlim_cur = 200000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // every capture is written, so the limit is reached however slow the machine
    moviesync = 1;
    ASSERT_TRUE(startmovie("full", 10, 64, 48, false));
    // The bound of 200 ends the loop even if no write fails, and the check after it then reports
    // the movie as still active.
    for(int i = 0; i < 200 && movieactive(); i++)
    {
        faketicks = 1000 + uint32_t(i) * 100;
        movieframe();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(movieactive());
    bool found = false;
    // The search covers all console lines and compares the beginning alone, because the frame
    // count varies and another message may follow the halt.
    for(int i = 0; i < consolelines.count && !found; i++)
        found = std::string(consolelines[i].text).rfind("movie recording halted: file error, ", 0) == 0;
    EXPECT_TRUE(found) << lastconsoleline();
}

TEST_F(MovieRecordingState, ARecordingThatFillsTheDiskKeepsAnOlderMovieOfItsName)
{
    ASSERT_TRUE(startmovie("keep", 10, 64, 48, false));
    captureat(1000, 1);
    stopmovie();
    const std::string older = readfilebytes(home.file("keep.avi"));
    ASSERT_FALSE(older.empty());
    // the same name again, on a disk that fills after some 30 frames
    moviesync = 1;
    {
        // The limit object lives until the end of this block, so stopmovie runs under it and the
        // files are compared after it is gone.
        filesizelimit full(200000);
        ASSERT_TRUE(startmovie("keep", 10, 64, 48, false));
        for(int i = 0; i < 200 && movieactive(); i++)
        {
            faketicks = 2000 + uint32_t(i) * 100;
            movieframe();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(movieactive());
        stopmovie();
    }
    EXPECT_EQ(lastconsoleline(), "unable to finish file keep.avi");
    // The older movie must survive byte for byte, and the failed recording must not leave its
    // temporary file behind.
    EXPECT_EQ(readfilebytes(home.file("keep.avi")), older);
    EXPECT_FALSE(std::filesystem::exists(home.file("keep.avi.tmp")));
}

TEST_F(MovieRecordingState, AFileThatCannotTakeItsIndexesIsReported)
{
    ASSERT_TRUE(startmovie("probe", 10, 64, 48, false));
    stopmovie();
    const uintmax_t size = std::filesystem::file_size(home.file("probe.avi"));
    // the same empty movie, one byte short of room
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = rlim_t(size - 1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and asserted after the limit is restored, since an ASSERT returning here
    // would leave the lowered limit in force for later tests.
    const bool started = startmovie("short", 10, 64, 48, false);
    stopmovie();
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(started);
    EXPECT_TRUE(consolehas("movie recording halted: stopped, 0 frames"));
    EXPECT_EQ(lastconsoleline(), "unable to finish file short.avi");
}

TEST_F(MovieRecordingState, SoundRingOverflowStopsOnlyAtFullQuality)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // small mixer buffers fill the 128 entries of the ring within a second
    soundbufferlen = 128;
    // The driver name and the buffer length have to be set before the device opens.
    opensounddevice();
    if(audiounavailable)
        FAIL() << "SDL's dummy audio driver did not open: " << SDL_GetError();
    dbgmovie = 1;
    ASSERT_TRUE(startmovie("noisy", 10, 64, 48, true));
    dbgmovie = 0;
    EXPECT_TRUE(consolehas("soundspec: 22050hz s16l x 2"));
    EXPECT_TRUE(consolehas("movie recording to: noisy.avi 64x48 @ 10fps + sound"));
    // nothing is captured, so nothing drains the ring: it overflows and the
    // mixed buffers are dropped
    mixedbuffers = 0;
    ASSERT_NE(Mix_RegisterEffect(MIX_CHANNEL_POST, countmixed, nullptr, nullptr), 0) << Mix_GetError();
    // Buffers arrive at the pace of the audio device, not of faketicks, so the wait is generous.
    const bool overflowed = waitfor(ringoverflowed, 300);
    // Unregistered before the assertion, so that a timeout does not leave the effect on the mixer.
    Mix_UnregisterEffect(MIX_CHANNEL_POST, countmixed);
    ASSERT_TRUE(overflowed);
    EXPECT_EQ(moviestatus(), MOVIE_OK);
    captureat(1000, 1);
    stopmovie();
    std::map<std::string, std::string> walk = walkavi(home.file("noisy.avi"));
    EXPECT_EQ(walk["error"], "");
    // The single capture drained the ring: its 128 entries reach the file, and the buffers dropped
    // meanwhile do not. With a minimum quality of 0 that loss left the status at MOVIE_OK.
    EXPECT_EQ(walk["chunks01wb"], "128");

    movieminquality = 1;
    // With a minimum quality of 1 the same overflow is enough to stop the movie, without a single
    // captured frame.
    ASSERT_TRUE(startmovie("perfect", 10, 64, 48, true));
    ASSERT_TRUE(waitfor(statusset));
    EXPECT_EQ(moviestatus(), MOVIE_TOOSLOW);
    movieframe();
    EXPECT_TRUE(consolehas("movie recording halted: computer too slow, 0 frames")) << lastconsoleline();
    closesounddevice();
}

} // namespace
