// The game client's current game mode, the mode tests and commands scripts use, and the ignore list.
#include "game/gamemode.h"

#include "base/dynarray.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"

// Keeps the current and next mode numbers and the list of ignored client numbers, and gives
// scripts commands to read or set them. The mode tests go through modeflags, so a mode number is
// first turned into flag bits and then compared with the bits a test asks for. A new mode is only
// noted in nextmode here; gamemode is left alone. Time left is worked out on demand from
// mapendtime and gamemillis.
static void mode(int32_t *m);
static void getmode();
static void getmastermode();
static void mastermodename(int32_t *m);
static void timeremaining(int32_t *astext);

SCRIPTCOMMAND(mode, "i");
SCRIPTCOMMAND(getmode, "");
SCRIPTCOMMAND(getmastermode, "");
SCRIPTCOMMAND(mastermodename, "i");
SCRIPTCOMMAND(timeremaining, "i");

// ---- the client's game (reset at disconnect) ------------------------------------------

int32_t gamemode = 0;
int32_t nextmode = 0;
// client numbers; emptied on disconnect
static dynarray<int32_t> ignores;

// ---- mode tests --------------------------------------------------------------------------

static bool anyflag(int32_t m, int32_t bits)
{
    return (modeflags(m) & bits) != 0;
}

// Used where a mode is a variant of another: M_CTF | M_PROTECT must both be set for m_protect,
// while anyflag would also accept plain ctf.
static bool allflags(int32_t m, int32_t bits)
{
    return (modeflags(m) & bits) == bits;
}

// One script command per test: the mode's flags against the bits named
// after the command, any or all of them.
#define MODETEST(name, test)                                   \
    static void name(int32_t *m)                               \
    {                                                          \
        returnint(test(*m, bitsof_##name) ? 1 : 0);            \
    }                                                          \
    SCRIPTCOMMAND(name, "i")

// MODETEST pastes the command's name after bitsof_, so a new test needs an enumerator here with
// exactly that ending or it won't compile. With anyflag a combined entry means "either": m_noammo
// is also true for a mode that has only M_NOITEMS.
enum
{
    bitsof_m_noitems = M_NOITEMS,
    bitsof_m_noammo = M_NOITEMS | M_NOAMMO,
    bitsof_m_insta = M_INSTA,
    bitsof_m_tactics = M_TACTICS,
    bitsof_m_efficiency = M_EFFICIENCY,
    bitsof_m_capture = M_CAPTURE,
    bitsof_m_regencapture = M_CAPTURE | M_REGEN,
    bitsof_m_ctf = M_CTF,
    bitsof_m_protect = M_CTF | M_PROTECT,
    bitsof_m_hold = M_CTF | M_HOLD,
    bitsof_m_collect = M_COLLECT,
    bitsof_m_teammode = M_TEAM,
    bitsof_m_demo = M_DEMO,
    bitsof_m_edit = M_EDIT,
    bitsof_m_lobby = M_LOBBY,
    bitsof_m_sp = M_DMSP | M_CLASSICSP,
    bitsof_m_dmsp = M_DMSP,
    bitsof_m_classicsp = M_CLASSICSP
};

MODETEST(m_noitems, anyflag);
MODETEST(m_noammo, anyflag);
MODETEST(m_insta, anyflag);
MODETEST(m_tactics, anyflag);
MODETEST(m_efficiency, anyflag);
MODETEST(m_capture, anyflag);
MODETEST(m_regencapture, allflags);
MODETEST(m_ctf, anyflag);
MODETEST(m_protect, allflags);
MODETEST(m_hold, allflags);
MODETEST(m_collect, anyflag);
MODETEST(m_teammode, anyflag);
MODETEST(m_demo, anyflag);
MODETEST(m_edit, anyflag);
MODETEST(m_lobby, anyflag);
MODETEST(m_sp, anyflag);
MODETEST(m_dmsp, anyflag);
MODETEST(m_classicsp, anyflag);

bool modeallowsedit(int32_t m)
{
    return anyflag(m, M_EDIT);
}

// ---- the next mode, pause and the time left ------------------------------------------------

bool setnextmode(int32_t m)
{
    // Outside multiplayer any number is stored, even an invalid one, so readers of the mode must
    // check modevalid before indexing modetable.
    if(inmultiplayer(false) && (!modevalid(m) || anyflag(m, M_LOCAL)))
    {
        consoleprinttype(CON_ERROR, "mode %s (%d) not supported in multiplayer", gamemodetext(m, "unknown"), m);
        return false;
    }
    nextmode = m;
    return true;
}

bool mouselookok()
{
    return !(paused && clientnet.remote && !modeallowsedit(gamemode));
}

int32_t secondsremaining()
{
    // Subtracted in 64 bits so that distant times can't overflow. A mapendtime of -1 gives a
    // negative difference and so 0. Part seconds are dropped: 60999 ms left counts as 60.
    int64_t left = int64_t(mapendtime) - int64_t(gamemillis);
    return left > 0 ? int32_t(left / 1000) : 0;
}

static void mode(int32_t *m)
{
    returnint(setnextmode(*m) ? 1 : 0);
}

static void getmode()
{
    returnint(gamemode);
}

static void getmastermode()
{
    returnint(clientnet.mastermode);
}

static void mastermodename(int32_t *m)
{
    returntextcopy(mastermodetext(*m, ""));
}

static void timeremaining(int32_t *astext)
{
    int32_t secs = secondsremaining();
    // Zero returns the bare number of seconds; anything else returns text, with 125 seconds
    // becoming "2:05".
    if(!*astext)
    {
        returnint(secs);
        return;
    }
    fixedtext text = "";
    formattext(text, "%d:%02d", secs / 60, secs % 60);
    returntextcopy(text);
}

// ---- the ignore list -----------------------------------------------------------------------

bool isignored(int32_t cn)
{
    for(int32_t listed : ignores)
        if(listed == cn)
            return true;
    return false;
}

void addignore(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    if(!who || who == player)
        return;
    consoleprint("ignoring %s", who->name);
    // Keeps each number in the list at most once, however often the command is repeated.
    if(!isignored(cn))
        dynarrayadd(ignores, cn);
}

void removeignore(int32_t cn)
{
    if(!isignored(cn))
        return;
    // The player may already be unknown, in which case the entry is still dropped, just without a
    // message.
    const gameplayer *who = playerbynum(cn);
    if(who)
        consoleprint("stopped ignoring %s", who->name);
    // Runs from the end so that a removal doesn't disturb the indices still to be visited.
    for(int i = ignores.count - 1; i >= 0; i--)
        if(ignores[i] == cn)
            dynarrayremove(ignores, i);
}

void clearignores()
{
    ignores.count = 0;
}
