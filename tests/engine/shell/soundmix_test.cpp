// The shipped sounds' mix in the real client on SDL's disk audio driver, read back with sox: the loudest effects at once beside the player stay inside full scale, and the fist's idle loop stays well below the shots.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/clientrun.h"
#include "tests/support/diskaudio.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

namespace
{

const int framebytes = diskaudioclient::framebytes;

// Peak, trough and RMS, in full scale units, as `sox stat` reports them.
struct soxlevels
{
    double maximum = 0, minimum = 0, rms = 0;
    bool read = false;
    // a 16-bit sample of magnitude 32767 or more is at full scale
    bool clips() const { return maximum >= 32766.5 / 32768 || minimum <= -32766.5 / 32768; }
    double peak() const { return std::max(maximum, -minimum); }
    double rmsdb() const { return 20 * std::log10(std::max(rms, 1e-9)); }
};

soxlevels parsestat(const std::string &output)
{
    soxlevels l;
    int found = 0;
    std::istringstream lines(output);
    for(std::string line; std::getline(lines, line);)
    {
        const size_t colon = line.find(':');
        if(colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        const double value = atof(line.c_str() + colon + 1);
        if(key == "Maximum amplitude")
            l.maximum = value, found++;
        else if(key == "Minimum amplitude")
            l.minimum = value, found++;
        else if(key.rfind("RMS", 0) == 0 && key.find("amplitude") != std::string::npos)
            l.rms = value, found++;
    }
    l.read = found == 3;
    return l;
}

// sox on a shipped sample.
soxlevels filelevels(const std::string &path)
{
    std::string output;
    if(!runcommand("sox " + shellquote(path) + " -n stat 2>&1", output))
        return {};
    return parsestat(output);
}

// The game's sounds as data/sounds.cfg registers them: name and volume by
// sound number.
struct gamesound
{
    int number;
    std::string name;
    int volume;
};
std::vector<gamesound> shippedsounds()
{
    std::vector<gamesound> sounds;
    std::istringstream lines(readfilebytes(std::string(PROJECT_SOURCE_DIR) + "/data/sounds.cfg"));
    for(std::string line; std::getline(lines, line);)
    {
        char name[64];
        int volume = 0, number = 0;
        if(sscanf(line.c_str(), "registersound %63s %d // %d", name, &volume, &number) == 3)
            sounds.push_back({number, name, volume});
    }
    return sounds;
}

const gamesound *soundnumbered(const std::vector<gamesound> &sounds, int number)
{
    for(const gamesound &s : sounds)
        if(s.number == number)
            return &s;
    return nullptr;
}

// The disk client (tests/support/diskaudio.h), its script started with the
// steps' loop.
struct diskclient : diskaudioclient
{
    explicit diskclient(clientrun &c) : diskaudioclient(c) {}
    // the menus' music would be heard beside the effects: it stops first
    static std::string script() { return std::string("music \"\"; dbgsound 1; ") + waitforstep; }
    // sox on the device's output from byte `from` to byte `to` (0: the end).
    soxlevels levels(uintmax_t from = 0, uintmax_t to = 0) const
    {
        std::string range = " trim " + std::to_string(from / framebytes) + "s";
        if(to > from)
            range += " " + std::to_string((to - from) / framebytes) + "s";
        std::string output;
        if(!runcommand("sox -t raw -r 22050 -e signed-integer -b 16 -c 2 -L " + shellquote(device) + " -n" + range + " stat 2>&1",
                       output))
            return {};
        return parsestat(output);
    }
};

// The commands that start the given shipped sounds at once beside the
// player, at their shipped volumes, while it holds the fist (whose idle loop
// plays). Each is a looping sound entity, placed where the player stands in
// edit mode; the player then steps aside, so they are heard from one side,
// and all start together in one frame when the sound comes back on.
std::string besidetheplayer(const std::vector<gamesound> &loud)
{
    std::string place;
    for(size_t i = 0; i < loud.size(); i++)
        place += "mapsound " + loud[i].name + " " + std::to_string(loud[i].volume) + " -1; ";
    for(size_t i = 0; i < loud.size(); i++)
        place += "newent sound " + std::to_string(i) + " 5000; ";
    return "newmap; weapon 0; sleep 500 [soundvol 0; edittoggle; " + place +
           "right 1; sleep 500 [right 0; edittoggle; sleep 200 [soundvol 255; echo LOUD]]]";
}

// The four loudest effects of a fight at once beside the player, beside the
// fist's idle loop, stay inside full scale: both four copies of the loudest
// (four shots in one mixer buffer start sample-aligned) and the four loudest
// different ones. Loudness is sox's peak of each shipped sample at its
// shipped volume.
TEST(ShippedSoundMix, TheLoudestEffectsAtOnceStayInsideFullScale)
{
    REQUIRE_TOOL("sox");
    std::vector<gamesound> sounds = shippedsounds();
    ASSERT_GE(sounds.size(), 70u);
    std::vector<std::pair<double, gamesound>> ranked;
    for(const gamesound &s : sounds)
    {
        const soxlevels l = filelevels(std::string(PROJECT_SOURCE_DIR) + "/packages/sounds/" + s.name + ".wav");
        ASSERT_TRUE(l.read) << s.name;
        // the idle loop is the steady sound beside them, not one of them
        if(s.number != 67)
            ranked.push_back({l.peak() * (s.volume ? s.volume : 100), s});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    struct
    {
        const char *what;
        std::vector<gamesound> loud;
    } cases[] = {
        {"the loudest four times", {ranked[0].second, ranked[0].second, ranked[0].second, ranked[0].second}},
        {"the four loudest", {ranked[0].second, ranked[1].second, ranked[2].second, ranked[3].second}},
    };
    for(const auto &c : cases)
    {
        std::string names;
        for(const gamesound &s : c.loud)
            names += " " + s.name;
        SCOPED_TRACE(std::string(c.what) + ":" + names);
        virtualdisplay display("320x240x24");
        if(!display.running())
            FAIL() << "no virtual display: " << display.failure;
        clientrun client;
        diskclient audio(client);
        ASSERT_TRUE(client.start({"-t0", "-w320", "-h240", "-x" + diskclient::script()}));
        audio.step(besidetheplayer(c.loud));
        ASSERT_TRUE(client.waitforlog("LOUD")) << client.logsofar();
        const uintmax_t loud = audio.written();
        ASSERT_TRUE(audio.writtenafter(loud, 2)) << client.logsofar();
        audio.step("quit");
        clientresult r = client.finish();
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for(const gamesound &s : c.loud)
            EXPECT_TRUE(r.haslog("sound: " + s.name)) << r.out;
        EXPECT_TRUE(r.haslog("sound: chainsawidle")) << r.out;
        const soxlevels all = audio.levels(), after = audio.levels(loud > 1024 * framebytes ? loud - 1024 * framebytes : 0);
        ASSERT_TRUE(all.read && after.read);
        // they were heard, at full volume
        EXPECT_GT(after.peak(), 0.15);
        EXPECT_FALSE(all.clips()) << "peak " << all.maximum << ", trough " << all.minimum;
    }
}

// The fist's idle loop, heard whenever the fist is held, is a quiet hum well
// below every weapon's shot: its level at most -35 dBFS, its peak at most
// half (-6 dB) of each shot's.
TEST(ShippedSoundMix, TheIdleLoopStaysBelowTheShots)
{
    REQUIRE_TOOL("sox");
    const std::vector<gamesound> sounds = shippedsounds();
    // the player's guns' shots (the fist's is its attack loop beside the
    // chainsaw model, the default, and its blow without it)
    const int shots[] = {2, 3, 4, 5, 6, 25, 51, 66};
    virtualdisplay display("320x240x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    diskclient audio(client);
    ASSERT_TRUE(client.start({"-t0", "-w320", "-h240", "-x" + diskclient::script()}));
    audio.step("newmap; weapon 0");
    ASSERT_TRUE(client.waitforlog("sound: chainsawidle")) << client.logsofar();
    std::vector<std::pair<const gamesound *, std::pair<uintmax_t, uintmax_t>>> shotranges;
    for(int n : shots)
    {
        const gamesound *s = soundnumbered(sounds, n);
        ASSERT_NE(s, nullptr) << n;
        const uintmax_t from = audio.written();
        audio.step("sound " + std::to_string(n));
        ASSERT_TRUE(client.waitforlog("sound: " + s->name)) << client.logsofar();
        ASSERT_TRUE(audio.writtenafter(audio.written(), 1)) << client.logsofar();
        shotranges.push_back({s, {from, audio.written()}});
    }
    // the loop alone, once the last shot has faded
    ASSERT_TRUE(audio.writtenafter(audio.written(), 0.5)) << client.logsofar();
    const uintmax_t idlefrom = audio.written();
    ASSERT_TRUE(audio.writtenafter(idlefrom, 1)) << client.logsofar();
    const uintmax_t idleto = audio.written();
    audio.step("quit");
    clientresult r = client.finish();
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const soxlevels idle = audio.levels(idlefrom, idleto);
    ASSERT_TRUE(idle.read);
    EXPECT_GT(idle.rms, 0) << "the idle loop was not heard";
    EXPECT_LE(idle.rmsdb(), -35) << "the idle loop's RMS " << idle.rms;
    for(const auto &[s, range] : shotranges)
    {
        const soxlevels shot = audio.levels(range.first, range.second);
        ASSERT_TRUE(shot.read) << s->name;
        EXPECT_GE(shot.peak(), 2 * idle.peak()) << s->name << ": " << shot.peak() << " beside the idle loop's " << idle.peak();
    }
}

} // namespace
