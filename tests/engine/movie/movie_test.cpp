// Tests of movie recording in the real client under its own virtual display: the AVI read back by ffprobe and ffmpeg against a screenshot, and the recording's messages.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/clientrun.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// A stereo 16-bit 22050 Hz WAV of a 440 Hz tone.
std::string tonewav(double seconds)
{
    const int rate = 22050, frames = int(seconds * rate);
    std::string data;
    for(int i = 0; i < frames; i++)
    {
        int16_t s = int16_t(12000 * sin(2 * M_PI * 440 * i / rate));
        for(int c = 0; c < 2; c++)
        {
            data += char(s & 0xFF);
            data += char((s >> 8) & 0xFF);
        }
    }
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    return "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(rate) + le32(rate * 4) + le16(4) +
           le16(16) + "data" + le32(uint32_t(data.size())) + data;
}

// An image reduced to columns x rows region means, as RGB bytes.
std::vector<int> regionmeans(const std::string &image, int columns, int rows)
{
    std::string out;
    EXPECT_TRUE(runcommand("convert " + shellquote(image) + " -scale " + std::to_string(columns) + "x" + std::to_string(rows) +
                               "! -depth 8 txt:-",
                           out));
    std::vector<int> means(size_t(columns * rows * 3), -1);
    std::istringstream in(out);
    for(std::string line; std::getline(in, line);)
    {
        int x = 0, y = 0, r = 0, g = 0, b = 0;
        if(line.empty() || line[0] == '#' || sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5)
            continue;
        if(x < columns && y < rows)
        {
            int *at = &means[size_t((y * columns + x) * 3)];
            at[0] = r;
            at[1] = g;
            at[2] = b;
        }
    }
    return means;
}

