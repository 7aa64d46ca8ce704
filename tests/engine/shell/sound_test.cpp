// Tests of sound and music through SDL_mixer on SDL's dummy and disk audio drivers, with samples made by python3 and oggenc.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "engine/world/entities.h"
#include "tests/support/clientrun.h"
#include "tests/support/consolecapture.h"
#include "tests/support/diskaudio.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/virtualdisplay.h"

extern int32_t soundvol;
extern int32_t maxsoundsatonce;

namespace
{

// Writes a 16-bit wave file of a sine tone: python3 "wave".
const char *maketone = R"(
import math, struct, sys, wave
path, seconds, channels = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
rate = 22050
w = wave.open(path, 'wb')
w.setnchannels(channels)
w.setsampwidth(2)
w.setframerate(rate)
frames = bytearray()
for i in range(int(rate * seconds)):
    v = int(12000 * math.sin(2 * math.pi * 440 * i / rate))
    frames += struct.pack('<h', v) * channels
w.writeframes(bytes(frames))
w.close()
)";

// Waits until the condition holds; the deadline only ends a run that went
// wrong.
template<class F>
bool eventually(F condition)
{
    for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300); std::chrono::steady_clock::now() < until;)
    {
        if(condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// What the mixer made, in bytes, counted after music and channels are mixed.
std::atomic<int64_t> mixedbytes{0};

void countmixed(void *, Uint8 *, int length) { mixedbytes += length; }

class soundtest : public ::testing::Test
{
protected:
    scratchdir home;
    dynent camera;
    dynent *savedcamera = nullptr;

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", driver(), 1);
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.file("packages/sounds"));
        home.write("tone.py", maketone);
        savedcamera = camerabody;
        camerabody = &camera;
        mainmenu = 0;
        opensounddevice();
        ASSERT_FALSE(audiounavailable) << lastconsoleline();
    }
    void TearDown() override
    {
        closesounddevice();
        camerabody = savedcamera;
        SDL_Quit();
    }
    virtual const char *driver() const { return "dummy"; }

    // A tone of that length under packages/sounds (or elsewhere in the home).
    void tone(const std::string &name, double seconds, int channels = 1)
    {
        ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote(home.file("tone.py")) + " " + shellquote(home.file(name)) + " " +
                                std::to_string(seconds) + " " + std::to_string(channels)));
    }
    int registered(const std::string &script) { return atoi(runscripttext(script.c_str()).text.c_str()); }
};

