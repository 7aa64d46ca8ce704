// The bots' frame cycle: one think pass a frame, the goal handlers, every bot's frame of fight and movement, the watchdogs that free a stuck bot, spawn requests and the debug drawing.
#include "game/bots/botai.h"

#include <cstdint>
#include <cstdio>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/ragdoll.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "game/clientnet.h"
#include "game/items.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"

// Sections: state, helpers, the avoid set, the update, think pass, goal
// handlers, the bot's frame, watchdogs, debug drawing.

// ---- state: for the whole run ---------------------------------------------------------------

int32_t thinkturn = 0;
// realmillis of the last cycle start and of the last avoid-set rebuild
static int32_t lastcyclestart = 0;
static int32_t lastavoidbuild = 0;

// ---- helpers ----------------------------------------------------------------------------------

static bool validnode(int i)
{
    // Index 0 fails as well as anything past the end. A zero link closes a node's link list and -1
    // marks a free slot in recentnodes, so callers can pass either value here without a test of
    // their own.
    return i >= 1 && i < waypoints.count;
}

// An index outside the list gives null, so a goal whose entity number no longer fits fails at the
// caller's null test instead of reading past the array.
static liveentity *entityat(int i)
{
    dynarray<liveentity *> &ents = gameentities();
    return i >= 0 && i < ents.count ? ents[i] : nullptr;
}

// The attacking flag is left alone here; botmoveframe clears that one at the end of its frame.
static void clearinputs(gameplayer *d)
{
    d->jumprequest = false;
    d->forwardmove = d->sidemove = 0;
    d->leftkey = d->rightkey = d->forwardkey = d->backwardkey = false;
}

static bool holdsfist(const gameplayer *bot)
{
    return bot->activeweapon == GUN_FIST;
}

// Calls that set goals may grow the goal stack and move its entries: a
// handler keeps the place of its entry and finds it again after them.
static int goalplace(const gameplayer *bot, const botgoal *goal)
{
    const dynarray<botgoal> &s = bot->botrecord->goalstack;
    // The addresses are compared as plain numbers because the goal need not lie in this array. A
    // goal outside the stack gives -1, and goalagain then hands back the pointer it was given.
    const uintptr_t at = uintptr_t(goal), first = uintptr_t(s.buf), end = uintptr_t(s.buf + s.count);
    return at >= first && at < end ? int((at - first) / sizeof(botgoal)) : -1;
}

static botgoal *goalagain(gameplayer *bot, botgoal *goal, int place)
{
    dynarray<botgoal> &s = bot->botrecord->goalstack;
    if(place < 0 || s.count == 0)
        return goal;
    // If the stack shrank below the kept place, its top entry is used: place 2 with two entries
    // left gives entry 1. The result can therefore be another goal than the one the handler
    // started with.
    return &s[place < s.count ? place : s.count - 1];
}

// True means the mode has dealt with the goal and the handler stops there. Without a mode view the
// answer is false and the handler does its own work.
static bool modechecksgoal(gameplayer *bot, botgoal *goal)
{
    return currentmodeview && currentmodeview->botcheckgoal(bot, goal);
}

// ---- the avoid set ----------------------------------------------------------------------------

void buildbotavoid()
{
    // The set is filled in three steps: living players, the waypoints' own avoid set, then shots.
    // An entry covers the next indexcount numbers of the shared index list, so entries and indices
    // must be appended in the same order.
    clearavoidset(botavoid);
    const float r = player->radius;
    for(const gameplayer *p : players)
    {
        if(p->lifestate != lifealive)
            continue;
        float feet[3];
        feetof(p, feet);
        // The blocked height ends 1 unit above the head. The radius is the sum of two bodies, with
        // the local player's radius standing for the walker's, so it covers the nodes where the
        // two would overlap.
        addavoidradius(botavoid, p, p->origin[2] + p->headroom + 1, feet, r + p->radius);
    }
    dynarrayput(botavoid.indices, waypointavoid.indices.buf, waypointavoid.indices.count);
    for(const avoidentry &e : waypointavoid.entries)
    {
        // Neighbouring entries with the same blocker are joined. The joined entry starts with a
        // count of 0 and adds up its parts, so runs of 3 and 2 indices become one entry of 5. It
        // keeps the height of the first part.
        if(botavoid.entries.empty() || botavoid.entries.last().blocker != e.blocker)
            dynarrayadd(botavoid.entries, avoidentry{e.blocker, 0, e.height});
        botavoid.entries.last().indexcount += e.indexcount;
    }
    shotavoidance(botavoid, r);
}

