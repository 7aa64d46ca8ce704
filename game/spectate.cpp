// Spectating: following another player, the camera hooks, the player's statistics, the taunt and the ammunition HUD's lists.
#include "game/spectate.h"

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"

// Keeps one followed client number and answers the camera and the console about it. The number may
// go stale, so the camera functions and getfollow ask followedplayer, which checks it against the
// local player's state and the client slots on each call. While following, spectatorcamera copies
// the target's view and position into the local player's own record. The statistics commands read
// the local player's record, and the ammunition commands refill fixed lists through parseweapon.
static void follow(const char *text);
static void nextfollowcmd(int32_t *dir);
static void getfollow();
static void getfrags();
static void getflags();
static void getdeaths();
static void getaccuracy();
static void gettotaldamage();
static void gettotalshots();
static void taunt();
static void ammohudupcmd(scriptvalue *args, int count);
static void ammohuddowncmd(scriptvalue *args, int count);
static void ammohudcyclecmd(scriptvalue *args, int count);

SCRIPTCOMMAND(follow, "s");
// The form with a separate function name is used where the command's own name is already taken,
// here by the public nextfollow and below by the ammunition arrays.
SCRIPTCOMMANDN(nextfollow, nextfollowcmd, "i");
SCRIPTCOMMAND(getfollow, "");
SCRIPTCOMMAND(getfrags, "");
SCRIPTCOMMAND(getflags, "");
SCRIPTCOMMAND(getdeaths, "");
SCRIPTCOMMAND(getaccuracy, "");
SCRIPTCOMMAND(gettotaldamage, "");
SCRIPTCOMMAND(gettotalshots, "");
SCRIPTCOMMAND(taunt, "");
SCRIPTCOMMANDN(ammohudup, ammohudupcmd, "V");
SCRIPTCOMMANDN(ammohuddown, ammohuddowncmd, "V");
SCRIPTCOMMANDN(ammohudcycle, ammohudcyclecmd, "V");

int32_t followcn = -1;
int32_t followdir = 0;
int32_t ammohudup[3] = {2, 3, 5};
int32_t ammohuddown[3] = {4, 1, 6};
int32_t ammohudcycle[7] = {-1, -1, -1, -1, -1, -1, -1};

// ---- following ---------------------------------------------------------------------------

gameplayer *followedplayer()
{
    // The range tests must come before the slot is read, since followcn can outlive the slot list
    // it was taken from.
    if(player->lifestate != lifespectator || followcn < 0 || followcn == player->clientnum || followcn >= clientslots.count)
        return nullptr;
    gameplayer *f = clientslots[followcn];
    // A slot can be empty. A dead target still counts, so the view stays with it through a death.
    return f && f->lifestate != lifespectator ? f : nullptr;
}

gameplayer *viewedplayer()
{
    if(thirdperson)
        return player;
    gameplayer *f = followedplayer();
    return f ? f : player;
}

void endfollow()
{
    if(followcn < 0)
        return;
    followcn = -1;
    followdir = 0;
    consoleprint("follow off");
}

void stopfollowing()
{
    endfollow();
}

static void follow(const char *text)
{
    // Empty text leaves -1 here, which turns following off; that path does not require the local
    // player to be spectating.
    int cn = -1;
    if(text[0])
    {
        if(player->lifestate != lifespectator)
            return;
        cn = lookupplayer(text);
    }
    else if(followcn < 0)
        return;
    followcn = cn;
    // Naming oneself counts as off: with client number 4, a lookup giving 4 stores -1 and prints
    // "follow off".
    if(followcn >= 0 && followcn == player->clientnum)
        followcn = -1;
    followdir = 0;
    consoleprint("follow %s", followcn >= 0 ? "on" : "off");
}

void nextfollow(int dir)
{
    dir = dir >= 0 ? 1 : -1;
    const int n = clientslots.count;
    if(player->lifestate == lifespectator && n > 0)
    {
        int cur = followcn;
        // The loop steps before it looks, so with four slots and no target a forward walk tries 1,
        // 2, 3, 0 and a backward one 2, 1, 0, 3.
        if(cur < 0 || cur >= n)
            cur = dir > 0 ? 0 : n - 1;
        for(int i = 0; i < n; i++)
        {
            // Adding n keeps the remainder from going negative: slot 0 stepping back among four
            // gives (0 - 1 + 4) % 4 = 3. The last of the n steps returns to the start, so a sole
            // candidate stays followed.
            cur = (cur + dir + n) % n;
            gameplayer *o = clientslots[cur];
            if(o && o->lifestate != lifespectator)
            {
                if(followcn < 0)
                    consoleprint("follow on");
                followcn = cur;
                followdir = dir;
                return;
            }
        }
    }
    endfollow();
}