TEST_F(soundtest, VolumeFollowsDistanceAndPanFollowsDirection)
{
    tone("packages/sounds/hum.wav", 2);
    const int n = registered("registersound hum 0");
    // a registered 0 counts as 100: 255 * 128 * 100 / (255 * 255)
    int chan = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(chan, 0);
    EXPECT_EQ(Mix_Volume(chan, -1), 50);
    EXPECT_EQ(soundchannels[chan].pan, 127);

    const struct
    {
        float position[3];
        float yaw;
        int volume, pan;
    } cases[] = {
        // at half the radius of 340: 255 - 127 is 25 of the mixer's 128
        {{0, 170, 0}, 0, 25, 127},  // straight ahead
        {{0, -170, 0}, 0, 25, 127}, // behind
        {{170, 0, 0}, 0, 25, 0},    // to one side
        {{-170, 0, 0}, 0, 25, 255}, // to the other
        {{170, 0, 0}, 90, 25, 127}, // the camera turned towards it
        {{0, 0, 0}, 0, 50, 127},    // at the camera
    };
    for(const auto &c : cases)
    {
        camera.yaw = c.yaw;
        realmillis++;
        const int at = emitsound(n, c.position, nullptr, 0, -1, 0, -1, 0, -1);
        ASSERT_GE(at, 0);
        EXPECT_EQ(soundchannels[at].volume, c.volume) << c.position[0] << " " << c.position[1];
        EXPECT_EQ(Mix_Volume(at, -1), c.volume);
        EXPECT_EQ(soundchannels[at].pan, c.pan) << c.position[0] << " " << c.position[1];
        haltallchannels();
    }

    // a positioned channel follows the camera in the frame
    const float side[3] = {100, 0, 0};
    camera.yaw = 0;
    realmillis++;
    chan = emitsound(n, side, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(chan, 0);
    EXPECT_EQ(soundchannels[chan].pan, 0);
    camera.origin[0] = 200;
    soundframe();
    EXPECT_EQ(soundchannels[chan].pan, 255);
}

TEST_F(soundtest, FarSoundsStopAndOwnChannelsAreRefreshed)
{
    tone("packages/sounds/hum.wav", 2);
    const int n = registered("mapsound hum 0 0");
    const float near[3] = {0, 100, 0}, far[3] = {0, 1000, 0};
    const int chan = emitsound(n, near, nullptr, SND_MAP, -1, 0, -1, 0, -1);
    ASSERT_GE(chan, 0);
    // maxuses 0 allows one at a time
    EXPECT_EQ(emitsound(n, near, nullptr, SND_MAP, -1, 0, -1, 0, -1), -1);
    // the own channel is refreshed in place, also at the limit of uses
    const float moved[3] = {0, 50, 0};
    EXPECT_EQ(emitsound(n, moved, nullptr, SND_MAP, -1, 0, chan, 0, -1), chan);
    EXPECT_EQ(soundchannels[chan].position[1], 50);
    EXPECT_TRUE(Mix_Playing(chan));
    // beyond 1.5 times the radius: nothing, and the passed channel stops
    EXPECT_EQ(emitsound(n, far, nullptr, SND_MAP, -1, 0, chan, 0, -1), -1);
    EXPECT_FALSE(soundchannels[chan].inuse);
    EXPECT_FALSE(Mix_Playing(chan));

    // maxuses -1: no limit
    const int any = registered("mapsound hum 0 -1");
    for(int i = 0; i < 4; i++)
    {
        realmillis++;
        EXPECT_GE(emitsound(any, nullptr, nullptr, SND_MAP, 0, 0, -1, 0, -1), 0) << i;
    }
    // unknown numbers warn
    EXPECT_EQ(emitsound(99, nullptr, nullptr, 0, 0, 0, -1, 0, -1), -1);
    EXPECT_EQ(lastconsoleline(), "unregistered sound: 99");
}

TEST_F(soundtest, TheEighthStartInOneMillisecondIsDropped)
{
    tone("packages/sounds/click.wav", 0.5);
    const int n = registered("registersound click 0");
    realmillis = 1000;
    for(int i = 0; i < 7; i++)
        EXPECT_GE(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), 0) << i;
    EXPECT_EQ(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), -1);
    realmillis = 1001;
    EXPECT_GE(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), 0);
    maxsoundsatonce = 0;
    for(int i = 0; i < 10; i++)
        EXPECT_GE(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), 0) << i;
}

TEST_F(soundtest, WhenEveryChannelIsBusyASilentOneIsTaken)
{
    tone("packages/sounds/hum.wav", 2);
    const int n = registered("registersound hum 0");
    runscripttext("soundchans 2; resetsound");
    ASSERT_FALSE(audiounavailable);
    // past the radius but not past 1.5 times it: playing, at volume 0
    const float faint[3] = {0, 400, 0};
    const int silent = emitsound(n, faint, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(soundchannels[silent].volume, 0);
    realmillis++;
    const int loud = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(loud, 0);
    realmillis++;
    EXPECT_EQ(emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1), silent);
    EXPECT_TRUE(soundchannels[silent].inuse);
    EXPECT_EQ(soundchannels[silent].volume, 50);
    realmillis++;
    EXPECT_EQ(emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1), -1);
}

// The mixer frees a finished channel's record on its audio thread while the
// frames go on reading the records on the main thread.
TEST_F(soundtest, ChannelsEndingOnTheAudioThreadAreFreedWhileFramesRun)
{
    tone("packages/sounds/blip.wav", 0.05);
    const int n = registered("registersound blip 0");
    for(int round = 0; round < 3; round++)
    {
        for(int i = 0; i < 6; i++)
        {
            realmillis++;
            const float at[3] = {float(40 * i), 100, 0};
            ASSERT_GE(emitsound(n, at, nullptr, 0, 0, 0, -1, 0, -1), 0) << round << " " << i;
        }
        // Mix_Playing takes the audio lock: once it finds none playing, the
        // records the mixer freed may be read here
        EXPECT_TRUE(eventually([] {
            soundframe();
            return Mix_Playing(-1) == 0;
        }));
        for(const soundchannel &c : soundchannels)
            EXPECT_FALSE(c.inuse) << round << " " << c.id;
    }
}