// ---- the update -------------------------------------------------------------------------------

void botupdate()
{
    if(intermission)
    {
        // During an intermission no bot thinks or moves, so held keys have to be released here;
        // botmoveframe, which would do it, is not reached.
        for(gameplayer *d : players)
            if(d->botrecord)
                clearinputs(d);
        return;
    }
    if(realmillis - lastavoidbuild > 1000)
    {
        buildbotavoid();
        // The forced gun is refreshed together with the avoid set, so a change of aiforcegun can
        // take about a second to reach the bots. In multiplayer it is replaced by -1.
        effectiveforcegun = inmultiplayer(false) ? -1 : aiforcegun;
        lastavoidbuild = realmillis;
    }
    // Turns count from 1 and 0 means nobody. With three bots they run 1, 2, 3, 0, 1 and so on. If
    // more than a second has passed since lastcyclestart when the turn is 0, that frame starts at
    // 1 at once and the resting frame is skipped.
    if(thinkturn == 0 && realmillis - lastcyclestart > 1000)
    {
        thinkturn = 1;
        lastcyclestart = realmillis;
    }
    int bots = 0;
    // a think pass may free another player's record (a mode view's hook):
    // walk by index and test each record at its turn
    for(int i = 0; i < players.count; i++)
    {
        gameplayer *d = players[i];
        if(!d->botrecord)
            continue;
        bots++;
        // Each bot is called every frame so that its body, aim and timers go on; the second
        // argument is true just for the bot whose turn it is, and that one may also run its goal
        // handlers.
        botthink(d, bots == thinkturn);
    }
    // past the last bot the turn rests at 0 for one frame, which thinks
    // nobody (unless a second went by since the cycle started)
    thinkturn = thinkturn + 1 > bots ? 0 : thinkturn + 1;
}

// ---- think pass -------------------------------------------------------------------------------

static bool rungoal(gameplayer *bot, botgoal *goal)
{
    // A handler answers true to keep its goal and false to give it up; botthink then removes the
    // entry. An unknown kind counts as given up, so it cannot stay on the stack and block the
    // goals below.
    switch(goal->kind)
    {
    case BOTGOAL_WAIT:
        return botwaitgoal(bot, goal);
    case BOTGOAL_DEFEND:
        return botdefendgoal(bot, goal);
    case BOTGOAL_PURSUE:
        return botpursuegoal(bot, goal);
    case BOTGOAL_INTEREST:
        return botinterestgoal(bot, goal);
    default:
        return false;
    }
}

// A dead bot asks once per life, when the mode's delay and 500 ms after its
// death have passed.
static void requestbotspawn(gameplayer *bot)
{
    if(bot->spawnrequest == bot->lifenumber)
        return;
    // Both early returns leave spawnrequest untouched, so the request is tried again next frame
    // until the delays are over. Marking this life after the message is queued is what stops a
    // second request.
    if((currentmodeview && currentmodeview->spawndelay(bot) > 0) || gamemillis - bot->lastdamagetime < 500)
        return;
    queuemsg(msg_spawnrequest, "rc", bot);
    bot->spawnrequest = bot->lifenumber;
}

