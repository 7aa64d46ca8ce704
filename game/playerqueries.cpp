// The game client's player queries, the lookup of a player argument, the ignore commands and the editors' goto commands.
#include "game/playerqueries.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "engine/edit/edit.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"
#include "engine/world/entqueries.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playermodels.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"

// Answers script questions about players and lets editors and spectators jump to a place. A
// command hands its argument to a query that takes a client number, or first to lookupplayer,
// which turns a number or a name into one. The queries look the player up afresh on each call and
// give a neutral answer when there is none, so scripts need not check first. The goto commands
// test the local player's life state before they hand a point to placebehind, which itself makes
// no such test.
static void getname();
static void getteam();
static void getclientnum(const char *text);
static void getclientname(int32_t *cn);
static void getclientteam(int32_t *cn);
static void getclientmodel(int32_t *cn);
static void getclienticon(int32_t *cn);
static void ismaster(int32_t *cn);
static void isauth(int32_t *cn);
static void isadmin(int32_t *cn);
static void isspectator(int32_t *cn);
static void isai(int32_t *cn, int32_t *unused);
static void listclients(int32_t *local, int32_t *bots);
static void ignore(const char *text);
static void unignore(const char *text);
static void isignoredcmd(const char *text);
static void insidebases();
static void gotoplayer(const char *text);
static void gotosel();

// The text after the handler has one letter for each of its parameters: s for a text, i and b for
// a pointer to an int32_t. Change it together with the handler's signature.
SCRIPTCOMMAND(getname, "");
SCRIPTCOMMAND(getteam, "");
SCRIPTCOMMAND(getclientnum, "s");
SCRIPTCOMMAND(getclientname, "i");
SCRIPTCOMMAND(getclientteam, "i");
SCRIPTCOMMAND(getclientmodel, "i");
SCRIPTCOMMAND(getclienticon, "i");
SCRIPTCOMMAND(ismaster, "i");
SCRIPTCOMMAND(isauth, "i");
SCRIPTCOMMAND(isadmin, "i");
SCRIPTCOMMAND(isspectator, "i");
SCRIPTCOMMAND(isai, "ii");
SCRIPTCOMMAND(listclients, "bb");
SCRIPTCOMMAND(ignore, "s");
SCRIPTCOMMAND(unignore, "s");
// The handler has another name than the command because isignored is already the function it
// calls.
SCRIPTCOMMANDN(isignored, isignoredcmd, "s");
SCRIPTCOMMAND(insidebases, "");
// goto is a C++ keyword, so the handler cannot carry the command's name.
SCRIPTCOMMANDN(goto, gotoplayer, "s");
SCRIPTCOMMAND(gotosel, "");

enum
{
    GOTOBACK = 32 // units between the target and where the player lands
};

// ---- the lookup ----------------------------------------------------------------------------

// Whether the whole text is a decimal number, and its value.
static bool readnumber(const char *text, long long &value)
{
    // strtoll skips leading white space, so without this test " 3" would count as a number instead
    // of a name.
    if(!text[0] || isspace((unsigned char)text[0]))
        return false;
    char *end = nullptr;
    // a huge number saturates, which no client number reaches
    value = strtoll(text, &end, 10);
    // All characters must be used up: "12ab" stops at the a and is looked up as a name, while "-1"
    // is a number.
    return end != text && !*end;
}

int32_t lookupplayer(const char *text)
{
    long long number = 0;
    if(readnumber(text, number))
    {
        // The range is tested on the long long, before narrowing, so 4294967296 cannot turn into
        // client 0. Text that reads as a number never goes on to the name search, so a player
        // called "999" is not found by that name.
        if(number == player->clientnum || (number >= 0 && number < clientslots.count))
            return int32_t(number);
        return -1;
    }
    // The exact pass runs over everyone first, so "Rex" finds Rex even when a "rex" stands earlier
    // in the list.
    for(int i = 0; i < playercount(); i++)
    {
        const gameplayer *who = playerat(i);
        if(!strcmp(who->name, text))
            return who->clientnum;
    }
    for(int i = 0; i < playercount(); i++)
    {
        const gameplayer *who = playerat(i);
        if(!strcasecmp(who->name, text))
            return who->clientnum;
    }
    return -1;
}

gameplayer *lookupplayerobject(const char *text)
{
    int32_t cn = lookupplayer(text);
    return cn < 0 && cn != player->clientnum ? nullptr : playerbynum(cn);
}

// ---- queries by client number --------------------------------------------------------------

const char *clientname(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    // This is the player's own text and not a copy, so it must not be kept once the player may be
    // removed.
    return who ? who->name : "";
}

const char *clientteam(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    return who ? who->team : "";
}

int32_t clientmodel(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    // The number is given as the player holds it, without the table check and the fallback that
    // clienticon gets through playermodelfor.
    return who ? who->playermodel : -1;
}