// A loop stopped with a fade goes on in the mixer until the fade ends; a
// sound started on that channel meanwhile (the loop again, when firing
// resumes) keeps its record and can be stopped in turn.
TEST_F(soundtest, ASoundStartedOnAFadingChannelCanBeStopped)
{
    tone("packages/sounds/hum.wav", 2);
    const int n = registered("registersound hum 0");
    const int first = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(first, 0);
    // the mixer stands still, so the fade cannot end before the next sound
    // starts, however late this thread gets there
    SDL_PauseAudio(1);
    ASSERT_TRUE(haltsound(n, first, 250));
    EXPECT_FALSE(soundchannels[first].inuse);
    ASSERT_EQ(Mix_FadingChannel(first), MIX_FADING_OUT);
    realmillis++;
    const int again = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_EQ(again, first);
    EXPECT_TRUE(soundchannels[again].inuse);
    EXPECT_TRUE(Mix_Playing(again));
    EXPECT_TRUE(haltsound(n, again, 0));
    EXPECT_FALSE(Mix_Playing(again));
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(soundtest, RegisteringAlternativesAndSoundvolZero)
{
    runscripttext("altsound nothing 0");
    EXPECT_EQ(soundtablecount(0), 0);
    EXPECT_EQ(soundtableslots(0), 0);
    tone("packages/sounds/a.wav", 2);
    tone("packages/sounds/b.wav", 2);
    const int n = registered("registersound a 0");
    runscripttext("altsound b 0");
    EXPECT_EQ(soundtablecount(0), 1);
    EXPECT_EQ(soundtableslots(0), 2);
    // both alternatives get played
    for(int i = 0; i < 20 && !(soundsamplebytes("a") && soundsamplebytes("b")); i++)
    {
        realmillis++;
        ASSERT_GE(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), 0);
    }
    EXPECT_GT(soundsamplebytes("a"), 0);
    EXPECT_GT(soundsamplebytes("b"), 0);

    // the last one can be stopped like any other
    const int chan = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(chan, 0);
    EXPECT_TRUE(haltsound(n, chan, 0));
    EXPECT_FALSE(soundchannels[chan].inuse);
    EXPECT_FALSE(haltsound(n, chan, 0));

    realmillis++;
    const int playing = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(playing, 0);
    runscripttext("soundvol 0");
    EXPECT_FALSE(Mix_Playing(playing));
    EXPECT_FALSE(soundchannels[playing].inuse);
    EXPECT_EQ(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), -1);
}

TEST_F(soundtest, SampleNamesTryTheBareNameThenWavThenOgg)
{
    REQUIRE_TOOL("oggenc");
    tone("packages/sounds/bare", 0.2);
    tone("packages/sounds/bare.wav", 0.4);
    tone("packages/sounds/second.wav", 0.4);
    tone("ogg.wav", 0.3);
    ASSERT_TRUE(runsilently("oggenc -Q -o " + shellquote(home.file("packages/sounds/third.ogg")) + " " + shellquote(home.file("ogg.wav"))));
    // a file that does not decode makes way for the next suffix
    home.write("packages/sounds/broken.wav", "RIFF not really");
    ASSERT_TRUE(runsilently("cp " + shellquote(home.file("packages/sounds/third.ogg")) + " " + shellquote(home.file("packages/sounds/broken.ogg"))));

    const struct
    {
        const char *name;
        int bytes; // of the decoded chunk at the mixer's rate, stereo 16-bit
    } cases[] = {
        {"bare", int(22050 * 0.2) * 4},
        {"second", int(22050 * 0.4) * 4},
        {"third", 0},
        {"broken", 0},
    };
    for(const auto &c : cases)
    {
        const int n = registered(std::string("registersound ") + c.name + " 0");
        realmillis++;
        EXPECT_GE(emitsound(n, nullptr, nullptr, 0, 0, 0, -1, 0, -1), 0) << c.name;
        if(c.bytes)
            EXPECT_EQ(soundsamplebytes(c.name), c.bytes) << c.name;
        else
            EXPECT_GT(soundsamplebytes(c.name), 0) << c.name;
    }
    const int missing = registered("registersound nowhere 0");
    realmillis++;
    EXPECT_EQ(emitsound(missing, nullptr, nullptr, 0, 0, 0, -1, 0, -1), -1);
    EXPECT_EQ(lastconsoleline(), "failed to load sample: packages/sounds/nowhere");
    // loading ahead finds the same files
    cachegamesound(missing);
    EXPECT_EQ(lastconsoleline(), "failed to load sample: packages/sounds/nowhere");
}