void botthink(gameplayer *bot, bool run)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return;
    // The rest of the pass relies on at least one entry, so an empty stack gets a wait goal before
    // the top place is taken.
    if(b->goalstack.empty())
        pushwaitgoal(b);
    int place = b->goalstack.count - 1;
    bool move = true;
    // A dead bot runs no goals but still reaches botmoveframe below, which moves its corpse or
    // ragdoll.
    if(bot->lifestate == lifedead)
        requestbotspawn(bot);
    else if(bot->lifestate == lifealive && run)
        for(;;)
        {
            botgoal *g = &b->goalstack[place];
            // Movement reads idle on later frames too, when no handler runs. It is cleared here so
            // that a wish to stand still from an earlier pass does not outlive the handler that
            // made it.
            g->idle = 0;
            // The kind is read before the handler runs because g may point at a moved or removed
            // entry afterwards. A wait goal ends the loop whatever its handler answers, so its
            // failure does not take it off the stack.
            const bool wait = g->kind == BOTGOAL_WAIT;
            if(rungoal(bot, g) || wait)
                break;
            // the handler may have pushed or wiped entries: drop this one where it is now
            if(place >= b->goalstack.count)
                place = b->goalstack.count - 1;
            if(b->goalstack[place].kind == BOTGOAL_WAIT && place == 0)
                break;
            // The failed goal goes and the one below is tried in the same frame. With wait, defend
            // and pursue stacked, a failed pursue leads to defend at place 1, and if that fails
            // too, to wait at place 0, where the loop ends.
            dynarrayremove(b->goalstack, place);
            if(b->goalstack.empty())
                pushwaitgoal(b);
            // The bottom entry itself was given up, so nothing lies below to fall back on. The bot
            // skips its movement frame, and the next call starts from whatever the stack holds
            // then.
            if(place == 0)
            {
                move = false;
                break;
            }
            place--;
            botgoal *below = &b->goalstack[place];
            // The resumed goal starts afresh: its wandering state belongs to the time before it
            // was covered, and its age, which the debug labels show, counts from now.
            below->wandering = false;
            below->startmillis = gamemillis;
        }
    if(move && !b->goalstack.empty())
    {
        // The place is corrected when the stack shrank, but not raised when it grew. A goal pushed
        // by a handler lies above it and is taken up on the next call, while this frame still
        // moves for the goal that ran.
        if(place >= b->goalstack.count)
            place = b->goalstack.count - 1;
        botmoveframe(bot, &b->goalstack[place]);
    }
    // the frame's fight or a hook may have freed the record
    b = bot->botrecord;
    if(!b)
        return;
    // A wipe asked for during the pass waits until here, after the handlers and the movement have
    // finished with their pointers into the stack. The wait goal restores the rule that the stack
    // is not left empty.
    if(b->pendingwipe)
    {
        b->route.count = 0;
        b->goalstack.count = 0;
        pushwaitgoal(b);
        b->pendingwipe = false;
    }
    // This has to come after botmoveframe: the turning speed and the watchdogs take the time since
    // the previous frame from lastthink, and an earlier update would make it zero.
    b->lastthink = gamemillis;
}

// ---- goal handlers ----------------------------------------------------------------------------

bool botwaitgoal(gameplayer *bot, botgoal *goal)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return false;
    // Waiting forgets the nodes the bot was steered away from, so a new walk may use them again.
    for(int32_t &n : b->recentnodes)
        n = -1;
    b->route.count = 0;
    const int place = goalplace(bot, goal);
    // The first source that has something to do wins: the mode, then items, then an enemy, and
    // last a walk. Any of these calls can push a goal, so the entry is looked up again before the
    // next one.
    if(modechecksgoal(bot, goal))
        return true;
    if(botfindinterests(bot, goalagain(bot, goal, place), false))
        return true;
    if(botfindenemy(bot, goalagain(bot, goal, place), 4, false) || botfindenemy(bot, goalagain(bot, goal, place), 4, true))
        return true;
    if(!botwander(bot, goalagain(bot, goal, place), 64, 1e16f) || b->route.empty())
        return false;
    // Routes are stored backwards, so route[0] is the far end of the walk just planned. Making it
    // an interest goal gives the bot a destination that lasts beyond this wait pass.
    botsetgoal(bot, BOTGOAL_INTEREST, BOTTARGET_NODE, b->route[0]);
    return true;
}

// The nearest enemy near the spot, then a patrol around it.
static bool patrolspot(gameplayer *bot, botgoal *goal, const float *spot)
{
    const int place = goalplace(bot, goal);
    // The result is not used: the patrol goes ahead whether or not an enemy was chosen. The choice
    // may have pushed a goal, which is why the patrol gets the entry looked up again.
    bottargetnearest(bot, goal, 1024, holdsfist(bot) ? 1 : 0);
    return botpatrol(bot, goalagain(bot, goal, place), spot, 64, 1024, 1, false);
}

