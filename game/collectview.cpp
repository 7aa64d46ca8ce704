// The skull collector modes' client view: bases from the map, skull placement, touches, the server's skull events, drawing and the HUD.
#include "game/collectview.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/geom.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/console.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"
#include "game/bots/botai.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/hud.h"
#include "game/player.h"
#include "game/radar.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/spectate.h"

// Keeps this client's copy of the bases, loose skulls and team scores, and turns player movement
// into requests to the server. setupfrommap fills the bases and empties the rest. checkplayer only
// queues messages when feet enter a base or come near a skull, and the methods from readskullsetup
// to skullstolen then change the lists and scores and play the effects. drawworld and drawhud read
// that state each time they draw. The bot methods read the same lists and code a target as one
// signed number. Base indices are positions in the list, while skulls are looked up by id because
// their positions change.
collectview collectmodeview;

enum
{
    TOUCHRANGE = 16 // a skull nearer than this to the feet is touched
};

bool ownskull(int skullteam, int botteam)
{
    // For a bot of team 1, skulls of team 1, 0 and -2 count as its own, and those of team 2 and -1
    // do not. skulltaken and drawworld test for below 0 instead of below 1, so a skull of team 0
    // comes out differently there for teams 1 and 2.
    return skullteam == botteam || (skullteam < 1 && skullteam != -botteam);
}

static const char *teamnameofindex(int team)
{
    return team == 1 ? "good" : team == 2 ? "evil" : "";
}

static int localteam()
{
    // Team indices depend on the local player's present team, so the effects and models coloured
    // by this value follow a team change without any stored state.
    return teamindex(player->team);
}