TEST_F(soundtest, SoundEntitiesStartAndStopByDistance)
{
    tone("packages/sounds/fountain.wav", 1);
    const int n = registered("mapsound fountain 0 -1");
    liveentity *e = (liveentity *)memalloc(sizeof(liveentity));
    memset((void *)e, 0, sizeof(liveentity));
    e->type = ENT_SOUND;
    e->o[1] = 100;
    e->attr1 = int16_t(n);
    e->attr2 = 200;
    dynarray<liveentity *> &ents = gameentities();
    dynarrayadd(ents, e);

    cachemapentitysounds();
    EXPECT_GT(soundsamplebytes("fountain"), 0);

    soundframe();
    ASSERT_EQ(e->visible, 1);
    int chan = -1;
    for(const soundchannel &c : soundchannels)
        if(c.inuse && c.entity == e)
            chan = c.id;
    ASSERT_GE(chan, 0);
    // it loops until the camera leaves the radius
    EXPECT_EQ(soundchannels[chan].volume, (255 - 127) * 128 * 100 / (255 * 255));
    camera.origin[1] = -150;
    soundframe();
    EXPECT_EQ(e->visible, 0);
    EXPECT_FALSE(Mix_Playing(chan));
    // and comes back with it
    camera.origin[1] = 0;
    soundframe();
    EXPECT_EQ(e->visible, 1);
    // the main menu stops entity sounds
    mainmenu = 1;
    soundframe();
    EXPECT_EQ(e->visible, 0);
    mainmenu = 0;
    soundframe();
    EXPECT_EQ(e->visible, 1);

    // a world reset stops them and empties the map table
    dropmapsounds();
    EXPECT_EQ(e->visible, 0);
    EXPECT_EQ(soundtablecount(1), 0);
    EXPECT_GT(soundsamplebytes("fountain"), 0);
    soundframe();
    EXPECT_EQ(e->visible, 0);
    EXPECT_EQ(lastconsoleline(), "unregistered sound: 0");

    ents.count--;
    memfree(e);
}

TEST_F(soundtest, MusicRunsItsCommandWhenItEnds)
{
    REQUIRE_TOOL("oggenc");
    tone("song.wav", 0.3, 2);
    ASSERT_TRUE(runsilently("oggenc -Q -o " + shellquote(home.file("packages/song.ogg")) + " " + shellquote(home.file("song.wav"))));
    // held still until it has been seen playing: the song is short
    SDL_PauseAudio(1);
    EXPECT_EQ(runscripttext("music song.ogg [musicdone = 1]").text, "1");
    EXPECT_TRUE(Mix_PlayingMusic());
    SDL_PauseAudio(0);
    ASSERT_TRUE(eventually([] { return !Mix_PlayingMusic(); }));
    soundframe();
    EXPECT_EQ(runscripttext("result $musicdone").text, "1");

    EXPECT_EQ(runscripttext("music nosuch.ogg").text, "0");
    EXPECT_EQ(lastconsoleline(), "could not play music: packages/nosuch.ogg");
    // without a command it plays on and on
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
    const int64_t songbytes = int64_t(rate * 0.3) * channels * ((format & 0xff) / 8);
    Mix_SetPostMix(countmixed, nullptr);
    EXPECT_EQ(runscripttext("music song.ogg").text, "1");
    mixedbytes = 0;
    // once the mixer has made twice the song, it has come round again
    ASSERT_TRUE(eventually([songbytes] { return mixedbytes >= 2 * songbytes; }));
    EXPECT_TRUE(Mix_PlayingMusic());
    Mix_SetPostMix(nullptr, nullptr);
    runscripttext("soundvol 0");
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
}