bool botdefendgoal(gameplayer *bot, botgoal *goal)
{
    if(!bot->botrecord || bot->lifestate != lifealive)
        return false;
    // The target is copied because the mode's hook may move the stack, after which goal could no
    // longer be read reliably.
    const int target = goal->target;
    switch(goal->targetkind)
    {
    case BOTTARGET_AFFINITY:
        // For an affinity the mode alone decides; with no mode view the goal fails and is dropped.
        return currentmodeview && currentmodeview->botdefend(bot, goal);
    case BOTTARGET_NODE:
    {
        if(modechecksgoal(bot, goal))
            return true;
        if(!validnode(target))
            return false;
        const float spot[3] = {waypoints[target].position[0], waypoints[target].position[1], waypoints[target].position[2]};
        return patrolspot(bot, goal, spot);
    }
    case BOTTARGET_PLAYER:
    {
        if(modechecksgoal(bot, goal))
            return true;
        const gameplayer *p = playerbynum(target);
        // A player who died or left ends the goal, and the bot returns to the entry below it.
        if(!p || p->lifestate != lifealive)
            return false;
        float spot[3];
        feetof(p, spot);
        return patrolspot(bot, goal, spot);
    }
    case BOTTARGET_ENTITY:
    {
        if(modechecksgoal(bot, goal))
            return true;
        const liveentity *e = entityat(target);
        if(!e)
            return false;
        // The position is copied, so the patrol works from a fixed spot even if the calls before
        // it change the lists.
        const float spot[3] = {e->o[0], e->o[1], e->o[2]};
        return patrolspot(bot, goal, spot);
    }
    default:
        return false;
    }
}

bool botpursuegoal(gameplayer *bot, botgoal *goal)
{
    if(!bot->botrecord || bot->lifestate != lifealive)
        return false;
    const int target = goal->target;
    switch(goal->targetkind)
    {
    case BOTTARGET_PLAYER:
    {
        const gameplayer *p = playerbynum(target);
        if(!p || p->lifestate != lifealive)
            return false;
        float spot[3];
        feetof(p, spot);
        // With the fist the bot gets a near distance of 0 instead of 64, since it has to reach its
        // target. The other distance follows the gun in hand. Nothing before this call can move
        // the stack, so goal is passed on as it is.
        return botpatrol(bot, goal, spot, holdsfist(bot) ? 0 : 64, weaponmaxdist(bot->activeweapon), 1, false);
    }
    case BOTTARGET_AFFINITY:
        return currentmodeview && currentmodeview->botpursue(bot, goal);
    case BOTTARGET_NODE:
    {
        if(modechecksgoal(bot, goal))
            return true;
        if(!validnode(target))
            return false;
        const float spot[3] = {waypoints[target].position[0], waypoints[target].position[1], waypoints[target].position[2]};
        return patrolspot(bot, goal, spot);
    }
    default:
        return false;
    }
}

bool botinterestgoal(gameplayer *bot, botgoal *goal)
{
    if(!bot->botrecord || bot->lifestate != lifealive)
        return false;
    const int target = goal->target;
    const int place = goalplace(bot, goal);
    switch(goal->targetkind)
    {
    case BOTTARGET_NODE:
    {
        // The tests stop at the first success, and the node is kept as the goal while the bot
        // deals with what was found. The walk to the node continues when all three find nothing.
        if(modechecksgoal(bot, goal) || botfindinterests(bot, goalagain(bot, goal, place), false) ||
           botfindenemy(bot, goalagain(bot, goal, place), 4, true))
            return true;
        float feet[3];
        feetof(bot, feet);
        // Within 32 units of the node, 1024 when squared, the bot has arrived. False then removes
        // the goal and botthink goes on with the one below.
        if(!validnode(target) || squaredist(waypoints[target].position, feet) <= 32 * 32)
            return false;
        const float spot[3] = {waypoints[target].position[0], waypoints[target].position[1], waypoints[target].position[2]};
        return routebottopoint(bot, goalagain(bot, goal, place), spot, true, 0);
    }
    case BOTTARGET_ENTITY:
    {
        // other items are picked again from the wait goal; ammunition is
        // followed only while it is there and still wanted
        const liveentity *e = entityat(target);
        // Item types from FIRSTITEM up to but not including ITEM_HEALTH qualify. Once somebody has
        // picked the item up, spawned is false and the goal is dropped.
        if(!e || !e->spawned || e->type < FIRSTITEM || e->type >= ITEM_HEALTH)
            return false;
        const itemspec *item = itemspecof(e->type);
        // The item's info is used as an index into the ammunition counts, so it is checked against
        // both ends first. A bot that already holds the maximum gives the item up.
        if(!item || item->info < 0 || item->info >= PLAYERAMMOSLOTS || bot->ammo[item->info] >= item->max)
            return false;
        const float spot[3] = {e->o[0], e->o[1], e->o[2]};
        return routebottopoint(bot, goal, spot, true, 0);
    }
    default:
        return false;
    }
}

