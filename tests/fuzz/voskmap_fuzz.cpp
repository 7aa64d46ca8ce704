// Fuzz target: legacy maps through importvosk; a refused file leaves the world and its entities as they were, an imported one shows true percents while it converts and saves to a map that loads and saves the same.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/support/maproundtrip.h"
#include "tests/support/progresscapture.h"
#include "tests/support/scriptrun.h"

// Gzips each input into the one legacy map name the command reads and imports it over a fresh map
// holding a single light. The console text decides which checks follow: with the success line the
// progress captions, the map size and a save and reload are checked, without it the old size and
// the light. World and console are globals that outlive a run, so both are reset before the
// import.
static bool imported()
{
    for(const consoleline &l : consolelines)
        if(std::string(l.text).rfind("read vosk map packages/vosk/fuzz.vgz (", 0) == 0)
            return true;
    return false;
}

static std::string progressproblem()
{
    for(const progresscall &p : progresscalls())
    {
        int percent = 0;
        if(sscanf(p.caption.c_str(), "creating cubes... %d%%", &percent) == 1 && percent < 0)
            return "the conversion shows " + p.caption;
    }
    return "";
}

static void setup()
{
    fuzzhome();
    std::filesystem::create_directories(fuzzhome() + "/packages/vosk");
    std::filesystem::create_directories(fuzzhome() + "/packages/base");
    setupgameclient();
    savebak = 0;
    runscripttext("importvoskremip 1024");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The comma expression runs setup once per process, at the first input.
    static const bool ready = (setup(), true);
    (void)ready;
    writefuzzgzip(data, size, "packages/vosk/fuzz.vgz");
    resetmap(10);
    liveentity *keep = allocentity();
    keep->type = ENT_LIGHT;
    dynarrayadd(gameentities(), keep);
    clearconsole();
    captureprogress();
    runscripttext("importvosk fuzz");
    releaseprogress();
    if(!imported())
    {
        // resetmap(10) makes a side of 2 to the power 10, 1024, while an import gives 4096, so a
        // world already replaced before the refusal shows here.
        FUZZCHECK(mapsize == 1024);
        FUZZCHECK(gameentities().count == 1 && gameentities()[0] == keep);
        return 0;
    }
    FUZZCHECKTEXT(progressproblem());
    FUZZCHECK(mapsize == 4096);
    FUZZCHECK(savemapfile("fuzzvosk", false));
    FUZZCHECKTEXT(checkmaproundtrip(fuzzhome(), "fuzzvosk"));
    return 0;
}
