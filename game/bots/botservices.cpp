// The recording stand-in for the bots' goal machinery, and the goal refresh the mode views share.
#include "game/bots/botservices.h"

#include <cstring>

#include "engine/shell/shell.h"
#include "game/player.h"

// Stands in for the bots' goal machinery by logging requests and giving preset answers. Routing,
// guarding, targeting, assisting, interest picking and wandering each append an entry through
// record, and all but assisting return the botserviceanswer of their kind. The health test, the
// goal search and refreshbotgoal work on real player data instead and leave the log alone.
dynarray<botservicecall> botservicecalls;
bool botserviceanswer[BOTCALL_KINDS] = {false, false, false, false, false, false};

static botservicecall *record(int kind, gameplayer *bot, const float *position)
{
    // Starts zeroed, so a null position reads as (0,0,0) and fields the caller skips are zero.
    // Callers fill the entry before recording another, since growing the array may move it.
    botservicecall *c = dynarrayaddzero(botservicecalls);
    c->kind = kind;
    c->bot = bot;
    if(position)
        memcpy(c->position, position, sizeof(c->position));
    return c;
}

bool routebottopoint(gameplayer *bot, botgoal *, const float *position, int, int)
{
    record(BOTCALL_ROUTE, bot, position);
    return botserviceanswer[BOTCALL_ROUTE];
}

bool botlowhealth(const gameplayer *bot)
{
    // the skill's own threshold comes with the bots' behaviour
    return bot->health < 50;
}

bool botswithgoal(dynarray<int> &out, const gameplayer *bot, int kind, int targetkind, int target, bool teammatesonly)
{
    // Matches are appended to what out already holds, so the result compares with this count
    // instead of testing for an empty list.
    const int before = out.count;
    for(const gameplayer *d : players)
    {
        // Bots run by other clients have no record here and are passed over.
        if(d == bot || !d->botrecord || d->botrecord->goalstack.count == 0)
            continue;
        if(teammatesonly && strcmp(d->team, bot->team))
            continue;
        // Only the current goal counts; a matching goal deeper in the stack is ignored.
        const botgoal &g = d->botrecord->goalstack[d->botrecord->goalstack.count - 1];
        if(g.kind == kind && g.targetkind == targetkind && g.target == target)
            dynarrayadd(out, d->clientnum);
    }
    return out.count > before;
}

bool botdefendspot(gameplayer *bot, botgoal *, const float *position, float guardradius, float walkradius, int mode)
{
    botservicecall *c = record(BOTCALL_DEFENDSPOT, bot, position);
    c->guardradius = guardradius;
    c->walkradius = walkradius;
    c->mode = mode;
    return botserviceanswer[BOTCALL_DEFENDSPOT];
}

bool bottargetenemy(gameplayer *bot, botgoal *, gameplayer *enemy, int)
{
    // A null enemy is recorded with a zero position.
    botservicecall *c = record(BOTCALL_TARGETENEMY, bot, enemy ? enemy->origin : nullptr);
    c->enemy = enemy;
    return botserviceanswer[BOTCALL_TARGETENEMY];
}

void botassistinterests(gameplayer *bot, botgoal *, dynarray<botinterest> &, bool allteammates)
{
    record(BOTCALL_ASSIST, bot, nullptr)->mode = allteammates;
}

bool botpickinterest(gameplayer *bot, botgoal *, dynarray<botinterest> &)
{
    record(BOTCALL_PICKINTEREST, bot, nullptr);
    return botserviceanswer[BOTCALL_PICKINTEREST];
}

bool botwander(gameplayer *bot, botgoal *, float mindist, float maxdist)
{
    botservicecall *c = record(BOTCALL_WANDER, bot, nullptr);
    c->guardradius = mindist;
    c->walkradius = maxdist;
    return botserviceanswer[BOTCALL_WANDER];
}

void refreshbotgoal(gameplayer *bot, botgoal *goal, int kind, int targetkind, int target)
{
    // A reused goal keeps its own kind and targetkind; the arguments for those matter only when a
    // goal is pushed.
    if(goal && ((goal->kind == BOTGOAL_PURSUE && goal->targetkind == BOTTARGET_AFFINITY) ||
                (goal->kind == BOTGOAL_INTEREST && goal->targetkind == BOTTARGET_NODE)))
    {
        goal->target = target;
        goal->startmillis = gamemillis;
        goal->idle = 0;
        goal->wandering = false;
        return;
    }
    if(!bot->botrecord)
        return;
    // The zeroed entry starts with idle 0 and wandering false, like a reused one. The push may
    // move the stack, so goal pointers taken from it earlier shouldn't be used afterwards.
    botgoal *g = dynarrayaddzero(bot->botrecord->goalstack);
    g->kind = kind;
    g->startmillis = gamemillis;
    g->targetkind = targetkind;
    g->target = target;
}
