// The game sound table on SDL's disk audio driver, one sox-made tone per sound number, so a test can tell which game sounds played.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/script/console.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

extern int32_t maxsoundsatonce;

// Opens the audio device on the disk driver (writing into dir) and
// registers game sounds 0..last, each its own slot so a channel's slot is
// its sound number. False when the device cannot start or sox is missing.
inline bool opengamesounds(const std::filesystem::path &dir, int last)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "mix.raw").string().c_str(), 1);
    std::filesystem::create_directories(dir / "packages/sounds");
    const std::string tone = (dir / "packages/sounds/t0.wav").string();
    if(!runsilently("sox -n -r 22050 -c 1 -b 16 " + shellquote(tone) + " synth 3 sine 440"))
        return false;
    for(int i = 1; i <= last; i++)
        std::filesystem::copy_file(tone, dir / ("packages/sounds/t" + std::to_string(i) + ".wav"),
                                   std::filesystem::copy_options::overwrite_existing);
    mainmenu = 0;
    // every start of a test happens within one real millisecond
    maxsoundsatonce = 0;
    opensounddevice();
    if(audiounavailable)
        return false;
    for(int i = 0; i <= last; i++)
        if(atoi(runscripttext(("registersound t" + std::to_string(i) + " 0").c_str()).text.c_str()) != i)
            return false;
    return true;
}

// Opens the audio device on SDL's dummy driver and registers sounds s0..s69,
// whose files do not exist: a test of which sounds get cached reads the
// tries back with `failedsamples`. False when the device cannot start.
inline bool openmissingsounds()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    mainmenu = 0;
    opensounddevice();
    if(audiounavailable)
        return false;
    for(int i = 0; i < 70; i++)
        runscripttext(("registersound s" + std::to_string(i) + " 0").c_str());
    return true;
}

// The sound numbers whose samples failed to load since the console was
// last cleared, in the order they were tried.
inline std::vector<int> failedsamples()
{
    std::vector<int> tried;
    const std::string prefix = "failed to load sample: packages/sounds/s";
    for(int i = consolelines.count - 1; i >= 0; i--)
    {
        const std::string line = consolelines[i].text;
        if(!line.compare(0, prefix.size(), prefix))
            tried.push_back(atoi(line.c_str() + prefix.size()));
    }
    return tried;
}

inline void closegamesounds()
{
    closesounddevice();
    SDL_Quit();
}

// How many channels play game sound n now.
inline int soundsplaying(int n)
{
    int count = 0;
    for(const soundchannel &c : soundchannels)
        count += c.inuse && c.slot == n;
    return count;
}

// Stops every channel, so the next check starts from silence.
inline void silencesounds()
{
    haltallchannels();
}
