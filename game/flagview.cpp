// The flag modes' client view: flags from the map, the server's flag events, flag touches and spawns near the hold flag.
#include "game/flagview.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/geom.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/text.h"
#include "engine/script/console.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/hud.h"
#include "game/player.h"
#include "game/radar.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"

// Keeps the client's list of flags in step with the server and draws it. setupfrommap must build
// the list first, because the messages name flags by their index in it. checkplayer only asks for
// a flag; its carrier changes when flagtaken runs. Handlers that animate a move read
// flagdisplayposition before they change the carrier or the drop, since it derives the shown place
// from that state. One bit per flag in a player's flagstouched keeps a single touch from being
// requested every time it is checked.
ctfview flagmodeview;

enum
{
    TOUCHRANGE = 16,     // nearer than this a flag is touched
    FLAGMOVEMILLIS = 500 // smoothing after a take or a drop
};

static bool holdmode()
{
    // Both bits have to be set, so M_HOLD without M_CTF does not count.
    return (currentmodebits() & (M_CTF | M_HOLD)) == (M_CTF | M_HOLD);
}

static bool protectmode()
{
    return (currentmodebits() & (M_CTF | M_PROTECT)) == (M_CTF | M_PROTECT);
}

static const char *teamnameofindex(int team)
{
    return team == 1 ? "good" : team == 2 ? "evil" : "";
}