static float distance3(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Whether a point lies inside a base: 16 horizontally (as a squared 256) and 16 vertically.
static bool insidebase(const skullbase &b, const float *at)
{
    const float dx = at[0] - b.position[0], dy = at[1] - b.position[1];
    return dx * dx + dy * dy <= 256 && fabsf(at[2] - b.position[2]) <= 16;
}

static bool gameclipped(const float *at)
{
    // Masking with MATF_CLIP first leaves just the clip part of the material, so other material
    // bits at the point do not spoil the comparison.
    return (materialat(at) & MATF_CLIP) == MAT_GAMECLIP;
}

collectview::~collectview()
{
    dynarrayfree(bases);
    dynarrayfree(skulls);
}

void collectview::loadassets()
{
    queuemodelpreload("base/red");
    queuemodelpreload("base/blue");
    queuemodelpreload("skull/red");
    queuemodelpreload("skull/blue");
    // Sound 61 is played by skullstolen, 63 and 69 by skullsbanked.
    cachegamesound(61);
    cachegamesound(63);
    cachegamesound(69);
}

int collectview::consolecut(int, int h)
{
    // Takes three tenths of the height in whole numbers: a height of 1080 gives 324. Multiplying
    // before dividing keeps the precision.
    return h * 12 / 40;
}

int collectview::spawndelay(const gameplayer *p)
{
    return fivesecondrule(p);
}

void collectview::choosespawn(gameplayer *p)
{
    pickplayerspawn(p, -1, teamindex(p->team));
}

int collectview::scoreofteam(const char *team) const
{
    if(!strcmp(team, "good"))
        return scores[0];
    if(!strcmp(team, "evil"))
        return scores[1];
    // Any name other than the two team names scores 0, just as a team without points does.
    return 0;
}

void collectview::teamscorelist(dynarray<teamscorepair> &list) const
{
    // A team at zero is left out, so the list is empty until somebody has scored.
    if(scores[0])
        dynarrayadd(list, teamscorepair{"good", scores[0]});
    if(scores[1])
        dynarrayadd(list, teamscorepair{"evil", scores[1]});
}

// ---- set-up --------------------------------------------------------------------------

void collectview::setupfrommap()
{
    // The lists must be emptied before the walk, since each base takes its index from the list's
    // length. Skulls already lying come afterwards through readskullsetup.
    dynarrayshrink(bases, 0);
    dynarrayshrink(skulls, 0);
    scores[0] = scores[1] = 0;
    for(const liveentity *e : gameentities())
    {
        // Empty entity slots, flags of other teams and flags past the cap are skipped without
        // taking an index, so base numbers have no gaps and follow the entity order.
        if(!e || e->type != ENT_FLAG || (e->attr2 != 1 && e->attr2 != 2) || bases.count >= MAXSKULLBASES)
            continue;
        skullbase *b = dynarrayaddzero(bases);
        b->index = bases.count - 1;
        b->team = e->attr2;
        memcpy(b->position, e->o, sizeof(b->position));
        vec3 top = makevec3(e->o[0], e->o[1], e->o[2]);
        // The blue model gives the height for both teams, so the skull floats 3 units above the
        // same top whichever colour the base is drawn in.
        addmodeltop(top, "base/blue");
        b->skullpos[0] = top.x;
        b->skullpos[1] = top.y;
        b->skullpos[2] = top.z + 3;
        b->light = bodylight();
        memcpy(b->light.colour, e->lightcolour, sizeof(b->light.colour));
        memcpy(b->light.direction, e->lightdir, sizeof(b->light.direction));
    }
}

void collectview::writeinit(packetbuffer &p)
{
    encint(p, msg_skullsetup);
    // The index is not sent; the order of the list stands for it. The bases must therefore stay in
    // this order, as the later messages name them by number.
    encint(p, bases.count);
    for(const skullbase &b : bases)
    {
        encint(p, b.team);
        writecoordinates(p, b.position);
    }
}

// ---- skulls --------------------------------------------------------------------------

int collectview::findskull(int id) const
{
    for(int i = 0; i < skulls.count; i++)
        if(skulls[i].id == id)
            return i;
    // No skull has index -1, so callers test for a negative result before they touch the list. An
    // unknown id is an ordinary case, since placeskull may have found no room for that skull.
    return -1;
}

void collectview::removeskull(int i)
{
    // The index must come from a successful findskull, as nothing is checked here. The order of
    // the list is not kept, so an index or pointer held from before the call may afterwards mean
    // another skull. Removing the last one merely copies it onto itself before the list shrinks.
    skulls[i] = skulls[skulls.count - 1];
    dynarrayshrink(skulls, skulls.count - 1);
}

looseskull *collectview::placeskull(const float *at, float yaw, int id, int team)
{
    // one small body for every placement, as a dropped skull is about that big
    static dynent body;
    // The body is static and keeps its values between calls, so its size and origin are set anew
    // each time. With an eye level of 4 and the origin raised by 4, its feet start at the height
    // of the given point.
    body.radius = body.xextent = body.yextent = body.eyelevel = body.headroom = 4;
    body.origin[0] = at[0];
    body.origin[1] = at[1];
    body.origin[2] = at[2] + 4;
    float d[3];
    yawpitchdir(yaw, 0, 1, 0, d);
    // The start is pushed 4 units along the yaw before the sweep, so that the skull lies beside
    // the point it came from and not right on it.
    for(int k = 0; k < 3; k++)
        body.origin[k] += 4 * d[k];
    sweepbody(&body, makevec3(d[0], d[1], d[2]), 12, 1);
    float spot[3] = {body.origin[0], body.origin[1], body.origin[2]};
    // Nothing has been added to the list yet, so a failed placement leaves it unchanged and later
    // messages about this id find no skull.
    if(!settletofloor(spot, 4, 4) || spot[2] < 0)
        return nullptr;
    // The pointer is into the list itself, so callers use it at once, before another skull is
    // added or removed. The light is left at its default here; skullsdropped and skullstolen set
    // it through lightskull.
    looseskull *s = dynarrayaddzero(skulls);
    s->id = id;
    s->team = team;
    s->landtime = gamemillis;
    memcpy(s->position, spot, sizeof(s->position));
    s->light = bodylight();
    return s;
}

// A dropped or stolen skull takes the light where it lies.
static void lightskull(looseskull &s)
{
    lightatpoint(makevec3(s.position[0], s.position[1], s.position[2] + 5), s.light.colour, s.light.direction, false, nullptr, 0.4f);
}

// The server's count of a player's skulls, held to what one can carry: each
// is drawn over the carrier every frame.
static int carriedcount(int carried)
{
    return carried < 0 ? 0 : (carried > MAXCARRIEDSKULLS ? MAXCARRIEDSKULLS : carried);
}

void collectview::readskullsetup(bytebuffer &p, bool takescores)
{
    // The scores are read even when takescores is false, because the skull count follows them in
    // the message. Initialisers in one declaration run from left to right, so good is the first
    // number and evil the second.
    const int good = decint(p), evil = decint(p);
    if(takescores && !p.overread())
    {
        scores[0] = good;
        scores[1] = evil;
    }
    const int count = decint(p);
    for(int i = 0; i < count; i++)
    {
        int v[6];
        for(int &x : v)
            x = decint(p);
        // The count comes from the message and may be larger than what follows. Checking for an
        // over-read after each skull ends the loop at the first incomplete one, before it is
        // placed.
        if(p.overread())
            return;
        // Positions travel as sixteenths of a unit, so 808 becomes 50.5. The six numbers are id,
        // team, yaw and then the three coordinates.
        const float at[3] = {v[3] / 16.0f, v[4] / 16.0f, v[5] / 16.0f};
        placeskull(at, float(v[2]), v[0], v[1]);
    }
    for(;;)
    {
        const int cn = decint(p), carried = decint(p);
        if(p.overread() || cn < 0)
            return;
        // Both numbers of the pair have been read by now, so skipping an out-of-range client
        // number keeps the reading in step. A negative number ends the list.
        if(cn > 255)
            continue;
        if(gameplayer *d = ensureplayer(cn))
            d->skullscarried = carriedcount(carried);
    }
}

void collectview::skulltaken(gameplayer *p, int id, int carried)
{
    const int i = findskull(id);
    if(i >= 0)
    {
        // The skull's team is copied before removeskull, which puts another skull into this slot.
        const int team = skulls[i].team, u = teamindex(p->team);
        const bool own = team == u || (team < 0 && team != -u);
        playmodesound(own ? 9 : 10, p == player ? nullptr : p->origin);
        removeskull(i);
    }
    // The count is set even when the id is unknown, so the carried number stays right if this
    // client never managed to place the skull.
    p->skullscarried = carriedcount(carried);
}

void collectview::skullsdropped(gameplayer *p, int id, int team, float yaw, const float *at, bool first)
{
    // Without a place for the skull there is no trail either, and for the first skull the sound
    // and the burst are skipped as well.
    looseskull *s = placeskull(at, yaw, id, team);
    if(!s)
        return;
    lightskull(*s);
    const vec3 o = makevec3(p->origin[0], p->origin[1], p->origin[2]);
    const bool ours = team == localteam();
    if(first)
    {
        const int colour = ours ? 0x2020FF : 0x802020;
        playmodesound(13, p->origin);
        fireballparticle(o, 4.8f, 10, 500, colour, 4.8f);
        splashparticles(12, 50, 250, o, colour, 0.24f, 150, 2);
    }
    tapeparticle(o, makevec3(s->position[0], s->position[1], s->position[2] + 3), 500, 9, ours ? 0x2222FF : 0xFF2222, 1, nullptr);
}

void collectview::bankburst(const float *at, int team)
{
    const bool ours = team == localteam();
    const int colour = ours ? 0x2020FF : 0x802020;
    static const float own[3] = {0.25f, 0.25f, 1.0f}, other[3] = {1.0f, 0.25f, 0.25f};
    const vec3 o = makevec3(at[0], at[1], at[2]);
    fireballparticle(o, 30, 10, -1, colour, 4.8f);
    newdynlight(at, 35, ours ? own : other, 900, 100, 0, 0, nullptr, nullptr);
    splashparticles(12, 150, 300, o, colour, 0.24f, 150, 2);
}

void collectview::skullsbanked(gameplayer *p, int base, int deposited, int team, int score, int flags)
{
    if(validbase(base))
    {
        skullbase &at = bases[base];
        // drawworld shows this base's skull at half strength for the next 4999 ms to a living
        // player who carries nothing.
        at.stealtime = gamemillis;
        bool first = true;
        for(const skullbase &j : bases)
        {
            // Only the bases of the scoring team count here. The first one gets a burst, and each
            // one that lies elsewhere sends a trail to the base where the deposit was made.
            if(j.team != team)
                continue;
            if(first)
                bankburst(j.skullpos, team);
            first = false;
            if(!memcmp(j.skullpos, at.skullpos, sizeof(j.skullpos)))
                continue;
            bankburst(at.skullpos, team);
            tapeparticle(makevec3(j.skullpos[0], j.skullpos[1], j.skullpos[2]), makevec3(at.skullpos[0], at.skullpos[1], at.skullpos[2]),
                         600, 9, team == localteam() ? 0x2222FF : 0xFF2222, 1, nullptr);
        }
    }
    p->skullscarried = 0;
    p->flags = flags;
    // The score is the team's new total and not an addition, so it replaces the stored one. The
    // check keeps any other team number from indexing outside the two scores.
    if(team == 1 || team == 2)
        scores[team - 1] = score;
    const char *teamtext = viewteamphrase("your team", teamnameofindex(team), "the enemy team");
    consoleprinttype(CON_GAMEINFO, "%s collected %d %s for %s", viewplayername(p), deposited, deposited == 1 ? "skull" : "skulls", teamtext);
    playmodesound(team == localteam() ? 63 : 69, nullptr);
    if(score >= 50)
        consoleprinttype(CON_GAMEINFO, "%s collected %d skulls", teamtext, score);
}

void collectview::skullexpired(int id)
{
    const int i = findskull(id);
    if(i < 0)
        return;
    // The sound needs the skull's position, so it is played before the removal overwrites the
    // slot.
    playmodesound(9, skulls[i].position);
    removeskull(i);
}

void collectview::skullstolen(gameplayer *p, int thiefteam, int base, int robbedteam, int robbedscore, const float *at, int id, float yaw,
                              bool first)
{
    // One theft may arrive as several pairs, and the robbed team's total is the same news for all
    // of them. It is stored once, and before the returns below, so a bad base number or a skull
    // without a place does not lose it.
    if(first && (robbedteam == 1 || robbedteam == 2))
        scores[robbedteam - 1] = robbedscore;
    looseskull *s = placeskull(at, yaw, id, thiefteam);
    if(s)
    {
        lightskull(*s);
        if(first)
            playmodesound(13, s->position);
    }
    if(!validbase(base))
        return;
    skullbase &b = bases[base];
    if(first)
    {
        b.stealtime = gamemillis;
        consoleprinttype(CON_GAMEINFO, "%s stole a skull from %s", viewplayername(p),
                         viewteamphrase("your team", teamnameofindex(robbedteam), "the enemy team"));
        playmodesound(61, b.skullpos);
    }
    if(s)
        tapeparticle(makevec3(b.skullpos[0], b.skullpos[1], b.skullpos[2]), makevec3(s->position[0], s->position[1], s->position[2] + 3), 500,
                     9, thiefteam == localteam() ? 0x2222FF : 0xFF2222, 1, nullptr);
}

// ---- touches -------------------------------------------------------------------------

void collectview::checkplayer(gameplayer *p)
{
    if(p->lifestate != lifealive)
        return;
    // The origin is at eye height, while bases and skulls are compared with the feet.
    const float feet[3] = {p->origin[0], p->origin[1], p->origin[2] - p->eyelevel};
    float *last = p->lastskullpos;
    const int team = teamindex(p->team);
    // A player with empty hands who has not moved cannot have entered a base, so the walk is
    // skipped. A carrier is checked even when standing still, since skulls may be gained inside an
    // enemy base.
    if(p->skullscarried > 0 || memcmp(feet, last, sizeof(feet)))
        for(const skullbase &b : bases)
        {
            if((b.team != 1 && b.team != 2) || b.team == team || !insidebase(b, feet))
                continue;
            // an empty-handed thief asks once on the frame it enters
            if(p->skullscarried > 0 || !insidebase(b, last))
            {
                queuemsg(msg_skullsbanked, "rci", p, b.index);
                // Clearing the count at once stops the same load from being offered again on the
                // next frame; the server's later messages set the real number.
                p->skullscarried = 0;
            }
        }
    if(p->skullscarried < MAXCARRIEDSKULLS)
        for(const looseskull &s : skulls)
            if(distance3(s.position, feet) < TOUCHRANGE && distance3(s.position, last) >= TOUCHRANGE && !gameclipped(feet) &&
               !gameclipped(s.position))
                queuemsg(msg_skulltaken, "rci", p, s.id);
    // Must come after both loops, which need the previous position to tell entering from staying.
    memcpy(last, feet, sizeof(feet));
}

// ---- drawing -------------------------------------------------------------------------

void collectview::drawworld()
{
    const int t = localteam();
    vec3 top = makevec3(0, 0, 0);
    // The height of the skull model is measured once, so that each base's skull can be lowered by
    // half of it and float centred on its point.
    addmodeltop(top, "skull/red");
    const bool particles = canspawnparticles();
    for(skullbase &b : bases)
    {
        const bool ours = b.team == t;
        drawmodel(&b.light, ours ? "base/blue" : "base/red", 164, makevec3(b.position[0], b.position[1], b.position[2]), 0, 0, 21, nullptr,
                  nullptr, 0, 0, 1);
        if(particles)
            areaparticles(4, makevec3(b.skullpos[0], b.skullpos[1], b.skullpos[2] - 4.5f), 1.0f, 0.5f, ours ? 0x2020FF : 0x802020, 3, 2.0f,
                          200, 600, -15);
        // a base just robbed or filled shows its skull faded to an empty-handed player
        const bool faded = player->lifestate == lifealive && player->skullscarried <= 0 && gamemillis <= b.stealtime + 4999;
        const vec3 at = makevec3(b.skullpos[0], b.skullpos[1], b.skullpos[2] - (0.5f * top.z + sinf(gamemillis / 100.0f) / 20));
        drawmodel(&b.light, ours ? "skull/blue" : "skull/red", 164, at, gamemillis / 10.0f, 0, 21, nullptr, nullptr, 0, 0, faded ? 0.5f : 1);
        const int score = b.team == 1 || b.team == 2 ? scores[b.team - 1] : 0;
        snprintf(b.scoretext, sizeof(b.scoretext), "%d", score);
        // a copy: the bases are rebuilt at the next game start while the particle may live on
        if(particles && b.scoretext[0])
            textparticle(makevec3(b.skullpos[0], b.skullpos[1], b.skullpos[2] + 5), b.scoretext, 20, 1, ours ? 0x6496FF : 0xFF4B19, 2.0f,
                               0);
    }
    for(looseskull &s : skulls)
    {
        const bool blue = s.team == t || (s.team < 0 && s.team != -t);
        // Adding the position to the phase keeps neighbouring skulls from bobbing in step.
        const vec3 at = makevec3(s.position[0], s.position[1], s.position[2] + 1 + sinf(gamemillis / 100.0f + s.position[0] + s.position[1]) / 20);
        drawmodel(&s.light, blue ? "skull/blue" : "skull/red", 164, at, gamemillis / 10.0f, 0, 23, nullptr, nullptr, 0, 0, 1);
    }
    // When the viewed player's body is not shown, the skulls above it are left out too, or they
    // would hang over the camera.
    const gameplayer *excluded = playerbodyshown() ? nullptr : viewedplayer();
    for(const gameplayer *p : players)
    {
        if(p == excluded || p->lifestate != lifealive || p->skullscarried <= 0)
            continue;
        float above[3] = {p->origin[0], p->origin[1], p->origin[2] + p->headroom + 5};
        bodylight light;
        lightatpoint(makevec3(above[0], above[1], above[2]), light.colour, light.direction, false, nullptr, 0.4f);
        light.time = gamemillis;
        // The colours are reversed compared with the loose skulls: a carrier of the local team
        // shows red ones, any other carrier blue.
        const char *model = teamindex(p->team) == t ? "skull/red" : "skull/blue";
        for(int k = 0; k < p->skullscarried; k++)
        {
            drawmodel(&light, model, 164, makevec3(above[0], above[1], above[2]), p->yaw + 90, 0, 23, nullptr, nullptr, 0, 0, 1);
            // Skulls stack 6 units apart, starting 5 above the head, so a full load of five puts
            // the last at 29. carriedcount bounds this loop.
            above[2] += 6;
        }
    }
}

void collectview::drawhud(gameplayer *d, int w, int h)
{
    // The height is a divisor on the next step.
    if(h <= 0)
        return;
    // The width is scaled to a height of 1800, so 1920 by 1080 gives 3200.
    const int fw = w * 1800 / h;
    if(d->lifestate == lifealive && d->skullscarried > 0)
    {
        const bool quad = d->quadtimeleft > 0;
        glEnable(GL_TEXTURE_2D);
        glPushMatrix();
        glScalef(2, 2, 1);
        // These coordinates are doubled by the scale above: 825 lands at 1650 and 905 at 1810. The
        // icon below is drawn unscaled and moves by the same 160 when quad is running, so number
        // and icon stay together.
        painttextf("%d", quad ? 905 : 825, 822, d->skullscarried);
        glPopMatrix();
        drawitemicon(15, quad ? 1650.0f : 1490.0f, 1650, 120);
    }
    dynarray<radaritem> items;
    collectlayer(*this, d, fw, items);
    teammatelayer(d, fw, items);
    drawradar(d, w, h, items, spawndelay(d), true);
    dynarrayfree(items);
}

// ---- bots ----------------------------------------------------------------------------

void collectview::botfindtargets(gameplayer *bot, botgoal *, dynarray<botinterest> &list)
{
    const int team = teamindex(bot->team);
    const float feet[3] = {bot->origin[0], bot->origin[1], bot->origin[2] - bot->eyelevel};
    if(bot->skullscarried > 0)
    {
        // With three or more skulls the value for a base becomes ten times smaller: 40000 gives
        // 400 with two skulls and 40 with three.
        const float divisor = bot->skullscarried <= 2 ? 100.0f : 1000.0f;
        for(const skullbase &b : bases)
            if(b.team != team)
                dynarrayadd(list, botinterest{BOTGOAL_PURSUE, nearestwaypoint(b.position, 64, true), -(b.index + 1), BOTTARGET_AFFINITY,
                                              squaredist(feet, b.position) / divisor});
        // A full bot gets no skull targets, as checkplayer would not ask for another skull anyway.
        if(bot->skullscarried >= MAXCARRIEDSKULLS)
            return;
    }
    for(const looseskull &s : skulls)
        dynarrayadd(list, botinterest{BOTGOAL_PURSUE, nearestwaypoint(s.position, 64, true), s.id, BOTTARGET_AFFINITY,
                                      squaredist(feet, s.position) / (ownskull(s.team, team) ? 1.0f : 10.0f)});
}

bool collectview::botcheckgoal(gameplayer *bot, botgoal *goal)
{
    if(botlowhealth(bot))
        return false;
    const int team = teamindex(bot->team);
    int target = 0;
    if(bot->skullscarried <= 0)
    {
        const looseskull *best = nullptr;
        float bestvalue = 0;
        for(const looseskull &s : skulls)
        {
            // A skull that is not the bot's own counts as ten times nearer: one at 300 units has
            // the value 30 and beats an own skull at 50. Among equal values the first in the list
            // wins.
            const float value = distance3(bot->origin, s.position) / (ownskull(s.team, team) ? 1.0f : 10.0f);
            if(!best || value < bestvalue)
            {
                best = &s;
                bestvalue = value;
            }
        }
        // The goal is refreshed only once a route has been found, so a skull that cannot be
        // reached ends the check without trying the next best one.
        if(!best || !routebottopoint(bot, goal, best->position, 1, 0))
            return false;
        target = best->id;
    }
    else
    {
        const skullbase *best = nullptr;
        float bestdist = 0;
        for(const skullbase &b : bases)
        {
            if(b.team == team)
                continue;
            const float d = distance3(bot->origin, b.position);
            if(!best || d < bestdist)
            {
                best = &b;
                bestdist = d;
            }
        }
        if(!best || !routebottopoint(bot, goal, best->position, 1, 0))
            return false;
        target = -(best->index + 1);
    }
    refreshbotgoal(bot, BOTGOAL_PURSUE, BOTTARGET_AFFINITY, target);
    return true;
}

bool collectview::botpursue(gameplayer *bot, botgoal *goal)
{
    const int t = goal->target;
    if(t < 0)
    {
        // Turns the coded target back into an index: -1 is base 0 and -3 is base 2. The range is
        // tested before the base is read, and the goal is given up if the bot has lost or banked
        // its skulls meanwhile.
        const int i = -t - 1;
        if(bot->skullscarried <= 0 || !validbase(i) || bases[i].team == teamindex(bot->team))
            return false;
        return routebottopoint(bot, goal, bases[i].position, 1, 0);
    }
    if(t == 0)
        return false;
    // The id is looked up anew on each call, since the skull may have been taken or expired and
    // others may have changed places in the list.
    const int i = findskull(t);
    return i >= 0 && routebottopoint(bot, goal, skulls[i].position, 1, 0);
}