// ---- the bot's frame --------------------------------------------------------------------------

void botmoveframe(gameplayer *bot, botgoal *goal)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return;
    if(bot->lifestate == lifedead)
    {
        clearinputs(bot);
        // A ragdoll is stepped for as long as it exists; a plain corpse is moved just for the
        // first 2000 ms after the last damage and then stays where it is.
        if(bot->ragdoll)
            stepragdoll(bot);
        else if(gamemillis - bot->lastdamagetime < 2000)
            movebody(bot, 10, false);
    }
    else
    {
        bool acted = false;
        bool alive = bot->lifestate == lifealive;
        const int place = goalplace(bot, goal);
        // A wait goal neither fights nor shoots. Its keys are released, and acted stays false,
        // which later selects the milder watchdog.
        if(!intermission && goal->kind != BOTGOAL_WAIT)
        {
            if(!alive)
                clearinputs(bot);
            else
            {
                // botfight answers true from BOTAIM_AIM upwards. When the bot merely turned or had
                // no target, it looks for another enemy, whom it can fight from the next frame on.
                if(!botfight(bot, goalagain(bot, goal, place)))
                    botfindenemy(bot, goalagain(bot, goal, place), holdsfist(bot) ? 1 : 0, goalagain(bot, goal, place)->idle != 0);
                // the fight may end in a death or a lost record
                b = bot->botrecord;
                // The shot must be taken between the fight, which sets attacking and the fire
                // point, and the end of this function, which clears attacking again.
                if(b)
                    fireweapon(bot, makevec3(b->firepoint[0], b->firepoint[1], b->firepoint[2]));
                acted = true;
            }
        }
        else
            clearinputs(bot);
        alive = bot->lifestate == lifealive;
        if(alive && !intermission && bot->botrecord)
        {
            // A ragdoll left from the last death is given up before the living body moves.
            if(bot->ragdoll)
                freeragdoll(bot);
            const float before[3] = {bot->origin[0], bot->origin[1], bot->origin[2]};
            movebody(bot, 10, true);
            // Three cases: a bot that acted on a busy goal gets the full watch, one that waited
            // gets the idle check, and one that acted on an idle goal gets neither, because it
            // stands still by intention. The threshold of 1e-4 is a squared distance, a move of
            // 0.01 units.
            if(acted && goalagain(bot, goal, place)->idle == 0)
                botcheckstuck(bot);
            else if(!acted)
                botcheckidle(bot, squaredist(before, bot->origin) > 1e-4f);
            if(bot->quadtimeleft > 0)
                quadtimer(framemillis, bot);
            // The watchdog above may have killed the bot, so its state is read again before it can
            // pick anything up.
            if(bot->lifestate == lifealive)
                touchitems(bot);
            if(currentmodeview)
                currentmodeview->checkplayer(bot);
        }
    }
    bot->jumprequest = false;
    bot->attacking = false;
}

// ---- watchdogs --------------------------------------------------------------------------------

// What a watchdog does at its strike c; false once the bot killed itself.
static bool strike(gameplayer *bot, int c)
{
    botinfo *b = bot->botrecord;
    if(c <= 3)
    {
        // Strikes 1 to 3 put the node the bot fails to reach at the front of recentnodes and drop
        // the route. The next random walk then avoids that node. If it is already at the front,
        // nothing changes and the strikes go on counting.
        if(validnode(b->nextnode) && b->nextnode != b->recentnodes[0])
        {
            // The copy runs from the last slot down; upwards it would spread slot 0 over the whole
            // list.
            for(int k = 5; k > 0; k--)
                b->recentnodes[k] = b->recentnodes[k - 1];
            b->recentnodes[0] = b->nextnode;
            b->route.count = 0;
        }
        return true;
    }
    if(c <= 5)
    {
        // Strikes 4 and 5 throw the plans away, and the fifth also releases a bot held still by
        // its flags. From the sixth on the bot kills itself.
        clearplans(b);
        if(c == 5)
            b->standstill = b->padlaunched = false;
        return true;
    }
    killself(bot);
    return false;
}

