// Fuzz target: brush files through pastebrush in edit mode; a refused file leaves the world as it was, and what a paste left saves to a brush that pastes into a fresh world to the same saved bytes.
#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/script/console.h"
#include "engine/texture/vslots.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/support/editworld.h"
#include "tests/support/mapworld.h"
#include "tests/support/scriptrun.h"

// Cells of the largest brush whose paste is saved and pasted again.
static const int64_t MAXROUNDTRIPCELLS = 1 << 14;

// Where every paste goes, as the player put the selection.
static selection pasteplace()
{
    return editbox(256, 256, 512, 1, 1, 1, 16, 0);
}

static bool anyerror()
{
    for(const consoleline &l : consolelines)
        if(l.type == CON_ERROR)
            return true;
    return false;
}

// A fresh world in edit mode with the brush table forgetting the names.
static void freshworld()
{
    starteditworld();
    runscripttext("delbrush fuzz");
    runscripttext("delbrush fuzz1");
    runscripttext("delbrush fuzz2");
    clearconsole();
    editsel = pasteplace();
}

static void setup()
{
    fuzzhome();
    starteditworld();
    for(int i = 0; i < 64; i++)
        appendvslot();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setup(), true);
    (void)ready;
    writefuzzgzip(data, size, "packages/brush/fuzz.obr");
    freshworld();
    const std::vector<cellsnap> before = snapshotworld();
    runscripttext("pastebrush fuzz");
    if(anyerror())
    {
        FUZZCHECK(comparesnapshots(before, snapshotworld(), true).empty());
        return 0;
    }
    // the paste left the selection the size of the brush: save what it
    // covers (a copy costs each cell a walk down from the world's top, so
    // the agreement is for the brushes a player makes by hand)
    const selection pasted = editsel;
    if(int64_t(pasted.size[0]) * pasted.size[1] * pasted.size[2] > MAXROUNDTRIPCELLS)
        return 0;
    runscripttext("savebrush fuzz1");
    if(anyerror())
        return 0;
    freshworld();
    editsel = pasted;
    runscripttext("pastebrush fuzz1");
    FUZZCHECK(!anyerror());
    runscripttext("savebrush fuzz2");
    FUZZCHECK(!anyerror());
    const std::string dir = fuzzhome() + "/packages/brush/";
    FUZZCHECK(readgzipbytes(dir + "fuzz1.obr") == readgzipbytes(dir + "fuzz2.obr"));
    return 0;
}
