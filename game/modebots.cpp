// The bots' goals in the capture and flag modes: which bases and flags become interests, and how guard and pursue goals at them are carried out.
#include <cmath>
#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "game/bots/botai.h"
#include "game/bots/waypoints.h"
#include "game/captureview.h"
#include "game/flagview.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/rules/gametables.h"

// The bots hand these on to their own machinery: only the objects, radii,
// modes and scores are the views' choice. A goal whose mode object no
// longer exists is refused (false), so the bot drops it.

// Milliseconds a bot guards before it looks whether someone else covers the spot.
static int guardtime(const gameplayer *bot)
{
    // The better the bot, the sooner it looks: skill 0 gives 6632 ms, skill 50 gives 4982 ms and
    // skill 100 gives 3332 ms.
    return 6632 - 33 * bot->skill;
}

// The bot's team mates covering an object: bots whose goal is (kind, mode
// object, target), then living humans of its team whose feet lie within the
// radius of the place (and, with carried, the human carrying it).
static void coveringset(dynarray<int> &out, const gameplayer *bot, int kind, int target, const float *place, float radius,
                        const gameplayer *carried = nullptr)
{
    // Bots count by their goal, wherever they are; the loop below then adds humans, who have no
    // goal to ask for and count by place. The list holds client numbers, and the caller frees it.
    botswithgoal(out, bot, kind, BOTTARGET_AFFINITY, target, true);
    for(const gameplayer *d : players)
    {
        if(d == bot || d->botrecord || d->lifestate != lifealive || strcmp(d->team, bot->team))
            continue;
        bool listed = false;
        for(int cn : out)
            listed = listed || cn == d->clientnum;
        if(listed)
            continue;
        float feet[3];
        feetof(d, feet);
        // Distances are compared squared, which spares the root: a radius of 64 means at most
        // 4096. The carrier counts at any distance, but only after passing the same team and life
        // tests as the others.
        if(d == carried || squaredist(feet, place) <= radius * radius)
            dynarrayadd(out, d->clientnum);
    }
}

static gameplayer *playerofnumber(int cn)
{
    for(gameplayer *d : players)
        if(d->clientnum == cn)
            return d;
    // Callers must expect null, as no player in the list may have that number.
    return nullptr;
}

void refreshbotgoal(gameplayer *bot, int kind, int targetkind, int target)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return;
    if(b->goalstack.count > 0)
    {
        botgoal &g = b->goalstack[b->goalstack.count - 1];
        // A pursuit of a mode object or a walk to a node is overwritten in place, so repeated
        // calls do not pile up goals. Any other goal on top is kept, and the new one is pushed
        // above it.
        if((g.kind == BOTGOAL_PURSUE && g.targetkind == BOTTARGET_AFFINITY) || (g.kind == BOTGOAL_INTEREST && g.targetkind == BOTTARGET_NODE))
        {
            // the reused entry takes the new kind too: its handler reads the
            // target by the kind
            g.kind = kind;
            g.targetkind = targetkind;
            g.target = target;
            // The guard times are measured from here, so a reused entry must start afresh.
            g.startmillis = gamemillis;
            g.idle = 0;
            g.wandering = false;
            return;
        }
    }
    const botgoal g = {kind, gamemillis, targetkind, target, 0, false};
    dynarrayadd(b->goalstack, g);
}

static bool regencapture()
{
    // Both bits must be set; testing the masked value for non-zero would accept either one alone.
    return (currentmodebits() & (M_CAPTURE | M_REGEN)) == (M_CAPTURE | M_REGEN);
}

// ---- capture --------------------------------------------------------------------------

// Whether the bot lacks ammunition the base holds.
static bool lacksbaseammo(const gameplayer *bot, const capturebase &b)
{
    // Maps ammunition type 1 to the first item type, 8, type 2 to 9 and so on. A type without an
    // item row gives null and counts as nothing lacking.
    const itemspec *item = itemspecof(b.ammotype + FIRSTITEM - 1);
    return b.storedammo > 0 && item && bot->ammo[b.ammotype] < item->max;
}