// Grows the accumulator while the condition holds; a strike each time it
// passes another second.
static bool watch(gameplayer *bot, int32_t &accumulated, int32_t &count, int elapsed)
{
    accumulated += elapsed;
    // The first strike falls once the sum passes 1000 ms, the second past 2000, and the sixth,
    // which is deadly, past 6000. One call gives at most one strike, so a single very long frame
    // does not jump straight to the end.
    if(accumulated > (count + 1) * 1000)
    {
        count++;
        return strike(bot, count);
    }
    return true;
}

// The node watchdog; false once the bot killed itself.
static bool watchnode(gameplayer *bot, int elapsed)
{
    botinfo *b = bot->botrecord;
    // A new next node counts as progress: time and strikes start from zero, and this frame's time
    // is not charged to the new node.
    if(b->nextnode != b->watchednode)
    {
        b->nodewaittime = b->nodestrikes = 0;
        b->watchednode = b->nextnode;
        return true;
    }
    return watch(bot, b->nodewaittime, b->nodestrikes, elapsed);
}

void botcheckstuck(gameplayer *bot)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return;
    // lastthink still holds the previous frame's time here, because botthink updates it after the
    // movement.
    const int elapsed = gamemillis - b->lastthink;
    // A single unobstructed frame forgives the whole blockage. The returns that follow matter:
    // once a strike has killed the bot, no other watchdog may act on it.
    if(!bot->obstructed)
        b->blockedtime = b->blockedstrikes = 0;
    else if(!watch(bot, b->blockedtime, b->blockedstrikes, elapsed))
        return;
    if(!watchnode(bot, elapsed))
        return;
    // Zero means the bot has not walked yet, so there is no moment to count from.
    if(!b->lastmoved)
        return;
    const int t = gamemillis - b->lastmoved;
    if(t <= 1000)
        b->idlestrikes = 0;
    else if(t > (b->idlestrikes + 1) * 1000)
    {
        // This watchdog starts at strike 4, since without a walk there is no node to blame. Past
        // 1000 ms the plans are cleared, past 2000 the flags too, and past 3000 strike 6 kills the
        // bot.
        b->idlestrikes++;
        strike(bot, b->idlestrikes + 3);
    }
}

void botcheckidle(gameplayer *bot, bool moved)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return;
    if(moved)
    {
        // carried or falling: it is not standing still
        b->nodewaittime = b->nodestrikes = 0;
        return;
    }
    // A waiting bot is judged by its node alone, not by blockage or by the time since it last
    // walked.
    watchnode(bot, gamemillis - b->lastthink);
}

// ---- debug drawing ----------------------------------------------------------------------------

static const char *const goalkindnames[] = {"wait", "defend", "pursue", "interest"};
static const char *const targetkindnames[] = {"none", "node", "player", "affinity", "entity"};

static const char *goalkindname(int kind)
{
    return kind >= 0 && kind < int(sizeof(goalkindnames) / sizeof(goalkindnames[0])) ? goalkindnames[kind] : "?";
}

static const char *targetkindname(int kind)
{
    // Target kinds start at -1, so the table is shifted by one: -1 gives "none" and 0 gives
    // "node". A kind outside the table prints as "?".
    return kind >= -1 && kind + 1 < int(sizeof(targetkindnames) / sizeof(targetkindnames[0])) ? targetkindnames[kind + 1] : "?";
}

static void debugtape(const float *from, const float *to, float lift, int kind, int colour)
{
    tapeparticle(makevec3(from[0], from[1], from[2] + lift), makevec3(to[0], to[1], to[2] + lift), 1, kind, colour, 0.28f, nullptr);
}

void drawbotroute(gameplayer *bot, float lift)
{
    const botinfo *b = bot->botrecord;
    if(!b)
        return;
    // A segment needs both its ends, so the loop starts at 1, and an empty or one-node route draws
    // nothing.
    for(int i = 1; i < b->route.count; i++)
        if(validnode(b->route[i]) && validnode(b->route[i - 1]))
            debugtape(waypoints[b->route[i]].position, waypoints[b->route[i - 1]].position, lift, 8, 0xFFFFFF);
    if(aidebug < 5)
        return;
    float feet[3];
    feetof(bot, feet);
    // A move point of all zeros means there is none; stand() in the movement code sets it so.
    if(b->movepoint[0] || b->movepoint[1] || b->movepoint[2])
        debugtape(feet, b->movepoint, 0, 9, 0x00FFFF);
    if(validnode(b->nextnode))
        debugtape(feet, waypoints[b->nextnode].position, 0, 9, 0xFF00FF);
    if(validnode(bot->lastwaypoint))
        debugtape(feet, waypoints[bot->lastwaypoint].position, 0, 9, 0xFFFF00);
    // The line runs from the feet through the recent nodes in list order, which puts the node of
    // the latest strike first. Free slots are passed over without breaking the chain.
    const float *from = feet;
    for(int n : b->recentnodes)
        if(validnode(n))
        {
            debugtape(from, waypoints[n].position, 0, 9, 0x884400);
            from = waypoints[n].position;
        }
}