std::map<std::string, std::string> probe(const std::string &path, const char *stream)
{
    std::string out;
    EXPECT_TRUE(runcommand("ffprobe -v error -select_streams " + std::string(stream) +
                               " -show_entries stream=codec_name,width,height,pix_fmt,sample_rate,channels,nb_frames,duration -of default=nw=1 " +
                               shellquote(path),
                           out))
        << out;
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    for(std::string line; std::getline(in, line);)
    {
        size_t eq = line.find('=');
        if(eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

struct recordcase
{
    const char *what;
    const char *settings;
    int w, h;
};

const recordcase CASES[] = {
    {"scaled on the graphics card", "moview 320; movieh 240", 320, 240},
    {"the screen size", "moview 0; movieh 0", 640, 480},
    {"scaled by the processor", "movieaccel 0; moview 320; movieh 240", 320, 240},
};

class MovieRecording : public testing::TestWithParam<recordcase>
{
protected:
    void SetUp() override
    {
        REQUIRE_TOOL("ffprobe");
        REQUIRE_TOOL("ffmpeg");
        REQUIRE_TOOL("import");
        REQUIRE_TOOL("convert");
        REQUIRE_TOOL("xdotool");
        display = std::make_unique<virtualdisplay>("640x480x24");
        if(!display->running())
            FAIL() << "no virtual display: " << display->failure;
        // 50 frames a second of the program's clock, however long they take
        client.frameclock = 20;
    }

    std::unique_ptr<virtualdisplay> display;
    clientrun client;
};

std::string casename(const testing::TestParamInfo<recordcase> &info)
{
    std::string name;
    for(const char *c = info.param.what; *c; c++)
        if(isalnum((unsigned char)*c))
            name += *c;
    return name;
}

TEST_P(MovieRecording, TwoSecondsMatchTheScreenAndCarryTheSound)
{
    const recordcase &c = GetParam();
    const std::string data = client.copydata();
    writefilebytes(data + "/packages/movietone.wav", tonewav(6));
    // no console lines over the menu: their edges blur in the movie's colour format
    // every frame captured is written, however slow the encoder
    const std::string script = std::string("bind ESCAPE [quit]; sleep 60000 [quit]; consize 0; moviesync 1; ") + c.settings +
                               "; moviefps 24; music movietone.wav; movie clip; "
                               "sleep 2000 [movie \"\"; sleep 1 [sleep 1 [echo STOPPED-AND-DRAWN]]]";
    ASSERT_TRUE(client.start({"-t0", "-w640", "-h480", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("STOPPED-AND-DRAWN")) << client.logsofar();
    // the menu stands still: the window now shows what was recorded, without the overlay
    const std::string shot = client.homefile("shot.png");
    EXPECT_TRUE(runsilently("import -window root " + shellquote(shot)));
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out;

    EXPECT_TRUE(r.haslog("movie recording to: clip.avi " + std::to_string(c.w) + "x" + std::to_string(c.h) + " @ 24fps + sound")) << r.out;
    std::vector<std::string> halted = r.logwith("movie recording halted: stopped, ");
    ASSERT_EQ(halted.size(), 1u) << r.out;
    int frames = atoi(halted[0].c_str() + strlen("movie recording halted: stopped, "));
    // two seconds of game time at 24 fps, on the program's clock of frames;
    // the first frame's game step also takes the start-up's time (at most
    // 200 ms), which the movie's clock, started later, does not count
    EXPECT_GE(frames, 42) << halted[0];
    EXPECT_LE(frames, 49) << halted[0];

    const std::string avi = client.homefile("clip.avi");
    std::map<std::string, std::string> video = probe(avi, "v"), sound = probe(avi, "a");
    EXPECT_EQ(video["codec_name"], "rawvideo");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], std::to_string(c.w));
    EXPECT_EQ(video["height"], std::to_string(c.h));
    EXPECT_EQ(sound["codec_name"], "pcm_s16le");
    EXPECT_EQ(sound["sample_rate"], "22050");
    EXPECT_EQ(sound["channels"], "2");

    // every frame decodes
    std::string hashes;
    EXPECT_TRUE(runcommand("ffmpeg -v error -i " + shellquote(avi) + " -map 0:v -f framemd5 - 2>&1", hashes)) << hashes;
    int decoded = 0;
    std::istringstream lines(hashes);
    for(std::string line; std::getline(lines, line);)
        if(!line.empty() && line[0] != '#')
            decoded++;
    EXPECT_GE(decoded, atoi(video["nb_frames"].c_str()));
    EXPECT_GT(decoded, 0);

    // the sound is the tone, about as long as the pictures
    const std::string pcm = client.homefile("sound.raw");
    EXPECT_TRUE(runsilently("ffmpeg -v error -i " + shellquote(avi) + " -map 0:a -f s16le -y " + shellquote(pcm)));
    const std::string samples = readfilebytes(pcm);
    double seconds = double(samples.size()) / (22050 * 4), energy = 0;
    for(size_t i = 0; i + 1 < samples.size(); i += 2)
    {
        double s = double(int16_t(uint8_t(samples[i]) | (uint8_t(samples[i + 1]) << 8)));
        energy += s * s;
    }
    double rms = samples.size() ? sqrt(energy / double(samples.size() / 2)) : 0;
    EXPECT_GT(rms, 1000.0) << "the recorded sound is silent";
    EXPECT_NEAR(seconds, double(frames) / 24.0, 0.25) << samples.size() << " bytes of sound";

    // a late frame against the screenshot, region by region; the overlay's
    // corner (bottom right) differs
    const std::string frame = client.homefile("frame.png");
    EXPECT_TRUE(runsilently("ffmpeg -v error -i " + shellquote(avi) + " -vf 'select=eq(n\\,20)' -frames:v 1 -y " + shellquote(frame)));
    const int columns = 8, rows = 6;
    std::vector<int> recorded = regionmeans(frame, columns, rows), shown = regionmeans(shot, columns, rows);
    int compared = 0;
    for(int y = 0; y < rows; y++)
        for(int x = 0; x < columns; x++)
        {
            if(x >= columns * 5 / 8 && y >= rows * 4 / 6)
                continue;
            for(int i = 0; i < 3; i++)
            {
                int a = recorded[size_t((y * columns + x) * 3 + i)], b = shown[size_t((y * columns + x) * 3 + i)];
                EXPECT_NEAR(a, b, 10) << c.what << ": region " << x << "," << y << " channel " << i;
            }
            compared++;
        }
    EXPECT_GT(compared, 30);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovieRecording, testing::ValuesIn(CASES), casename);

class ClientMovie : public MovieRecording
{
};

TEST_F(ClientMovie, AGameBelowTheMovieRateWarnsAndRepeatsFrames)
{
    // the movie starts once the history holds a second of 20 fps frames
    const std::string script = "bind ESCAPE [quit]; sleep 60000 [quit]; maxfps 20; moviefps 30; moviesound 0; "
                               "sleep 3500 [movie slow; sleep 2000 [movie \"\"; echo STOPPED]]";
    ASSERT_TRUE(client.start({"-t0", "-w640", "-h480", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("STOPPED")) << client.logsofar();
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.haslog("frame rate may be too low to capture at 30 fps")) << r.out;
    EXPECT_TRUE(r.haslog("movie recording to: slow.avi 320x240 @ 30fps")) << r.out;

    std::string output;
    EXPECT_TRUE(runcommand("/usr/bin/python3 " + shellquote(std::string(TEST_SOURCE_DIR) + "/engine/movie/aviwalk.py") + " " +
                               shellquote(client.homefile("slow.avi")),
                           output));
    int chunks = 0, entries = 0;
    std::istringstream in(output);
    for(std::string line; std::getline(in, line);)
    {
        EXPECT_NE(line.rfind("error ", 0), 0u) << line;
        sscanf(line.c_str(), "chunks00dc %d", &chunks);
        sscanf(line.c_str(), "ix00 %d", &entries);
    }
    // at most 20 pictures a second fill 30 frames a second
    EXPECT_GT(chunks, 0);
    EXPECT_GE(entries, chunks * 4 / 3) << chunks << " chunks";
}

} // namespace

TEST_F(ClientMovie, TheSoundIsWhatTheDeviceGot)
{
    // SDL's disk driver writes every mixed buffer to a file: the movie's
    // sound must be one unbroken stretch of it
    const std::string data = client.copydata();
    writefilebytes(data + "/packages/movietone.wav", tonewav(6));
    const std::string device = client.homefile("device.raw");
    client.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device, "SDL_DISKAUDIODELAY=40"};
    const std::string script = "bind ESCAPE [quit]; sleep 60000 [quit]; music movietone.wav; sleep 300 [movie heard; "
                               "sleep 1500 [movie \"\"; echo STOPPED]]";
    ASSERT_TRUE(client.start({"-t0", "-w640", "-h480", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("STOPPED")) << client.logsofar();
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.haslog("movie recording to: heard.avi 320x240 @ 24fps + sound")) << r.out;

    const std::string pcm = client.homefile("heard.raw");
    EXPECT_TRUE(runsilently("ffmpeg -v error -i " + shellquote(client.homefile("heard.avi")) + " -map 0:a -f s16le -y " + shellquote(pcm)));
    const std::string recorded = readfilebytes(pcm), played = readfilebytes(device);
    ASSERT_GT(recorded.size(), 4096u);
    EXPECT_NE(recorded.find_first_not_of(std::string(1, '\0')), std::string::npos) << "the recorded sound is silent";
    const size_t at = played.find(recorded);
    EXPECT_NE(at, std::string::npos) << recorded.size() << " bytes recorded, " << played.size() << " played";
    EXPECT_EQ(at % 4, 0u);
}

TEST_F(ClientMovie, RecordingGoesOnThroughAGlReset)
{
    // the reset's loading screens are captured too, and the capture makes its
    // GL objects again in the new context
    const std::string script = "bind ESCAPE [quit]; sleep 60000 [quit]; consize 0; moviesound 0; movie reset; sleep 500 [resetgl]; "
                               "sleep 2000 [movie \"\"; sleep 1 [sleep 1 [echo STOPPED]]]";
    ASSERT_TRUE(client.start({"-t0", "-w640", "-h480", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("STOPPED")) << client.logsofar();
    const std::string shot = client.homefile("shot.png");
    EXPECT_TRUE(runsilently("import -window root " + shellquote(shot)));
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.logwith("movie recording halted: stopped, ").size(), 1u) << r.out;
    EXPECT_EQ(r.logwith("Rendering using the OpenGL").size(), 2u) << "no GL reset:\n" << r.out;

    const std::string avi = client.homefile("reset.avi");
    std::string frames;
    EXPECT_TRUE(runcommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " + shellquote(avi),
                           frames))
        << frames;
    const int count = atoi(frames.c_str());
    ASSERT_GT(count, 10);
    // the last frame, long after the reset, shows the screen
    const std::string frame = client.homefile("last.png");
    EXPECT_TRUE(runsilently("ffmpeg -v error -i " + shellquote(avi) + " -vf 'select=eq(n\\," + std::to_string(count - 1) +
                            ")' -frames:v 1 -y " + shellquote(frame)));
    std::vector<int> recorded = regionmeans(frame, 8, 6), shown = regionmeans(shot, 8, 6);
    for(int y = 0; y < 6; y++)
        for(int x = 0; x < 8; x++)
        {
            if(x >= 5 && y >= 4)
                continue;
            for(int i = 0; i < 3; i++)
            {
                EXPECT_NEAR(recorded[size_t((y * 8 + x) * 3 + i)], shown[size_t((y * 8 + x) * 3 + i)], 10) << "region " << x << "," << y;
            }
        }
}

TEST_F(ClientMovie, ASoundResetToAnotherRateEndsTheRecordingBeforeItsSoundGoesWrong)
{
    // the file's sound stream keeps the rate it started with: samples of the
    // reopened device at twice the rate would play the tone an octave down
    const std::string data = client.copydata();
    writefilebytes(data + "/packages/movietone.wav", tonewav(6));
    const std::string script = "bind ESCAPE [quit]; sleep 60000 [quit]; music movietone.wav; sleep 300 [movie rate]; "
                               "sleep 800 [soundfreq 44100; resetsound]; sleep 2500 [movie \"\"; echo STOPPED]";
    ASSERT_TRUE(client.start({"-t0", "-w640", "-h480", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("STOPPED")) << client.logsofar();
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.haslog("movie recording to: rate.avi 320x240 @ 24fps + sound")) << r.out;
    EXPECT_EQ(r.logwith("movie recording halted: stopped, ").size(), 1u) << r.out;

    const std::string avi = client.homefile("rate.avi");
    EXPECT_EQ(probe(avi, "a")["sample_rate"], "22050");
    const std::string pcm = client.homefile("rate.raw");
    EXPECT_TRUE(runsilently("ffmpeg -v error -i " + shellquote(avi) + " -map 0:a -f s16le -y " + shellquote(pcm)));
    const std::string samples = readfilebytes(pcm);
    // at least a fifth of a second of the tone, stereo 16-bit
    ASSERT_GT(samples.size(), 22050u * 4 / 5);
    // the left channel's rising zero crossings count the tone's periods
    int rising = 0;
    int16_t last = 0;
    for(size_t i = 0; i + 3 < samples.size(); i += 4)
    {
        int16_t s = int16_t(uint8_t(samples[i]) | (uint8_t(samples[i + 1]) << 8));
        if(last < 0 && s >= 0)
            rising++;
        last = s;
    }
    const double seconds = double(samples.size()) / (22050 * 4);
    EXPECT_NEAR(double(rising) / seconds, 440.0, 20.0) << rising << " periods in " << seconds << " s";
}

TEST_F(ClientMovie, AFileSizeLimitEndsTheRecordingNotTheClient)
{
    // the limit a person's shell may set: the client meets it with its
    // signal's default action, as it would from that shell
    const std::string script = "bind ESCAPE [quit]; sleep 60000 [quit]; moviesound 0; moviesync 1; movie capped; "
                               "sleep 2000 [echo STATUS (movierecording)]";
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    // a few frames of 320 x 240; every other file the client writes is smaller
    limit.rlim_cur = 400000;
    void (*previous)(int) = signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool started = client.start({"-t0", "-w640", "-h480", "-x" + script});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    ASSERT_TRUE(started);
    // a client the limit kills ends at once
    while(client.running(50) && client.logsofar().find("STATUS 0\n") == std::string::npos)
        ;
    ASSERT_TRUE(client.running()) << client.logsofar();
    runsilently("xdotool mousemove 10 10 key Escape");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.logwith("movie recording halted: file error, ").size(), 1u) << r.out;
    EXPECT_TRUE(r.haslog("unable to finish file capped.avi")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(client.homefile("capped.avi")));
    EXPECT_FALSE(std::filesystem::exists(client.homefile("capped.avi.tmp")));
}