void captureview::botfindtargets(gameplayer *bot, botgoal *, dynarray<botinterest> &list)
{
    float feet[3];
    feetof(bot, feet);
    const bool regen = regencapture();
    const int favourite = bot->botrecord ? bot->botrecord->favouritegun : -1;
    for(int i = 0; i < bases.count; i++)
    {
        const capturebase &b = bases[i];
        if(!validbase(b))
            continue;
        int need = 0;
        float weight = 1;
        if(regen)
        {
            // Needs exist only in regenerating capture. Missing ammunition is tested after health
            // and replaces its weight, so a hurt bot that also lacks ammunition gets 200 or 400,
            // not 100.
            if(bot->health < 100)
                need = 1, weight = 100;
            if(lacksbaseammo(bot, b))
            {
                if(favourite == b.ammotype + 7)
                    need = 4, weight = 400;
                else
                    need = 2, weight = 200;
            }
        }
        dynarray<int> covering;
        coveringset(covering, bot, BOTGOAL_DEFEND, i, b.position, 64);
        const bool own = b.owner[0] && !strcmp(b.owner, bot->team);
        // Open means unowned, held by another team, or its own but contested by an enemy.
        const bool open = !b.owner[0] || !own || b.enemy[0];
        // A need sends the bot to a base of its own team even when others cover it; otherwise the
        // base must be open and uncovered. The need also divides the score: at 200 units the
        // squared distance is 40000, and a weight of 200 brings it down to 200.
        if((need && own) || (covering.count == 0 && open))
            dynarrayadd(list, botinterest{BOTGOAL_DEFEND, nearestwaypoint(b.position, 64, false), i, BOTTARGET_AFFINITY,
                                          squaredist(feet, b.position) / (need ? weight : 1)});
        dynarrayfree(covering);
    }
}

bool captureview::botdefend(gameplayer *bot, botgoal *goal)
{
    // The target was stored when the goal was made, so it is checked against the present bases
    // before it is used as an index.
    if(goal->target < 0 || goal->target >= bases.count || !validbase(bases[goal->target]))
        return false;
    const capturebase &b = bases[goal->target];
    const bool settled = b.owner[0] && !b.enemy[0];
    // Outside regenerating capture a base has nothing to give the bot. Within it, the bot must
    // have at least 100 health and must not lack ammunition the base could supply.
    const bool nothingtogain = !regencapture() || (bot->health > 99 && !lacksbaseammo(bot, b));
    if(settled && nothingtogain && !strcmp(b.owner, bot->team))
    {
        dynarray<int> covering;
        coveringset(covering, bot, BOTGOAL_DEFEND, goal->target, b.position, 128);
        const bool covered = covering.count > 0;
        dynarrayfree(covering);
        if(covered && gamemillis - goal->startmillis > guardtime(bot))
        {
            // someone else holds it: the bot may go elsewhere
            if(bot->botrecord)
                bot->botrecord->pendingwipe = true;
            return true;
        }
        goal->startmillis = gamemillis;
        // A settled base allows a wider guard: 384 units when a team mate covers it too, 256 when
        // the bot is alone.
        return covered ? botdefendspot(bot, goal, b.position, 64, 384, 2) : botdefendspot(bot, goal, b.position, 64, 256, 1);
    }
    // Reached while the base is unowned, contested or held by another team, or while the bot still
    // needs something from it; the guard stays within 128 units.
    return botdefendspot(bot, goal, b.position, 64, 128, 0);
}

bool captureview::botpursue(gameplayer *bot, botgoal *goal)
{
    // Pursuing a base is the same as defending it. The kind is changed in the goal itself, so
    // coveringset counts this bot as a defender when its team mates ask.
    goal->kind = BOTGOAL_DEFEND;
    return botdefend(bot, goal);
}

// ---- flags -----------------------------------------------------------------------------

static bool holdmodebits()
{
    return (currentmodebits() & (M_CTF | M_HOLD)) == (M_CTF | M_HOLD);
}

static bool protectmodebits()
{
    return (currentmodebits() & (M_CTF | M_PROTECT)) == (M_CTF | M_PROTECT);
}

static bool carriesflag(const ctfview &view, const gameplayer *bot)
{
    // Compares player pointers, so one flag is enough, whichever team it belongs to.
    for(const ctfflag &f : view.flags)
        if(f.carrier == bot)
            return true;
    return false;
}

// Whether a player has ammunition for its preferred gun (bots) or holds a
// useful gun (humans).
static bool wellarmed(const gameplayer *d)
{
    if(d->botrecord)
    {
        const int gun = d->botrecord->favouritegun;
        // The range tests must come before the array access: a favourite gun outside the slots
        // counts as not armed.
        return gun >= 0 && gun <= 12 && gun < PLAYERAMMOSLOTS && d->ammo[gun] > 0;
    }
    return d->activeweapon != 0 && d->activeweapon != 6;
}

void ctfview::botflagplace(const ctfflag &f, float *place) const
{
    if(f.carrier)
    {
        float yaw = 0;
        // A carried flag has no resting place, so the place where it is drawn is used; the yaw is
        // required by the call and then dropped.
        flagdisplayposition(f, place, yaw);
    }
    else
        memcpy(place, f.dropped ? f.droplocation : f.spawnlocation, 3 * sizeof(float));
}