const char *clienticon(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    if(!who || playerstate(who) == lifespectator)
        return "spectator";
    const playermodelspec *row = playermodelfor(who);
    if(!row)
        return "spectator";
    // Blue and red are relative to the viewer: blue is the local player's team whatever its name,
    // and red is any other.
    if(modeflags(gamemode) & M_TEAM)
        return !strcmp(who->team, player->team) ? row->blueicon : row->redicon;
    return row->icon;
}

bool clientismaster(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    // The three privilege tests nest: a privilege of 2 passes this one and clientisauth but not
    // clientisadmin, and 3 passes all of them.
    return who && who->privilege > 0;
}

bool clientisauth(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    return who && who->privilege > 1;
}

bool clientisadmin(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    return who && who->privilege > 2;
}

bool clientisspectator(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    return who && playerstate(who) == lifespectator;
}

bool clientisai(int32_t cn)
{
    const gameplayer *who = playerbynum(cn);
    // Only kind 1 counts here, while listclients treats every non-zero kind as a bot.
    return who && who->botkind == 1;
}

// ---- the commands -------------------------------------------------------------------------

static void getname()
{
    returntextcopy(player->name);
}

static void getteam()
{
    returntextcopy(player->team);
}

static void getclientnum(const char *text)
{
    returnint(text[0] ? lookupplayer(text) : player->clientnum);
}

static void getclientname(int32_t *cn)
{
    returntextcopy(clientname(*cn));
}

static void getclientteam(int32_t *cn)
{
    returntextcopy(clientteam(*cn));
}

static void getclientmodel(int32_t *cn)
{
    returnint(clientmodel(*cn));
}

static void getclienticon(int32_t *cn)
{
    returntextcopy(clienticon(*cn));
}

static void ismaster(int32_t *cn)
{
    returnint(clientismaster(*cn) ? 1 : 0);
}

static void isauth(int32_t *cn)
{
    returnint(clientisauth(*cn) ? 1 : 0);
}

static void isadmin(int32_t *cn)
{
    returnint(clientisadmin(*cn) ? 1 : 0);
}

static void isspectator(int32_t *cn)
{
    returnint(clientisspectator(*cn) ? 1 : 0);
}

static void isai(int32_t *cn, int32_t *)
{
    returnint(clientisai(*cn) ? 1 : 0);
}

static void appendnumber(dynarray<char> &text, int32_t cn)
{
    fixedtext number = "";
    // The space goes before each number but the first, so clients 0 and 3 give "0 3". Only n
    // characters are added, without a terminator, so that the next number can follow directly.
    int n = formattext(number, text.count ? " %d" : "%d", cn);
    dynarrayput(text, number, n);
}

static void listclients(int32_t *local, int32_t *bots)
{
    dynarray<char> text;
    // The local number is listed first, and only while connected.
    if(*local > 0 && clientnet.connected)
        appendnumber(text, player->clientnum);
    for(int cn = 0; cn < clientslots.count; cn++)
    {
        const gameplayer *who = clientslots[cn];
        // only the bot's owner holds its record: the kind marks bots on every client
        if(who && (*bots || !who->botkind))
            appendnumber(text, cn);
    }
    // Closes the text once all numbers are in; an empty list thereby becomes a valid empty text.
    dynarrayadd(text, '\0');
    // The script gets a copy because the buffer is freed on the next line.
    returntextcopy(text.buf);
    dynarrayfree(text);
}

static void ignore(const char *text)
{
    const gameplayer *who = lookupplayerobject(text);
    if(who)
        addignore(who->clientnum);
}

static void unignore(const char *text)
{
    // A number is enough here, so this works for an empty slot too, whereas ignore needs a player
    // object.
    int32_t cn = lookupplayer(text);
    if(cn >= 0)
        removeignore(cn);
}

static void isignoredcmd(const char *text)
{
    int32_t cn = lookupplayer(text);
    returnint(cn >= 0 && isignored(cn) ? 1 : 0);
}

static void insidebases()
{
    // the capture mode's view keeps the bases; until it exists no base
    // holds the player
    returntextcopy("");
}

// ---- moving editors and spectators -------------------------------------------------------

void placebehind(const float *at)
{
    float dir[3] = {0, 0, 0};
    yawpitchdir(player->yaw, player->pitch, 1, 0, dir);
    for(int k = 0; k < 3; k++)
    {
        // Seen along the x axis, a point at x 100 puts the player at x 68, looking at it.
        player->origin[k] = at[k] - dir[k] * GOTOBACK;
        player->velocity[k] = 0;
        player->fallvelocity[k] = 0;
        // where the body now is, without a blend from where it was
        player->stepposition[k] = player->origin[k];
        player->interpoffset[k] = 0;
    }
}

static void gotoplayer(const char *text)
{
    // Players in the game itself may not move this way.
    int state = playerstate(player);
    if(state != lifeediting && state != lifespectator)
        return;
    const gameplayer *who = lookupplayerobject(text);
    // Going to oneself would step 32 units back on each call.
    if(!who || who == player)
        return;
    placebehind(who->origin);
}

static void gotosel()
{
    if(playerstate(player) != lifeediting)
        return;
    float at[3] = {0, 0, 0};
    entfocuspos(at);
    placebehind(at);
}