static float distance3(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// The origin sits at eye height: with z 30 and an eye level of 14 the feet are at 16. Flag
// distances are measured from there.
static void feetof(const gameplayer *p, float *feet)
{
    feet[0] = p->origin[0];
    feet[1] = p->origin[1];
    feet[2] = p->origin[2] - p->eyelevel;
}

// The work is done unsigned so that bit 31 can be used as well; flag must be from 0 to 31.
static void setbit(gameplayer *p, int flag, bool on)
{
    const uint32_t bit = uint32_t(1) << flag;
    p->flagstouched = int32_t(on ? uint32_t(p->flagstouched) | bit : uint32_t(p->flagstouched) & ~bit);
}

static bool hasbit(const gameplayer *p, int flag)
{
    return (uint32_t(p->flagstouched) >> flag) & 1;
}

static const char *teamphrasefor(int team)
{
    return viewteamphrase("your team", teamnameofindex(team), "the enemy team");
}

// A flash where a flag appears or leaves, in the team's colours.
static void flagburst(const float *at, int team)
{
    // Colours are relative to the viewer: team 0 is neutral, the local player's own team is blue
    // and the other is red, whatever the teams are called.
    const int colour = team == 0 ? 0xFF8080 : team == teamindex(player->team) ? 0x2020FF : 0x802020;
    static const float lights[3][3] = {{1, 0.75f, 0.5f}, {0.25f, 0.25f, 1}, {1, 0.25f, 0.25f}};
    const float *light = lights[team == 0 ? 0 : team == teamindex(player->team) ? 1 : 2];
    const vec3 o = makevec3(at[0], at[1], at[2]);
    fireballparticle(o, 30, 10, -1, colour, 4.8f);
    newdynlight(at, 35, light, 900, 100, 0, 0, nullptr, nullptr);
    splashparticles(12, 150, 300, o, colour, 0.24f, 150, 2);
}

// The effect of a flag moving from one place to another (x below 0: no place).
static void flagmove(int team, const float *from, const float *to)
{
    const float raisedfrom[3] = {from[0], from[1], from[2] + 8}, raisedto[3] = {to[0], to[1], to[2] + 8};
    if(from[0] >= 0)
        flagburst(raisedfrom, team);
    // A flag that did not move gets the one burst above and no trail. The comparison is bytewise,
    // so it takes exactly equal coordinates.
    if(!memcmp(from, to, 3 * sizeof(float)))
        return;
    if(to[0] >= 0)
        flagburst(raisedto, team);
    if(from[0] >= 0 && to[0] >= 0)
    {
        const int colour = team == 0 ? 0xFFC0A0 : team == teamindex(player->team) ? 0x2222FF : 0xFF2222;
        tapeparticle(makevec3(raisedfrom[0], raisedfrom[1], raisedfrom[2]), makevec3(raisedto[0], raisedto[1], raisedto[2]), 600, 9, colour,
                     1, nullptr);
    }
}

ctfview::~ctfview()
{
    dynarrayfree(holdspawns);
    dynarrayfree(flags);
}

void ctfview::loadassets()
{
    if(holdmode())
        queuemodelpreload("flags/neutral");
    else
    {
        queuemodelpreload("flags/red");
        queuemodelpreload("flags/blue");
    }
    static const int sounds[] = {60, 61, 62, 63, 64, 69};
    for(int n : sounds)
        cachegamesound(n);
}

// Once a flag has changed hands or place, earlier touches no longer count. Clearing the bit for
// all players lets someone already standing there request it again.
void ctfview::clearflagbits(int flag)
{
    for(gameplayer *d : players)
        setbit(d, flag, false);
}

// The order of the entities decides each flag's index. Hold mode collects the possible homes in
// holdspawns instead and makes a single flag for all of them.
void ctfview::setupfrommap()
{
    dynarrayshrink(holdspawns, 0);
    dynarrayshrink(flags, 0);
    goodscore = evilscore = 0;
    const bool hold = holdmode();
    for(const liveentity *e : gameentities())
    {
        if(!e)
            continue;
        if(hold && e->type == ENT_BASE && holdspawns.count < MAXHOLDSPAWNS)
        {
            holdspawn *h = dynarrayaddzero(holdspawns);
            memcpy(h->position, e->o, sizeof(h->position));
            memcpy(h->lightcolour, e->lightcolour, sizeof(h->lightcolour));
            memcpy(h->lightdir, e->lightdir, sizeof(h->lightdir));
        }
        else if(!hold && e->type == ENT_FLAG && (e->attr2 == 1 || e->attr2 == 2) && flags.count < MAXFLAGS)
        {
            ctfflag *f = dynarrayaddzero(flags);
            f->flagid = flags.count - 1;
            f->flagteam = e->attr2;
            memcpy(f->spawnlocation, e->o, sizeof(f->spawnlocation));
            f->spawnangle = e->attr1;
            memcpy(f->lightcolour, e->lightcolour, sizeof(f->lightcolour));
            memcpy(f->lightdir, e->lightdir, sizeof(f->lightdir));
            f->spawnindex = -1;
            // visiblesince is 0 for a hidden flag and otherwise the time its fade-in began. -1000
            // puts that a full second before time 0, so the flag is opaque from the start.
            f->visiblesince = protectmode() ? 0 : -1000;
        }
    }
    // Without a base on the map there is no flag at all. The flag made here has no home yet:
    // spawnindex -1 keeps it undrawn and untouchable until setholdspawn gives it one.
    if(hold && holdspawns.count > 0)
    {
        ctfflag *f = dynarrayaddzero(flags);
        f->spawnindex = -1;
        f->visiblesince = -1000;
    }
    for(int i = 0; i < flags.count; i++)
        clearflagbits(i);
}

int ctfview::consolecut(int, int h)
{
    // 12/40 is 30 percent of the height: 1080 gives 324.
    return h * 12 / 40;
}

int ctfview::spawndelay(const gameplayer *p)
{
    if(protectmode() && !(currentmodebits() & M_EFFICIENCY))
        return 0;
    return fivesecondrule(p);
}

// Tells the server what the map holds, in list order, so that its indexes mean the same entries
// here. Hold homes belong to no team and go out with -1 in the team's place.
void ctfview::writeinit(packetbuffer &p)
{
    encint(p, msg_flagsetup);
    if(holdmode())
    {
        encint(p, holdspawns.count);
        for(const holdspawn &h : holdspawns)
        {
            encint(p, -1);
            writecoordinates(p, h.position);
        }
        return;
    }
    encint(p, flags.count);
    for(const ctfflag &f : flags)
    {
        encint(p, f.flagteam);
        writecoordinates(p, f.spawnlocation);
    }
}

int ctfview::scoreofteam(const char *team) const
{
    if(!strcmp(team, "good"))
        return goodscore;
    if(!strcmp(team, "evil"))
        return evilscore;
    return 0;
}

// A team without points is left out, so the list can be empty.
void ctfview::teamscorelist(dynarray<teamscorepair> &list) const
{
    if(goodscore)
        dynarrayadd(list, teamscorepair{"good", goodscore});
    if(evilscore)
        dynarrayadd(list, teamscorepair{"evil", evilscore});
}

// ---- places -------------------------------------------------------------------------

void ctfview::flagdisplayposition(const ctfflag &f, float *position, float &yaw) const
{
    // The carrier is tested first because dropped may still be set from before the flag was picked
    // up. flagtaken does not clear it.
    if(f.carrier)
    {
        memcpy(position, f.carrier->origin, 3 * sizeof(float));
        position[2] += f.carrier->headroom + 5;
        yaw = f.carrier->yaw;
    }
    else
    {
        memcpy(position, f.dropped ? f.droplocation : f.spawnlocation, 3 * sizeof(float));
        yaw = f.dropped ? f.dropangle : f.spawnangle;
    }
    if(holdmode())
    {
        // the neutral flag faces the camera
        const float dx = position[0] - camerabody->origin[0], dy = position[1] - camerabody->origin[1];
        // The yaw depends only on the horizontal offset from the camera: dx 0, dy 10 gives 180,
        // and dx 10, dy 0 gives -90 + 180 = 90.
        yaw = atan2f(-dx, dy) * 180.0f / float(M_PI) + 180;
    }
    // interptime 0 means no smoothing, and an x below 0 at either end means there is no place to
    // move from or to. For example, 125 ms after a take t is 0.25, so a flag going from x 0 to x
    // 100 shows at 25, and a yaw going from 0 to 40 shows as 40 + 0.75 * -40 = 10.
    if(position[0] >= 0 && f.interptime && f.interpstart[0] >= 0)
    {
        const float t = (gamemillis - f.interptime) / float(FLAGMOVEMILLIS);
        if(t < 1)
        {
            for(int k = 0; k < 3; k++)
                position[k] = f.interpstart[k] + t * (position[k] - f.interpstart[k]);
            yaw += (1 - t) * (f.interpangle - yaw);
        }
    }
}

// The place where the flag can be touched; false while it is carried or when its drop found no
// floor. place is left unwritten then.
bool ctfview::flagplace(const ctfflag &f, float *place) const
{
    if(f.carrier)
        return false;
    const float *at = f.dropped ? f.droplocation : f.spawnlocation;
    if(at[0] < 0)
        return false;
    memcpy(place, at, 3 * sizeof(float));
    return true;
}

// In hold mode the flag counts once the server has given it a home; elsewhere it needs one of the
// two teams.
bool ctfview::usableflag(const ctfflag &f) const
{
    return holdmode() ? f.spawnindex >= 0 : f.flagteam == 1 || f.flagteam == 2;
}

// The index is stored even when it is out of range, but the home and its light then stay as they
// were.
void ctfview::setholdspawn(ctfflag &f, int index)
{
    f.spawnindex = index;
    if(index < 0 || index >= holdspawns.count)
        return;
    const holdspawn &h = holdspawns[index];
    memcpy(f.spawnlocation, h.position, sizeof(f.spawnlocation));
    memcpy(f.lightcolour, h.lightcolour, sizeof(f.lightcolour));
    memcpy(f.lightdir, h.lightdir, sizeof(f.lightdir));
}

void ctfview::setteamscore(int team, int score)
{
    if(team == 1)
        goodscore = score;
    else if(team == 2)
        evilscore = score;
}

const char *ctfview::flagname(const ctfflag &f) const
{
    if(holdmode())
        return "the flag";
    return viewteamphrase("your flag", teamnameofindex(f.flagteam), "the enemy flag");
}

// A flag lying at the point after a drop, settled onto the floor; (-1, -1, -1)
// where nothing holds it up.
static bool settleflag(float *at)
{
    at[2] += 4;
    if(settletofloor(at, 4, 0))
        return true;
    // A negative x is the mark for "no place" that flagplace, flagmove and drawworld test for.
    at[0] = at[1] = at[2] = -1;
    return false;
}

// ---- the server's messages ---------------------------------------------------------

bool ctfview::flagsetupread(bytebuffer &p, bool apply)
{
    // Declarators are evaluated from left to right, so the scores are read in the order good,
    // evil.
    const int good = decint(p), evil = decint(p);
    const int count = decint(p);
    if(apply && !p.overread())
    {
        goodscore = good;
        evilscore = evil;
    }
    // Entries are read in full even when apply is false or the index is past the list, so that the
    // buffer ends up behind the message. An overrun ends the loop whatever count says.
    for(int i = 0; i < count && !p.overread(); i++)
    {
        const int version = decint(p), spawnindex = decint(p), owner = decint(p);
        const int hidden = decint(p);
        int dropped = 0;
        float at[3] = {0, 0, 0};
        // The message is shorter for a carried flag: the dropped int follows only when there is no
        // owner, and the coordinates only when the flag is dropped. They come in sixteenths, so
        // 1600 means 100.
        if(owner < 0)
            dropped = decint(p);
        if(owner < 0 && dropped)
            for(int k = 0; k < 3; k++)
                at[k] = decint(p) / 16.0f;
        if(!apply || p.overread() || i >= flags.count)
            continue;
        ctfflag &f = flags[i];
        f.flagversion = version;
        if(holdmode())
            setholdspawn(f, spawnindex);
        else
            f.spawnindex = spawnindex;
        // An owner of 256 or more gives neither a carrier nor a drop, so the flag shows at its
        // home.
        f.carrier = owner >= 0 && owner < 256 ? ensureplayer(owner) : nullptr;
        f.dropped = owner < 0 && dropped;
        // This has to follow setholdspawn, which may just have changed the home that is copied
        // here.
        memcpy(f.droplocation, f.dropped ? at : f.spawnlocation, sizeof(f.droplocation));
        f.interptime = 0;
        f.visiblesince = hidden >= 1 ? 0 : -1000;
        if(f.dropped)
            settleflag(f.droplocation);
    }
    return !p.overread();
}

void ctfview::flagtaken(gameplayer *p, int flag, int version)
{
    if(!validflag(flag))
        return;
    ctfflag &f = flags[flag];
    f.flagversion = version;
    // Taken before the carrier is set, so the smoothing starts where the flag was last seen, even
    // in the middle of an earlier move.
    flagdisplayposition(f, f.interpstart, f.interpangle);
    f.interptime = gamemillis;
    if(holdmode())
        consoleprinttype(CON_GAMEINFO, "%s picked up the flag for %s", viewplayername(p), teamphrasefor(teamindex(p->team)));
    else if(protectmode() || f.dropped)
        consoleprinttype(CON_GAMEINFO, "%s picked up %s", viewplayername(p), flagname(f));
    else
        consoleprinttype(CON_GAMEINFO, "%s stole %s", viewplayername(p), flagname(f));
    f.owntime = gamemillis;
    f.carrier = p;
    clearflagbits(flag);
    // A hidden flag begins to fade in when it is taken; one already visible keeps its time and
    // does not flicker.
    if(f.visiblesince == 0)
        f.visiblesince = gamemillis;
    playmodesound(60, nullptr);
}

void ctfview::flagdropped(gameplayer *p, int flag, int version, const float *at)
{
    if(!validflag(flag))
        return;
    ctfflag &f = flags[flag];
    f.flagversion = version;
    // The carrier is still set here, so the move starts above the carrier's head and runs to the
    // drop point.
    flagdisplayposition(f, f.interpstart, f.interpangle);
    f.interptime = gamemillis;
    memcpy(f.droplocation, at, sizeof(f.droplocation));
    f.dropped = 1;
    f.dropangle = p->yaw;
    f.carrier = nullptr;
    clearflagbits(flag);
    // 1 rather than 0, because 0 means hidden. Counted from time 1, the fade is normally long
    // over, so the flag shows opaque at once.
    if(f.visiblesince == 0)
        f.visiblesince = 1;
    // the dropper does not take it straight back
    setbit(p, flag, true);
    // Without a floor the location is now the no-place mark, and there is nothing to move towards.
    if(!settleflag(f.droplocation))
        f.interptime = 0;
    consoleprinttype(CON_GAMEINFO, "%s dropped %s", viewplayername(p), flagname(f));
    playmodesound(61, nullptr);
}

void ctfview::flagreturned(gameplayer *p, int flag, int version)
{
    if(!validflag(flag))
        return;
    ctfflag &f = flags[flag];
    f.flagversion = version;
    float shown[3];
    float yaw = 0;
    // The shown place is needed for the effect and has to be read while the carrier and the drop
    // are still known.
    flagdisplayposition(f, shown, yaw);
    flagmove(f.flagteam, shown, f.spawnlocation);
    f.interptime = 0;
    f.dropped = 0;
    clearflagbits(flag);
    f.visiblesince = -1000;
    f.carrier = nullptr;
    // In protect mode a player may touch the flag at its home. Whoever returns it while standing
    // there is marked as touching, so the return does not turn into a take at once.
    if(protectmode())
    {
        float feet[3];
        feetof(p, feet);
        if(distance3(feet, f.spawnlocation) < TOUCHRANGE)
            setbit(p, flag, true);
    }
    consoleprinttype(CON_GAMEINFO, "%s returned %s", viewplayername(p), flagname(f));
    playmodesound(62, nullptr);
}

void ctfview::flagreset(int flag, int version, int spawnindex, int team, int score)
{
    // The score is set before the index is checked, so it counts even when the flag is unknown
    // here.
    setteamscore(team, score);
    if(!validflag(flag))
        return;
    ctfflag &f = flags[flag];
    f.flagversion = version;
    bool announce = true;
    float shown[3];
    float yaw = 0;
    flagdisplayposition(f, shown, yaw);
    if(holdmode())
    {
        const int old = f.spawnindex;
        setholdspawn(f, spawnindex);
        // The first home of the hold flag is a placement and not a reset: no effect, console line
        // or sound.
        if(old < 0)
            announce = false;
        else
            flagmove(0, shown, f.spawnlocation);
        f.visiblesince = -1000;
    }
    else
    {
        f.spawnindex = spawnindex;
        // spawnlocation does not change outside hold mode, so the effect runs from the shown place
        // back to the flag's own home.
        flagmove(team, shown, f.spawnlocation);
        f.visiblesince = protectmode() ? 0 : -1000;
    }
    f.interptime = 0;
    f.dropped = 0;
    clearflagbits(flag);
    f.carrier = nullptr;
    if(announce)
    {
        consoleprinttype(CON_GAMEINFO, "%s reset", flagname(f));
        playmodesound(64, nullptr);
    }
}

// Handles two kinds of score. With relay below 0 the goal flag itself was carried; otherwise the
// relay flag was brought to the goal flag, and the relay flag is the one sent home.
void ctfview::flagscored(gameplayer *p, int relay, int relayversion, int goal, int goalversion, int goalspawn, int team, int score,
                         int flagcount)
{
    setteamscore(team, score);
    if(validflag(goal))
    {
        ctfflag &g = flags[goal];
        g.flagversion = goalversion;
        if(holdmode())
            setholdspawn(g, goalspawn);
        else
            g.spawnindex = goalspawn;
        // a relay index past the list is not the server's; only the goal counts then
        ctfflag *carried = nullptr;
        // In hold mode the goal's home is already the new one, while its carrier is still set. The
        // trail therefore runs from the scorer to the next home.
        if(relay < 0)
        {
            float shown[3];
            float yaw = 0;
            flagdisplayposition(g, shown, yaw);
            flagmove(team, shown, g.spawnlocation);
            carried = &g;
        }
        else if(validflag(relay))
        {
            flags[relay].flagversion = relayversion;
            flagmove(team, g.spawnlocation, flags[relay].spawnlocation);
            carried = &flags[relay];
        }
        g.interptime = 0;
        if(carried)
        {
            carried->dropped = 0;
            carried->carrier = nullptr;
            // The index comes from the pointer's offset in the list, since carried may be either
            // the goal or the relay flag.
            clearflagbits(int(carried - flags.buf));
            carried->visiblesince = protectmode() ? 0 : -1000;
        }
        float feet[3];
        feetof(p, feet);
        // This comes after the clearing above, which may have wiped the same bit. A scorer still
        // within 16 units of the goal's home has to step away before touching it again.
        setbit(p, goal, distance3(feet, g.spawnlocation) < TOUCHRANGE);
    }
    // The viewer's own score gets no floating number; it would appear at their own head.
    if(p != player)
    {
        fixedtext text = "";
        formattext(text, "%d", score);
        textparticle(makevec3(p->origin[0], p->origin[1], p->origin[2] + p->headroom + 4), text, 20, 2000, 0x32FF64, 4, -8);
    }
    p->flags = flagcount;
    consoleprinttype(CON_GAMEINFO, "%s scored for %s", viewplayername(p), teamphrasefor(team));
    playmodesound(team == teamindex(player->team) ? 63 : 69, nullptr);
    // Printed for every score from 10 on, not just for the tenth.
    if(score >= 10)
        consoleprinttype(CON_GAMEINFO, "%s captured %d flags", teamphrasefor(team), score);
}

void ctfview::flaghidden(int flag, int value)
{
    if(!validflag(flag))
        return;
    ctfflag &f = flags[flag];
    // Only a flag that was hidden starts a fade. Showing one that is already visible changes
    // nothing, so a repeated message does not restart it.
    if(value >= 1)
        f.visiblesince = 0;
    else if(f.visiblesince == 0)
        f.visiblesince = gamemillis;
}

// ---- players ------------------------------------------------------------------------

void ctfview::checkplayer(gameplayer *p)
{
    float feet[3];
    feetof(p, feet);
    const bool hold = holdmode();
    for(int i = 0; i < flags.count; i++)
    {
        const ctfflag &f = flags[i];
        float place[3];
        if(!usableflag(f) || !flagplace(f, place))
            continue;
        // A distance of exactly 16 is already outside. Leaving the range clears the bit, which
        // allows a new request on the next approach.
        if(distance3(feet, place) >= TOUCHRANGE)
        {
            setbit(p, i, false);
            continue;
        }
        if(hasbit(p, i))
            continue;
        // Game clip at the player's feet or at the flag blocks the request, except in hold mode.
        const bool clipped = (materialat(feet) & MATF_CLIP) == MAT_GAMECLIP || (materialat(place) & MATF_CLIP) == MAT_GAMECLIP;
        if(hold || !clipped)
            queuemsg(msg_flagtaken, "rcii", p, i, f.flagversion);
        // Set whether or not a request went out, so a blocked touch is not tried again until the
        // player has left the range.
        setbit(p, i, true);
    }
}

// A player who appears on top of a flag counts as already touching it and has to step out of range
// and back to take it.
void ctfview::playerspawned(gameplayer *p)
{
    p->flagstouched = 0;
    float feet[3];
    feetof(p, feet);
    for(int i = 0; i < flags.count; i++)
    {
        float place[3];
        if(usableflag(flags[i]) && flagplace(flags[i], place) && distance3(feet, place) < TOUCHRANGE)
            setbit(p, i, true);
    }
}

void ctfview::playerremoved(gameplayer *p)
{
    for(int i = 0; i < flags.count; i++)
    {
        ctfflag &f = flags[i];
        if(f.carrier != p)
            continue;
        f.dropped = 1;
        memcpy(f.droplocation, p->origin, sizeof(f.droplocation));
        f.dropangle = p->yaw;
        // The negative start and the zero time both switch the smoothing off, so the flag lies at
        // the player's last origin without sliding there.
        f.interpstart[0] = -1;
        f.interptime = 0;
        f.carrier = nullptr;
        clearflagbits(i);
        if(f.visiblesince == 0)
            f.visiblesince = 1;
    }
}

// Looks for a start close to a flag that is carried or lying dropped. With the flag at its home
// there are no candidates, and false sends choosespawn to its normal choice.
bool ctfview::holdspawnnearflag(gameplayer *p)
{
    dynarray<int> candidates;
    const dynarray<liveentity *> &ents = gameentities();
    for(const ctfflag &f : flags)
    {
        if(f.spawnindex < 0)
            continue;
        const float *place = nullptr;
        if(f.carrier)
            place = f.carrier->origin;
        else if(f.dropped && f.droplocation[0] >= 0)
            place = f.droplocation;
        if(!place)
            continue;
        // the seven nearest free-for-all starts, nearest first
        int nearest[7];
        float dist[7];
        int found = 0;
        for(int i = 0; i < ents.count; i++)
        {
            const liveentity *e = ents[i];
            if(!e || e->type != ENT_PLAYERSTART || e->attr2 != 0)
                continue;
            const float d = distance3(e->o, place);
            int at = found;
            // Insertion into a sorted list: with distances 5 and 9, a new 7 passes the 9, stops at
            // the 5 and goes into slot 1 while the 9 moves to slot 2.
            while(at > 0 && d < dist[at - 1])
                at--;
            if(at >= 7)
                continue;
            // With seven entries held, the shift starts at the last slot and the farthest one
            // falls out.
            for(int k = found < 7 ? found : 6; k > at; k--)
            {
                nearest[k] = nearest[k - 1];
                dist[k] = dist[k - 1];
            }
            nearest[at] = i;
            dist[at] = d;
            if(found < 7)
                found++;
        }
        for(int k = 0; k < found; k++)
            dynarrayadd(candidates, nearest[k]);
    }
    bool placed = false;
    if(candidates.count > 0)
    {
        // Starts at a random candidate and wraps round, trying each entry at most once: with 5
        // entries and start 3 the order is 3, 4, 0, 1, 2. If none fits, p is left at the last one
        // tried and the caller must place it again.
        const int start = int((mtnext() & 0xFFFFFF) % uint32_t(candidates.count));
        for(int k = 0; k < candidates.count && !placed; k++)
        {
            const liveentity *e = ents[candidates[(start + k) % candidates.count]];
            memcpy(p->origin, e->o, sizeof(p->origin));
            p->yaw = e->attr1;
            p->pitch = p->roll = 0;
            placed = findspawnspot(p, true);
        }
    }
    dynarrayfree(candidates);
    return placed;
}

void ctfview::choosespawn(gameplayer *p)
{
    if(!holdmode())
        pickplayerspawn(p, -1, teamindex(p->team));
    else if(!holdspawnnearflag(p))
        pickplayerspawn(p, -1, 0);
}

void ctfview::drawhud(gameplayer *d, int w, int h)
{
    if(h <= 0)
        return;
    // The width of the screen in units where its height is 1800: 1920 by 1080 gives 3200. The
    // check above keeps h = 0 out of the division.
    const int fw = w * 1800 / h;
    int cell = 0, x = 0, timerx = 0;
    char timer[16];
    if(flagcarriericon(*this, d, cell, x, timer, timerx))
    {
        glEnable(GL_TEXTURE_2D);
        drawitemicon(cell, float(x), 1650, 120);
        if(timer[0])
        {
            glPushMatrix();
            // The text is drawn at double size, which doubles its position too: 822 lands at 1644,
            // close to the icon's top at 1650. timerx is in these halved units as well.
            glScalef(2, 2, 1);
            painttextf("%s", timerx, 822, timer);
            glPopMatrix();
        }
    }
    dynarray<radaritem> items;
    flaglayer(*this, d, fw, items);
    teammatelayer(d, fw, items);
    // protect without efficiency respawns at once: no countdown
    const bool countdown = !protectmode() || (currentmodebits() & M_EFFICIENCY);
    drawradar(d, w, h, items, spawndelay(d), countdown);
    dynarrayfree(items);
}

// ---- drawing ------------------------------------------------------------------------

// The burst of a protect tether linking or unlinking, in the carrier's colours.
static void tetherburst(const float *at, const gameplayer *carrier)
{
    const int colour = teamindex(carrier->team) == teamindex(player->team) ? 0x2020FF : 0x802020;
    const vec3 o = makevec3(at[0], at[1], at[2]);
    fireballparticle(o, 4.8f, 10, 250, colour, 4.8f);
    splashparticles(12, 50, 250, o, colour, 0.24f, 150, 2);
}

// Whether the carrier's feet are within the protect tether's box of the home.
static bool nearhome(const gameplayer *carrier, const float *home)
{
    // The area is round across and flat in height: dx 40 and dy 50 make 1600 + 2500 = 4100, just
    // over 64 * 64 = 4096, and so are outside.
    const float dx = carrier->origin[0] - home[0], dy = carrier->origin[1] - home[1];
    const float dz = carrier->origin[2] - carrier->eyelevel - home[2];
    return dx * dx + dy * dy <= 64 * 64 && fabsf(dz) <= 24;
}

float ctfview::flagtransparency(const ctfflag &f) const
{
    if(f.visiblesince == 0)
        return 0.3f;
    // The fade runs from 0.3 to 1 within a second: after 250 ms it is 0.3 + 0.7 * 0.25 = 0.475.
    const float t = (gamemillis - f.visiblesince) / 1000.0f;
    return t < 1 ? 0.3f + 0.7f * t : 1.0f;
}

const char *ctfview::flagmodel(const ctfflag &f) const
{
    const int local = teamindex(player->team);
    if(!holdmode())
        return f.flagteam == local ? "flags/blue" : "flags/red";
    // A carried hold flag alternates every half second between neutral and the carrier's colour,
    // so it stays recognisable as the neutral flag.
    if(f.carrier && gamemillis % 1000 >= 500)
        return teamindex(f.carrier->team) == local ? "flags/blue" : "flags/red";
    return "flags/neutral";
}

void ctfview::drawworld()
{
    const bool hold = holdmode(), protect = protectmode();
    const bool particles = protect && canspawnparticles();
    for(int i = 0; i < flags.count; i++)
    {
        const ctfflag &f = flags[i];
        // A drop without a floor has no place to draw. A carrier makes up for that, as the flag
        // then shows above them.
        if(!f.carrier && f.dropped && f.droplocation[0] < 0)
            continue;
        if(hold && f.spawnindex < 0)
            continue;
        float at[3];
        float yaw = 0;
        flagdisplayposition(f, at, yaw);
        // The stored light was taken at the flag's home, so it is passed on only while the flag
        // stands there; elsewhere the model gets none.
        const bool home = !f.carrier && !f.dropped;
        bodylight light;
        memcpy(light.colour, f.lightcolour, sizeof(light.colour));
        memcpy(light.direction, f.lightdir, sizeof(light.direction));
        const vec3 o = makevec3(at[0], at[1], at[2]);
        const char *model = flagmodel(f);
        if(hold)
        {
            // An additional pass that pulses once a second: the last argument goes from 1 at phase
            // 0 to 0.5 at phase 0.5 and back, with 0.75 at phase 0.25.
            const float phase = gamemillis / 1000.0f - floorf(gamemillis / 1000.0f);
            drawmodel(home ? &light : nullptr, model, 0xA4, o, yaw, 0, home ? 0x1001 : 0x1041, nullptr, nullptr, 0, 0,
                      0.5f + fabsf(phase - 0.5f));
        }
        drawmodel(home ? &light : nullptr, model, 0xA4, o, yaw, 0, home ? 0x25 : 0x65, nullptr, nullptr, 0, 0, flagtransparency(f));
        // a carrier standing at the flag's home is tethered to it
        if(!particles || !f.carrier || !nearhome(f.carrier, f.spawnlocation))
            continue;
        const int colour = teamindex(f.carrier->team) == teamindex(player->team) ? 0x2222FF : 0xFF2222;
        tapeparticle(o, makevec3(f.spawnlocation[0], f.spawnlocation[1], f.spawnlocation[2]), 0, 9, colour, 1, nullptr);
        // The burst marks the moment of linking. Once modetether holds a valid index, later frames
        // draw the tape alone.
        if(!validflag(f.carrier->modetether))
            tetherburst(at, f.carrier);
        f.carrier->modetether = i;
    }
    // While particles cannot be spawned the links stay as they are, so neither linking nor
    // unlinking is noted in such a frame.
    if(!particles)
        return;
    for(gameplayer *p : players)
    {
        if(!validflag(p->modetether))
            continue;
        const ctfflag &f = flags[p->modetether];
        // The link holds as long as p still carries the flag and is near its home. Losing either
        // one clears modetether, so the unlinking burst comes once.
        if(f.carrier == p && nearhome(p, f.spawnlocation))
            continue;
        float at[3];
        float yaw = 0;
        flagdisplayposition(f, at, yaw);
        p->modetether = -1;
        tetherburst(at, p);
    }
}