// One line of text above the bot, each line 2 units above the last.
static void debugline(vec3 &at, const char *text)
{
    textparticle(at, text, 20, 1, 0xFFFFFF, 2, 0);
    at.z += 2;
}

static void drawbotlabels(gameplayer *bot, int k, int n)
{
    const botinfo *b = bot->botrecord;
    vec3 at = makevec3(bot->origin[0], bot->origin[1], bot->origin[2] + bot->headroom + 7);
    char text[256];
    // Each bot's route is lifted by its share of 4 units, so routes over the same nodes stay
    // apart: the first of four bots gets 1 unit, the last 4.
    if(aidebug >= 4)
        drawbotroute(bot, float(k) / float(n) * 4);
    if(aidebug >= 3)
    {
        snprintf(text, sizeof(text), "node: %d route: %d (%d)", bot->lastwaypoint, b->route.empty() ? -1 : b->route[0], b->route.count);
        debugline(at, text);
    }
    for(int i = b->goalstack.count - 1; i >= 0; i--)
    {
        const botgoal &g = b->goalstack[i];
        const bool top = i == b->goalstack.count - 1;
        snprintf(text, sizeof(text), "%s%s (%d ms) %s:%d", top ? "\fg" : "\fy", goalkindname(g.kind), gamemillis - g.startmillis,
                 targetkindname(g.targetkind), g.target);
        debugline(at, text);
        // Level 2 shows the top goal alone; higher levels list the stack downwards, with the top
        // entry in another colour.
        if(aidebug == 2)
            break;
    }
    if(aidebug >= 3)
    {
        if(b->favouritegun >= 0 && b->favouritegun <= 11)
            debugline(at, weapontable[b->favouritegun].name);
        const gameplayer *e = b->enemy >= 0 ? playerbynum(b->enemy) : nullptr;
        if(e)
            debugline(at, playerlabel(e));
    }
}

static void drawwaypointlinks(int i)
{
    const waypoint &w = waypoints[i];
    for(uint16_t link : w.links)
    {
        if(!link)
            break;
        if(validnode(link))
            tapeparticle(makevec3(w.position[0], w.position[1], w.position[2]),
                         makevec3(waypoints[link].position[0], waypoints[link].position[1], waypoints[link].position[2]), 1, 8,
                         0x0000FF, 0.28f, nullptr);
    }
}

void botdebugdraw()
{
    if(aidebug >= 2)
    {
        int n = 0;
        // Dead bots count here but not in k below, so k stays at or below n, and n is at least 1
        // whenever a label divides by it.
        for(const gameplayer *d : players)
            if(d->botrecord)
                n++;
        int k = 0;
        for(gameplayer *d : players)
            if(d->botrecord && d->lifestate == lifealive)
                drawbotlabels(d, ++k, n);
    }
    if(aidebug >= 4)
        for(int i : botavoid.indices)
            if(validnode(i))
                periodicsplashparticles(13, 2, 40, makevec3(waypoints[i].position[0], waypoints[i].position[1], waypoints[i].position[2]),
                                        0xFF6600, 1.5f, 150, 2, 1);
    if(!showwaypoints && aidebug != 6)
        return;
    // A radius of 0 means no limit, so the links of the whole set are drawn, from node 1 on.
    if(!showwaypointsradius)
    {
        for(int i = 1; i < waypoints.count; i++)
            drawwaypointlinks(i);
        return;
    }
    static dynarray<int32_t> nearby;
    // The list is static to keep its storage between frames, so it has to be emptied before each
    // search.
    nearby.count = 0;
    findwaypointswithin(camerabody->origin, 0, float(showwaypointsradius), nearby);
    for(int i : nearby)
        if(validnode(i))
            drawwaypointlinks(i);
}