void ctfview::botfindtargets(gameplayer *bot, botgoal *, dynarray<botinterest> &list)
{
    float feet[3];
    feetof(bot, feet);
    const bool hold = holdmodebits(), protect = protectmodebits();
    const int team = teamindex(bot->team);
    for(int i = 0; i < flags.count; i++)
    {
        const ctfflag &f = flags[i];
        // In the protect and hold modes a flag the bot already carries is no goal for it.
        if((protect || hold) && f.carrier == bot)
            continue;
        // In hold mode no flag counts as the team's own, so all of them are treated as flags to
        // pursue.
        const bool home = !hold && f.flagteam == team;
        float place[3];
        botflagplace(f, place);
        dynarray<int> covering;
        // A human team mate carrying the flag covers it. A bot carrier is left out here because
        // coveringset finds bots by their goals.
        const gameplayer *humancarrier = f.carrier && !f.carrier->botrecord ? f.carrier : nullptr;
        coveringset(covering, bot, home ? BOTGOAL_DEFEND : BOTGOAL_PURSUE, i, place, 32, humancarrier);
        // The team's own flag is offered for defence. Any other flag is offered for pursuit while
        // nobody covers it; once somebody does, the bot is offered each of those players to defend
        // instead.
        if(home)
        {
            // A well armed bot may join a flag that is already covered when at least one of those
            // covering it is poorly armed; a poorly armed bot is no help there and does not look.
            bool badlyarmed = false;
            if(wellarmed(bot))
                for(int cn : covering)
                {
                    const gameplayer *d = playerofnumber(cn);
                    badlyarmed = badlyarmed || (d && !wellarmed(d));
                }
            const bool enemyhas = f.carrier && teamindex(f.carrier->team) != team;
            // Dividing by 100 sets defence apart from pursuit: 300 units away, the team's own flag
            // scores 900 and another flag 90000.
            if(enemyhas || f.dropped || covering.count == 0 || badlyarmed)
                dynarrayadd(list, botinterest{BOTGOAL_DEFEND, nearestwaypoint(place, 64, true), i, BOTTARGET_AFFINITY,
                                              squaredist(feet, place) / 100});
        }
        else if(covering.count == 0)
            dynarrayadd(list, botinterest{BOTGOAL_PURSUE, nearestwaypoint(place, 64, true), i, BOTTARGET_AFFINITY, squaredist(feet, place)});
        else
            for(int cn : covering)
                if(const gameplayer *d = playerofnumber(cn))
                    dynarrayadd(list, botinterest{BOTGOAL_DEFEND, d->lastwaypoint, cn, BOTTARGET_PLAYER, squaredist(bot->origin, d->origin)});
        dynarrayfree(covering);
    }
}

bool ctfview::flaggohome(gameplayer *bot, botgoal *goal)
{
    const bool hold = holdmodebits(), protect = protectmodebits();
    const int team = teamindex(bot->team);
    float feet[3];
    feetof(bot, feet);
    if(!hold && !protect)
    {
        // its own flag at home first, then its own flag wherever it is
        for(int pass = 0; pass < 2; pass++)
        {
            int best = -1;
            float bestdist = 0;
            float bestplace[3] = {0, 0, 0};
            for(int i = 0; i < flags.count; i++)
            {
                const ctfflag &f = flags[i];
                // The first pass leaves out flags that are carried or dropped; the second takes
                // the team's flags wherever they are.
                if(f.flagteam != team || (pass == 0 && (f.carrier || f.dropped)))
                    continue;
                float place[3];
                botflagplace(f, place);
                const float d = squaredist(feet, place);
                // The negative index lets the first suitable flag in whatever its distance; after
                // that only a nearer one replaces it.
                if(best < 0 || d < bestdist)
                {
                    best = i;
                    bestdist = d;
                    memcpy(bestplace, place, sizeof(bestplace));
                }
            }
            // When no route leads to the nearest flag of the first pass, the second pass still
            // gets its turn.
            if(best >= 0 && routebottopoint(bot, goal, bestplace, 1, 0))
            {
                refreshbotgoal(bot, BOTGOAL_PURSUE, BOTTARGET_AFFINITY, best);
                return true;
            }
        }
    }
    else
    {
        // The second pass only runs when nothing could be picked in the first; it differs in the
        // one argument it passes to botassistinterests.
        for(int pass = 0; pass < 2; pass++)
        {
            dynarray<botinterest> interests;
            botassistinterests(bot, goal, interests, pass == 1, false);
            const bool picked = botpickinterest(bot, goal, interests, true);
            dynarrayfree(interests);
            if(picked)
                return true;
        }
    }
    // Already on its way to a node from an earlier call, so the bot keeps that goal instead of
    // wandering anew.
    if(goal->kind == BOTGOAL_INTEREST && goal->targetkind == BOTTARGET_NODE)
        return true;
    // The route must hold at least one node before its first entry is read below. That node
    // becomes the goal, which the test above recognises on the next call.
    if(!botwander(bot, goal, 64, 1e16f) || !bot->botrecord || bot->botrecord->route.count == 0)
        return false;
    refreshbotgoal(bot, BOTGOAL_INTEREST, BOTTARGET_NODE, bot->botrecord->route[0]);
    return true;
}