TEST_F(soundtest, ResetReopensTheDeviceAndKeepsTheTables)
{
    tone("packages/sounds/hum.wav", 2);
    const int n = registered("registersound hum 0");
    registered("mapsound hum 0 0");
    const int chan = emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1);
    ASSERT_GE(chan, 0);
    runscripttext("resetsound");
    EXPECT_FALSE(audiounavailable);
    EXPECT_EQ(soundchannels.count, 0);
    EXPECT_EQ(soundtablecount(0), 1);
    EXPECT_EQ(soundtablecount(1), 1);
    realmillis++;
    EXPECT_GE(emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1), 0);

    // a reset that cannot open the device leaves the tables for the next one
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    runscripttext("resetsound");
    EXPECT_TRUE(audiounavailable);
    EXPECT_EQ(lastconsoleline().rfind("sound init failed (SDL_mixer): ", 0), 0u) << lastconsoleline();
    EXPECT_EQ(emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1), -1);
    EXPECT_EQ(soundtablecount(0), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    runscripttext("resetsound");
    ASSERT_FALSE(audiounavailable);
    realmillis++;
    EXPECT_GE(emitsound(n, nullptr, nullptr, 0, -1, 0, -1, 0, -1), 0);
}

// The disk driver writes what the mixer makes to a file.
class disksoundtest : public soundtest
{
protected:
    const char *driver() const override
    {
        setenv("SDL_DISKAUDIOFILE", home.file("mixed.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);
        return "disk";
    }
};

// Mean absolute left and right sample of the second half of the output
// after the given byte offset.
const char *levels = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()[int(sys.argv[2]) // 4 * 4:]
n = len(data) // 4
frames = struct.unpack('<%dh' % (2 * n), data[:4 * n])
half = frames[len(frames) // 2:]
left = sum(abs(v) for v in half[0::2]) / max(1, len(half) // 2)
right = sum(abs(v) for v in half[1::2]) / max(1, len(half) // 2)
print(int(left), int(right))
)";

TEST_F(disksoundtest, OutputLevelsFollowThePan)
{
    tone("packages/sounds/hum.wav", 30);
    const int n = registered("registersound hum 255");
    home.write("levels.py", levels);
    const struct
    {
        float x;
        bool leftlouder;
    } cases[] = {{100, true}, {-100, false}};
    for(const auto &c : cases)
    {
        const float position[3] = {c.x, 0, 0};
        realmillis++;
        const int chan = emitsound(n, position, nullptr, 0, -1, 0, -1, 0, -1);
        ASSERT_GE(chan, 0);
        EXPECT_EQ(soundchannels[chan].pan, c.leftlouder ? 0 : 255);
        const std::string raw = home.file("mixed.raw");
        // the driver wrote silence until now; let it write two seconds more
        const uintmax_t start = std::filesystem::file_size(raw);
        ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(raw) > start + 22050 * 4 * 2; }));
        closesounddevice();
        std::string output;
        ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(home.file("levels.py")) + " " + shellquote(raw) + " " + std::to_string(start), output));
        int left = 0, right = 0;
        ASSERT_EQ(sscanf(output.c_str(), "%d %d", &left, &right), 2) << output;
        if(c.leftlouder)
        {
            EXPECT_GT(left, 1000);
            EXPECT_LT(right, left / 20);
        }
        else
        {
            EXPECT_GT(right, 1000);
            EXPECT_LT(left, right / 20);
        }
        std::filesystem::remove(raw);
        opensounddevice();
        ASSERT_FALSE(audiounavailable);
        registered("registersound hum 255");
    }
}