static void nextfollowcmd(int32_t *dir)
{
    nextfollow(*dir >= 0 ? 1 : -1);
}

static void getfollow()
{
    gameplayer *f = followedplayer();
    returnint(f ? followcn : -1);
}

void spectatorcamera()
{
    gameplayer *f = followedplayer();
    if(!f)
        return;
    player->yaw = f->yaw;
    // A dead target is shown with a level view, though its yaw is still copied.
    player->pitch = f->lifestate == lifedead ? 0 : f->pitch;
    // the body's physics position and step interpolation too: the next
    // frame's movement starts from there, so the spectator stays where the
    // followed player was when following ends
    for(int i = 0; i < 3; i++)
    {
        player->origin[i] = f->origin[i];
        player->stepposition[i] = f->origin[i];
        player->interpoffset[i] = 0;
    }
}

bool viewingdead()
{
    // the local player's body as the physics holds it
    if(thirdperson)
        return localplayer->lifestate == lifedead;
    gameplayer *f = followedplayer();
    if(f)
        return f->lifestate == lifedead;
    return localplayer->lifestate == lifedead;
}

bool cameraclips()
{
    if(editmodeon || player->lifestate == lifeediting)
        return false;
    if(player->lifestate != lifespectator)
        return true;
    // A free spectator passes through the world, while one following a player is clipped as that
    // player's view would be.
    return followedplayer() != nullptr;
}

// ---- statistics --------------------------------------------------------------------------

static void getfrags()
{
    returnint(player->frags);
}

static void getflags()
{
    returnint(player->flags);
}

static void getdeaths()
{
    returnint(player->deaths);
}

static void getaccuracy()
{
    // totalshots is the damage the shots could have done, not a count of shots, so 250 dealt of
    // 400 gives 62. The floor of 1 prevents a division by zero, and the 64-bit product keeps large
    // damage totals from overflowing.
    const int shots = player->totalshots > 0 ? player->totalshots : 1;
    returnint(int32_t(int64_t(player->totaldamage) * 100 / shots));
}

static void gettotaldamage()
{
    returnint(player->totaldamage);
}

static void gettotalshots()
{
    returnint(player->totalshots);
}

// ---- the taunt ---------------------------------------------------------------------------

static void taunt()
{
    // The comparison relies on the order of the motion states: those before motionslope refuse the
    // taunt.
    if(player->lifestate != lifealive || player->motionstate < motionslope)
        return;
    // Zero means no taunt yet; without that test a first taunt in the game's first second would be
    // refused.
    if(player->lasttaunttime && gamemillis - player->lasttaunttime < 1000)
        return;
    player->lasttaunttime = gamemillis;
    queuemsg(msg_taunt, "rc", player);
}

// ---- the ammunition HUD's lists ----------------------------------------------------------

static void setweaponlist(int32_t *list, int size, scriptvalue *args, int count)
{
    // Missing arguments clear their entries and surplus ones are ignored: a list of three given
    // just "RL" becomes 3, -1, -1.
    for(int i = 0; i < size; i++)
        list[i] = i < count ? parseweapon(tagvalueasstring(args[i])) : -1;
}

static void ammohudupcmd(scriptvalue *args, int count)
{
    setweaponlist(ammohudup, 3, args, count);
}

static void ammohuddowncmd(scriptvalue *args, int count)
{
    setweaponlist(ammohuddown, 3, args, count);
}

static void ammohudcyclecmd(scriptvalue *args, int count)
{
    setweaponlist(ammohudcycle, 7, args, count);
}

// ---- the player under the crosshair ------------------------------------------------------

gameplayer *playerundercrosshair()
{
    const vec3 from = makevec3(player->origin[0], player->origin[1], player->origin[2]);
    const vec3 to = makevec3(worldpos[0], worldpos[1], worldpos[2]);
    // list order, not the nearest: the HUD names the first one met
    for(gameplayer *d : players)
    {
        float t = 0;
        // The hit fraction in t goes unused, and the life state is not tested, so a dead body can
        // be returned too.
        if(d != player && intersectbody(d, from, to, t))
            return d;
    }
    return nullptr;
}