bool ctfview::botcheckgoal(gameplayer *bot, botgoal *goal)
{
    // Carrying a flag comes before everything else, including a lost flag of the bot's own team.
    if(carriesflag(*this, bot))
        return flaggohome(bot, goal);
    const int team = teamindex(bot->team);
    dynarray<int> candidates;
    for(int i = 0; i < flags.count; i++)
    {
        const ctfflag &f = flags[i];
        // Collects the team's flags that need recovering: those lying dropped and those in another
        // team's hands.
        if(f.flagteam == team && (f.dropped || (f.carrier && teamindex(f.carrier->team) != team)))
            dynarrayadd(candidates, i);
    }
    bool result = false;
    // A bot low on health leaves the recovery to others, and false lets its other goals stand.
    if(candidates.count > 0 && !botlowhealth(bot))
    {
        const int pick = candidates.count > 2 ? int((mtnext() & 0xFFFFFF) % uint32_t(candidates.count)) : 0;
        // An earlier pursuit on top of the stack is overwritten by this one, so checking again
        // while the flag is still missing does not stack further goals.
        refreshbotgoal(bot, BOTGOAL_PURSUE, BOTTARGET_AFFINITY, candidates[pick]);
        result = true;
    }
    dynarrayfree(candidates);
    return result;
}

bool ctfview::botdefend(gameplayer *bot, botgoal *goal)
{
    if(carriesflag(*this, bot))
        return flaggohome(bot, goal);
    if(!validflag(goal->target))
        return false;
    const ctfflag &f = flags[goal->target];
    float place[3];
    botflagplace(f, place);
    // A flag lying loose is walked to rather than guarded.
    if(f.dropped && !f.carrier)
        return routebottopoint(bot, goal, place, 1, 0);
    if(f.carrier)
        return bottargetenemy(bot, goal, f.carrier, 4);
    int mode = 0;
    // Cover is looked for only once the guard time has run out. If somebody covers the flag, this
    // bot may leave; if not, the timer restarts and this call guards with mode 2.
    if(gamemillis - goal->startmillis > guardtime(bot))
    {
        dynarray<int> covering;
        coveringset(covering, bot, BOTGOAL_DEFEND, goal->target, place, 32);
        const bool covered = covering.count > 0;
        dynarrayfree(covering);
        if(covered)
        {
            if(bot->botrecord)
                bot->botrecord->pendingwipe = true;
            return true;
        }
        mode = 2;
        goal->startmillis = gamemillis;
    }
    float feet[3];
    feetof(bot, feet);
    const bool ctf = !holdmodebits() && !protectmodebits();
    for(const ctfflag &near : flags)
    {
        float at[3];
        botflagplace(near, at);
        // The limit is a squared distance, so only flags within about 45 units of the feet are
        // considered.
        if(squaredist(at, feet) > 2048)
            continue;
        // In plain flag mode a team mate carrying a flag close by changes the guard to mode 1,
        // also when the expired timer had just chosen 2.
        if(ctf && near.carrier && near.carrier != bot && !strcmp(near.carrier->team, bot->team))
            mode = 1;
        // A loose flag close by comes before guarding, but only if a route to it exists; otherwise
        // the search goes on.
        if(near.dropped && !near.carrier && routebottopoint(bot, goal, at, 1, 0))
            return true;
    }
    // The outer radius grows with the mode: 32 units for mode 0, 64 for mode 1 and 96 for mode 2.
    return botdefendspot(bot, goal, place, 32, 32.0f * (mode + 1), mode);
}

bool ctfview::botpursue(gameplayer *bot, botgoal *goal)
{
    if(!validflag(goal->target))
        return false;
    const ctfflag &f = flags[goal->target];
    // The bot has what it was after, so the goal turns into bringing the flag home.
    if(f.carrier == bot)
        return flaggohome(bot, goal);
    const bool hold = holdmodebits();
    if(!hold && f.flagteam == teamindex(bot->team))
    {
        if(f.carrier)
            return bottargetenemy(bot, goal, f.carrier, 4);
        if(f.dropped)
            return routebottopoint(bot, goal, f.droplocation, 1, 0);
        // The team's own flag at its base is worth walking to only while the bot carries another
        // one. Otherwise false is returned and the goal is dropped.
        return carriesflag(*this, bot) && routebottopoint(bot, goal, f.spawnlocation, 1, 0);
    }
    if(f.carrier)
        return bottargetenemy(bot, goal, f.carrier, 4);
    // For another team's flag, or any flag in hold mode, that nobody carries: the bot heads for
    // where it was dropped, else for where it spawns.
    return routebottopoint(bot, goal, f.dropped ? f.droplocation : f.spawnlocation, 1, 0);
}