// The Ogg file with the sample rate of its Vorbis identification header
// replaced, its page checksum made again.
std::string oggatrate(std::string ogg, uint32_t rate)
{
    const size_t segments = (unsigned char)ogg[26], packet = 27 + segments;
    size_t length = packet;
    for(size_t i = 0; i < segments; i++)
        length += (unsigned char)ogg[27 + i];
    for(int k = 0; k < 4; k++)
        ogg[packet + 12 + k] = char(rate >> (8 * k));
    for(int k = 0; k < 4; k++)
        ogg[22 + k] = 0;
    uint32_t crc = 0;
    for(size_t i = 0; i < length; i++)
    {
        crc ^= uint32_t((unsigned char)ogg[i]) << 24;
        for(int b = 0; b < 8; b++)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for(int k = 0; k < 4; k++)
        ogg[22 + k] = char(crc >> (8 * k));
    return ogg;
}

// A Creative Voice file of one block of that type and header before 8000
// bytes of an 8-bit square wave (after a data block's own two bytes).
std::string vocfile(int type, const std::string &header)
{
    std::string voc = "Creative Voice File\x1a" + std::string("\x1a\0\x0a\x01\x29\x11", 6);
    auto block = [&voc](int kind, const std::string &data) {
        voc += char(kind);
        for(int k = 0; k < 3; k++)
            voc += char(data.size() >> (8 * k));
        voc += data;
    };
    std::string samples;
    for(int i = 0; i < 8000; i++)
        samples += char(i % 20 < 10 ? 88 : 168);
    if(type == 8)
    {
        block(8, header);
        block(1, std::string("\0\0", 2) + samples);
    }
    else
        block(type, header + samples);
    return voc + std::string(1, '\0');
}

// A sound file (wave, AIFF, 8SVX, Creative Voice, Ogg) whose header asks for
// no channels or for a rate far from the device's, as a sound and as music
// in the client program: each is refused with its message, and a good file
// of the same kind still plays.
TEST(ClientSound, HeadersTheMixerCannotConvertAreRefused)
{
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("oggenc");
    virtualdisplay display("320x240x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const std::string sounds = client.homefile("packages/sounds");
    std::filesystem::create_directories(sounds);
    for(const char *kind : {"wav", "aiff"})
        ASSERT_TRUE(runsilently("sox -n -r 22050 -c 1 -b 16 " + shellquote(sounds + "/good." + kind) + " synth 0.3 sine 440"));
    ASSERT_TRUE(runsilently("oggenc -Q -o " + shellquote(sounds + "/good.ogg") + " " + shellquote(sounds + "/good.wav")));
    const std::string wave = readfilebytes(sounds + "/good.wav"), aiff = readfilebytes(sounds + "/good.aiff");
    const std::string ogg = readfilebytes(sounds + "/good.ogg");
    ASSERT_EQ(ogg.compare(27 + (unsigned char)ogg[26], 7, "\x01vorbis"), 0);
    // made again at its own rate, the file still plays
    writefilebytes(sounds + "/same.ogg", oggatrate(ogg, 22050));
    // an 8SVX sample (a sound only, no music) of 22050 Hz
    std::string svx = "FORM....8SVXVHDR" + std::string("\0\0\0\x14", 4) + std::string("\0\0\x1f\x40", 4) + std::string(8, '\0') +
                      std::string("\x56\x22\x01\0\0\x01\0\0", 8) + "BODY" + std::string("\0\0\x1f\x40", 4);
    for(int i = 0; i < 8000; i++)
        svx += char(i % 20 < 10 ? 60 : -60);
    for(int k = 0; k < 4; k++)
        svx[4 + k] = char((svx.size() - 8) >> (8 * (3 - k)));
    writefilebytes(sounds + "/good.8svx", svx);
    const size_t vhdr = svx.find("VHDR") + 8;
    // 1000000 / (256 - 210) Hz, and 22050 Hz in a block of its own rate
    writefilebytes(sounds + "/good.voc", vocfile(1, std::string("\xd2\0", 2)));
    writefilebytes(sounds + "/rated.voc", vocfile(9, std::string("\x22\x56\0\0\x08\x01\0\0\0\0\0\0", 12)));
    const size_t fmt = wave.find("fmt ") + 8, comm = aiff.find("COMM") + 8;
    ASSERT_NE(fmt, std::string::npos + 8);
    ASSERT_NE(comm, std::string::npos + 8);
    const struct
    {
        const char *name;
        std::string from;
        size_t at;
        std::string bytes;
    } cases[] = {
        {"nochannels.wav", wave, fmt + 2, std::string("\0\0", 2)},
        {"channels256.wav", wave, fmt + 2, std::string("\0\1", 2)},
        {"rate0.wav", wave, fmt + 4, std::string("\0\0\0\0", 4)},
        {"rate1.wav", wave, fmt + 4, std::string("\1\0\0\0", 4)},
        {"rate1e8.wav", wave, fmt + 4, std::string("\0\xe1\xf5\x05", 4)},
        {"nochannels.aiff", aiff, comm, std::string("\0\0", 2)},
        {"rate0.aiff", aiff, comm + 8, std::string(10, '\0')},
        {"rate1.8svx", svx, vhdr + 12, std::string("\0\1", 2)},
        {"monoextended.voc", vocfile(8, std::string("\x60\xea\0\0", 4)), 0, ""},
        {"rate1.voc", vocfile(9, std::string("\x01\0\0\0\x08\x01\0\0\0\0\0\0", 12)), 0, ""},
        {"nochannels.voc", vocfile(9, std::string("\x22\x56\0\0\x08\0\0\0\0\0\0\0", 12)), 0, ""},
        {"rate1.ogg", oggatrate(ogg, 1), 0, ""},
        {"rate1e8.ogg", oggatrate(ogg, 100000000), 0, ""},
    };
    std::string script = "dbgsound 1; maxsoundsatonce 0; ";
    for(const auto &c : cases)
    {
        std::string bytes = c.from;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        writefilebytes(sounds + "/" + c.name, bytes);
    }
    std::vector<std::string> names = {"good.wav", "good.aiff", "same.ogg", "good.8svx", "good.voc", "rated.voc"};
    for(const auto &c : cases)
        names.push_back(c.name);
    for(const std::string &name : names)
        script += "sound (registersound " + name + " 0); echo music " + name + " (music sounds/" + name + "); ";
    script += "echo DONE; quit";
    clientresult r = client.run({"-t0", "-w320", "-h240", "-x" + script});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("DONE")) << r.out;
    for(const char *good : {"good.wav", "good.aiff", "same.ogg"})
        EXPECT_TRUE(r.haslog(std::string("music ") + good + " 1")) << r.out;
    for(const char *good : {"good.wav", "good.aiff", "same.ogg", "good.8svx", "good.voc", "rated.voc"})
        EXPECT_TRUE(r.haslog(std::string("sound: ") + good)) << r.out;
    for(const auto &c : cases)
    {
        EXPECT_TRUE(r.haslog(std::string("failed to load sample: packages/sounds/") + c.name)) << r.out;
        EXPECT_TRUE(r.haslog(std::string("could not play music: packages/sounds/") + c.name)) << r.out;
        EXPECT_TRUE(r.haslog(std::string("music ") + c.name + " 0")) << r.out;
    }
}

// Mean absolute sample of the whole output, and of its last second, of the
// disk driver's stereo 16-bit output at 22050 Hz.
const char *tail = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def level(b):
    n = len(b) // 2
    v = struct.unpack('<%dh' % n, b[:2 * n])
    return max((abs(x) for x in v), default=0)
print(level(data), level(data[-22050 * 4:]))
)";

