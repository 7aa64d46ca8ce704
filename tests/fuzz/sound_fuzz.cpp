// Fuzz target: sound files as samples and music, from a file and from a zip archive, through the header checks and SDL_mixer's decoders; a sample loads the same by every name and route that reaches its file, one refused leaves nothing loaded, and music that opens plays until the mixer has mixed a few buffers of it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <SDL.h>
#include <SDL_mixer.h>
#include <zlib.h>

#include "base/zip.h"
#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/exec.h"
#include "engine/script/value.h"
#include "engine/shell/sound.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

// The input's first byte picks the file's suffix (bits 0-1: ".wav", ".ogg",
// none, ".voc") and whether it plays as music (bit 2) from the archive
// (bit 3); the rest is the file, "packages/sounds/fuzz/s<suffix>", and the
// same bytes as "packages/sounds/fuzz/z<suffix>" in "fuzz.zip". The device
// is SDL's disk driver writing to /dev/null: its thread mixes as fast as it
// is fed, so a run waits for mixed buffers, never for time.
static const char *const SUFFIXES[] = {".wav", ".ogg", "", ".voc"};

// A zip archive of one stored entry.
static std::string storedzip(const std::string &name, const std::string &bytes)
{
    const uint32_t crc = uint32_t(crc32(0, (const Bytef *)bytes.data(), uInt(bytes.size())));
    bytewriter local, central, end;
    local.i32(0x04034b50).u16(20).u16(0).u16(0).u16(0).u16(0).i32(int32_t(crc)).i32(int32_t(bytes.size())).i32(int32_t(bytes.size()));
    local.u16(int(name.size())).u16(0).text(name).text(bytes);
    central.i32(0x02014b50).u16(20).u16(20).u16(0).u16(0).u16(0).u16(0).i32(int32_t(crc)).i32(int32_t(bytes.size()));
    central.i32(int32_t(bytes.size())).u16(int(name.size())).u16(0).u16(0).u16(0).u16(0).i32(0).i32(0).text(name);
    end.i32(0x06054b50).u16(0).u16(0).u16(1).u16(1).i32(int32_t(central.data.size())).i32(int32_t(local.data.size())).u16(0);
    return local.data + central.data + end.data;
}

static std::atomic<int64_t> mixedbuffers{0};

static void countmixed(void *, Uint8 *, int)
{
    mixedbuffers++;
}

static void opendevice()
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    opensounddevice();
    FUZZCHECK(!audiounavailable);
    Mix_SetPostMix(countmixed, nullptr);
}

// The bytes of the sample a registered name loads, 0 when it does not.
static int samplebytes(const std::string &name)
{
    const int n = atoi(runscripttext(("registersound " + name + " 0").c_str()).text.c_str());
    cachegamesound(n);
    return soundsamplebytes(name.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    if(size < 1)
        return 0;
    static bool started = false;
    if(!started)
    {
        SDL_Init(0);
        // the frame clock stands still here: every start falls in one millisecond
        runscripttext("maxsoundsatonce 0");
        started = true;
    }
    opendevice();
    const std::string suffix = SUFFIXES[data[0] & 3];
    const bool music = data[0] & 4, fromzip = data[0] & 8;
    const std::string bytes((const char *)data + 1, size - 1);
    // no file of an earlier input may answer a name tried with suffixes
    std::error_code ignored;
    std::filesystem::remove_all(fuzzhome() + "/packages/sounds/fuzz", ignored);
    writefuzzfile(data + 1, size - 1, "packages/sounds/fuzz/s" + suffix);
    writefilebytes(fuzzhome() + "/fuzz.zip", storedzip("packages/sounds/fuzz/z" + suffix, bytes));
    FUZZCHECK(addzip("fuzz.zip", nullptr, nullptr));

    // by its whole name, by the name a suffix is tried after, from the archive
    const int plain = samplebytes("fuzz/s" + suffix);
    FUZZCHECK(samplebytes("fuzz/z" + suffix) == plain);
    if(!suffix.empty() && suffix != ".voc")
        FUZZCHECK(samplebytes("fuzz/s") == plain);
    if(plain > 0)
        FUZZCHECK(emitsound(0, nullptr, nullptr, 0, 0, 0, -1, 0, -1) >= 0);

    if(music)
    {
        const std::string name = std::string("sounds/fuzz/") + (fromzip ? "z" : "s") + suffix;
        const bool playing = runscripttext(("music " + name).c_str()).text == "1";
        FUZZCHECK(playing == (Mix_PlayingMusic() != 0));
        if(playing)
        {
            const int64_t from = mixedbuffers;
            while(mixedbuffers < from + 4 && Mix_PlayingMusic())
                SDL_Delay(1);
        }
        runscripttext("music \"\"");
        FUZZCHECK(!Mix_PlayingMusic());
    }

    closesounddevice();
    FUZZCHECK(soundtablecount(0) == 0 && soundsamplebytes(("fuzz/s" + suffix).c_str()) == 0);
    FUZZCHECK(removezip("fuzz.zip"));
    return 0;
}