// The disk client, and the loudest samples of what it wrote.
struct diskaudio : diskaudioclient
{
    explicit diskaudio(clientrun &c) : diskaudioclient(c) { client.home.write("tail.py", tail); }
    // Waits until the device has written a second and a mixer buffer more
    // than it had at `from`.
    bool secondafter(uintmax_t from) const { return writtenafter(from, 1); }
    // The loudest sample of the whole output and of its last second.
    bool levels(int &whole, int &last) const
    {
        std::string output;
        return runcommand("/usr/bin/python3 " + shellquote(client.homefile("tail.py")) + " " + shellquote(device), output) &&
               sscanf(output.c_str(), "%d %d", &whole, &last) == 2;
    }
};

// The shipped music plays as the client starts, in its menus, and in a
// shipped map, whose configuration names its own track.
TEST(ClientSound, TheMenusAndTheShippedMapsPlayTheirMusic)
{
    REQUIRE_TOOL("sox");
    const char *maps[] = {"", "courtyard"};
    for(const char *map : maps)
    {
        SCOPED_TRACE(map[0] ? map : "the main menu");
        virtualdisplay display("320x240x24");
        ASSERT_TRUE(display.running()) << "no virtual display: " << display.failure;
        clientrun client;
        diskaudio audio(client);
        std::vector<std::string> args = {"-t0", "-w320", "-h240"};
        if(map[0])
            args.push_back(std::string("-l") + map);
        args.push_back(std::string("-x") + diskaudio::waitforstep);
        ASSERT_TRUE(client.start(args));
        ASSERT_TRUE(audio.secondafter(audio.written())) << client.logsofar();
        audio.step("quit");
        clientresult r = client.finish();
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("could not play music"), std::string::npos) << r.out;
        int whole = 0, last = 0;
        ASSERT_TRUE(audio.levels(whole, last));
        EXPECT_GT(last, 2000) << "no music in the last second";
        EXPECT_LT(whole, 32767) << "the music reaches full scale";
    }
}

// A sound entity placed in edit mode loops while the player is near; once
// the entity is deleted it falls silent, also when a new entity takes its
// slot in the same command.
TEST(ClientSound, ADeletedSoundEntityFallsSilent)
{
    REQUIRE_TOOL("sox");
    const char *cases[] = {"delent", "delent; newent light 10"};
    for(const char *deletion : cases)
    {
        virtualdisplay display("320x240x24");
        if(!display.running())
            FAIL() << "no virtual display: " << display.failure;
        clientrun client;
        diskaudio audio(client);
        std::filesystem::create_directories(client.homefile("packages/sounds"));
        ASSERT_TRUE(runsilently("sox -n -r 22050 -c 1 -b 16 " + shellquote(client.homefile("packages/sounds/hum.wav")) + " synth 0.5 sine 440"));
        // the entity lands ahead of the player, well inside its radius; it is
        // deleted once the device wrote a second of its loop, and the client
        // quits once the device wrote a second after the frames that follow
        // the deletion (the first of them stops the loop)
        // the menus' music would be heard beside the entity: it stops first
        const std::string script = std::string("music \"\"; dbgsound 1; sleep 300 [newmap; mapsound hum 0 -1; edittoggle]; ") +
                                   "sleep 1000 [newent sound 0 1000]; " + diskaudio::waitforstep;
        ASSERT_TRUE(client.start({"-t0", "-w320", "-h240", "-x" + script}));
        ASSERT_TRUE(client.waitforlog("sound: hum")) << client.logsofar();
        ASSERT_TRUE(audio.secondafter(audio.written())) << client.logsofar();
        audio.step(std::string(deletion) + "; sleep 100 [echo DELETED]");
        ASSERT_TRUE(client.waitforlog("DELETED")) << client.logsofar();
        ASSERT_TRUE(audio.secondafter(audio.written())) << client.logsofar();
        audio.step("quit");
        clientresult r = client.finish();
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << deletion << "\n" << r.out << r.err;
        EXPECT_TRUE(r.haslog("sound: hum")) << r.out;
        EXPECT_TRUE(r.haslog("DELETED")) << r.out;
        int whole = 0, last = 0;
        ASSERT_TRUE(audio.levels(whole, last));
        EXPECT_GT(whole, 1000) << deletion << ": the entity was never heard";
        EXPECT_EQ(last, 0) << deletion << ": it still plays";
    }
}

// A sound entity whose sample is missing is tried again in every frame the
// player is near it, but its failure is printed once, not in every frame.
TEST(ClientSound, AMissingEntitySampleIsReportedOnce)
{
    virtualdisplay display("320x240x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    client.frameclock = 20;
    const std::string script = "sleep 300 [newmap; mapsound nosuch 0 -1; edittoggle]; sleep 1000 [newent sound 0 1000]; "
                               "sleep 2000 [echo PLACED]; sleep 2500 [quit]";
    clientresult r = client.run({"-t0", "-w320", "-h240", "-x" + script});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("PLACED")) << r.out;
    EXPECT_EQ(r.logwith("failed to load sample: packages/sounds/nosuch").size(), 1u) << r.out;
}

// Music silenced by turning the sound volume to 0 is heard again once the
// sound volume is turned back up, as the options' sliders do.
TEST(ClientSound, MusicComesBackWithTheSoundVolume)
{
    REQUIRE_TOOL("sox");
    virtualdisplay display("320x240x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    diskaudio audio(client);
    std::filesystem::create_directories(client.homefile("packages"));
    ASSERT_TRUE(runsilently("sox -n -r 22050 -c 2 -b 16 " + shellquote(client.homefile("packages/song.wav")) + " synth 60 sine 440"));
    // the client quits once the device wrote a second after the volume came back
    const std::string script = std::string("music song.wav; sleep 500 [soundvol 0]; sleep 1000 [soundvol 255; echo BACK]; ") + diskaudio::waitforstep;
    ASSERT_TRUE(client.start({"-t0", "-w320", "-h240", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("BACK")) << client.logsofar();
    ASSERT_TRUE(audio.secondafter(audio.written())) << client.logsofar();
    audio.step("quit");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("BACK")) << r.out;
    int whole = 0, last = 0;
    ASSERT_TRUE(audio.levels(whole, last));
    EXPECT_GT(whole, 1000) << "the music was never heard";
    EXPECT_GT(last, 1000) << "the music stays silent";
}

} // namespace
