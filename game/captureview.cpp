// The capture modes' client view: bases from the map, the server's base and score messages, ammunition requests and spawns near own bases.
#include "game/captureview.h"

#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/geom.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/particles/particles.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/items.h"
#include "game/player.h"
#include "game/radar.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"

// registered with the client settings
extern int32_t capturetether, autorepammo, basenumbers;

captureview capturemodeview;


bool validbase(const capturebase &b)
{
    return b.ammotype >= 1 && b.ammotype <= 6;
}

captureview::~captureview()
{
    dynarrayfree(bases);
    dynarrayfree(scores);
}

void captureview::loadassets()
{
    queuemodelpreload("base/neutral");
    queuemodelpreload("base/red");
    queuemodelpreload("base/blue");
    cachegamesound(52);
    cachegamesound(53);
}

void captureview::setupfrommap()
{
    dynarrayshrink(bases, 0);
    dynarrayshrink(scores, 0);
    for(const liveentity *e : gameentities())
    {
        if(!e || e->type != ENT_BASE)
            continue;
        capturebase *b = dynarrayaddzero(bases);
        memcpy(b->position, e->o, sizeof(b->position));
        vec3 top = makevec3(e->o[0], e->o[1], e->o[2]);
        addmodeltop(top, "base/neutral");
        b->ammoposition[0] = top.x;
        b->ammoposition[1] = top.y;
        b->ammoposition[2] = top.z + 3;
        memcpy(b->lightcolour, e->lightcolour, sizeof(b->lightcolour));
        memcpy(b->lightdir, e->lightdir, sizeof(b->lightdir));
        b->ammotype = e->attr1;
        fixedtext alias = "";
        formattext(alias, "base_%d", int(e->attr2));
        const char *name = aliastext(alias);
        copytextsize(b->name, name ? name : "", sizeof(b->name));
    }
}

int captureview::consolecut(int, int h)
{
    return h * 12 / 40;
}

int captureview::spawndelay(const gameplayer *p)
{
    if((currentmodebits() & (M_CAPTURE | M_REGEN)) == (M_CAPTURE | M_REGEN))
        return -1;
    return fivesecondrule(p);
}

void captureview::writeinit(packetbuffer &p)
{
    encint(p, msg_basesetup);
    encint(p, bases.count);
    for(const capturebase &b : bases)
    {
        encint(p, b.ammotype);
        writecoordinates(p, b.position);
    }
}

int captureview::scoreofteam(const char *team) const
{
    for(const capturescore &s : scores)
        if(!strcmp(s.name, team))
            return s.score;
    return 0;
}

void captureview::teamscorelist(dynarray<teamscorepair> &list) const
{
    for(const capturescore &s : scores)
        dynarrayadd(list, teamscorepair{s.name, s.score});
}

// ---- the server's messages -------------------------------------------------------

// The server's count of a base's packs, held to what a base holds: each is
// drawn at the base every frame.
static int storedpacks(int ammo)
{
    return ammo < 0 ? 0 : (ammo > MAXSTOREDAMMO ? MAXSTOREDAMMO : ammo);
}

// "base 3", "the yard" or "the yard (3)" after the verb.
static void printbaseevent(const capturebase &b, int n, const char *team, const char *verb)
{
    const char *t = viewteamphrase(team, team, nullptr);
    if(!b.name[0])
        consoleprinttype(CON_GAMEINFO, "%s %s base %d", t, verb, n);
    else if(!basenumbers)
        consoleprinttype(CON_GAMEINFO, "%s %s %s", t, verb, b.name);
    else
        consoleprinttype(CON_GAMEINFO, "%s %s %s (%d)", t, verb, b.name, n);
}

void captureview::basestateupdate(int index, const char *owner, const char *enemy, int converted, int ammo)
{
    if(index < 0 || index >= bases.count)
        return;
    capturebase &b = bases[index];
    const int n = index + 1;
    if(!owner[0])
    {
        if(b.owner[0])
        {
            printbaseevent(b, n, b.owner, "lost");
            if(!strcmp(b.owner, player->team))
                playmodesound(53, nullptr);
        }
    }
    else if(strcmp(b.owner, owner))
    {
        printbaseevent(b, n, owner, "captured");
        if(!strcmp(owner, player->team))
            playmodesound(52, nullptr);
    }
    if(strcmp(b.owner, owner))
    {
        const int colour = !owner[0] ? 0x208020 : !strcmp(owner, player->team) ? 0x2020FF : 0x802020;
        splashparticles(12, 200, 250, makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2]), colour, 0.24f, 150, 2);
    }
    copytextsize(b.owner, owner, sizeof(b.owner));
    copytextsize(b.enemy, enemy, sizeof(b.enemy));
    b.converted = converted;
    ammo = storedpacks(ammo);
    if(ammo > b.storedammo)
    {
        playmodesound(13, b.position);
        const itemspec *item = itemspecof(b.ammotype + FIRSTITEM - 1);
        if(item && item->icon >= 0)
            iconparticle(makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2] + 6), item->icon % 4, item->icon / 4, 18, 2000,
                         0xFFFFFF, 2, -8);
    }
    b.storedammo = ammo;
}

void captureview::basescoreupdate(int index, const char *team, int score)
{
    capturescore *entry = nullptr;
    for(capturescore &s : scores)
        if(!strncmp(s.name, team, BASETEXTLEN - 1))
        {
            entry = &s;
            break;
        }
    if(!entry)
    {
        entry = dynarrayaddzero(scores);
        copytextsize(entry->name, team, sizeof(entry->name));
    }
    entry->score = score;
    if(score > 9999)
    {
        consoleprinttype(CON_GAMEINFO, "%s captured all bases", viewteamphrase(team, team, nullptr));
        return;
    }
    if(index < 0 || index >= bases.count || strcmp(bases[index].owner, entry->name))
        return;
    const capturebase &b = bases[index];
    fixedtext text = "";
    formattext(text, "%d", score);
    const bool ours = (currentmodebits() & M_TEAM) && !strcmp(team, player->team);
    textparticle(makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2] + 6), text, 20, 2000, ours ? 0x6496FF : 0xFF4B19, 4, -8);
}

bool captureview::basesetupread(bytebuffer &p)
{
    const int count = decint(p);
    for(int i = 0; i < count && !p.overread(); i++)
    {
        fixedtext owner = "", enemy = "";
        const int ammotype = decint(p);
        decstring(owner, sizeof(owner), p);
        decstring(enemy, sizeof(enemy), p);
        const int converted = decint(p);
        const int ammo = decint(p);
        if(p.overread() || i >= bases.count)
            continue;
        capturebase &b = bases[i];
        b.ammotype = ammotype;
        copytextsize(b.owner, owner, sizeof(b.owner));
        copytextsize(b.enemy, enemy, sizeof(b.enemy));
        b.converted = converted;
        b.storedammo = storedpacks(ammo);
    }
    return !p.overread();
}

// ---- ammunition and spawns ------------------------------------------------------------

// Within 64 units horizontally and 24 vertically of the point.
static bool nearbase(const capturebase &b, const float *feet)
{
    const float dx = b.position[0] - feet[0], dy = b.position[1] - feet[1];
    return dx * dx + dy * dy <= 64 * 64 && fabsf(b.position[2] - feet[2]) <= 24;
}

static float distance3(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

void captureview::checkplayer(gameplayer *p)
{
    if((currentmodebits() & M_REGEN) || !autorepammo || p != player || p->lifestate != lifealive)
        return;
    const float feet[3] = {p->origin[0], p->origin[1], p->origin[2] - p->eyelevel};
    for(int i = 0; i < bases.count; i++)
    {
        const capturebase &b = bases[i];
        if(!validbase(b) || !nearbase(b, feet) || strcmp(b.owner, p->team) || distance3(b.position, feet) >= 12)
            continue;
        if(i != p->lastrefillbase)
        {
            const itemspec *item = itemspecof(b.ammotype + FIRSTITEM - 1);
            if(b.storedammo > 0 && item && p->ammo[b.ammotype] < item->max)
                queuemsg(msg_ammorefill, "rc", p);
            p->lastrefillbase = i;
        }
        return;
    }
    p->lastrefillbase = -1;
}

// Distance to the nearest base owned by another team than b's owner.
float captureview::dangerdistance(const capturebase &b) const
{
    float best = 1e10f;
    for(const capturebase &o : bases)
        if(o.owner[0] && strcmp(o.owner, b.owner))
        {
            const float d = distance3(o.position, b.position);
            if(d < best)
                best = d;
        }
    return best;
}

int captureview::chosenspawnbase(const gameplayer *p) const
{
    const bool regen = (currentmodebits() & M_REGEN) != 0;
    int chosen = -1;
    float bestdanger = regen ? -1e10f : 1e10f;
    for(int i = 0; i < bases.count; i++)
    {
        const capturebase &b = bases[i];
        if(!validbase(b) || strcmp(b.owner, p->team) || b.enemy[0])
            continue;
        const float d = dangerdistance(b);
        if(regen ? d > bestdanger : d < bestdanger)
        {
            bestdanger = d;
            chosen = i;
        }
    }
    if(chosen >= 0 || regen)
        return chosen;
    int converting = -1;
    bestdanger = 1e10f;
    for(int i = 0; i < bases.count; i++)
    {
        const capturebase &b = bases[i];
        if(!validbase(b) || strcmp(b.owner, p->team))
            continue;
        const float d = dangerdistance(b);
        if(d < bestdanger)
        {
            bestdanger = d;
            chosen = i;
        }
        if(converting < 0 && b.enemy[0])
            converting = i;
    }
    return chosen >= 0 ? chosen : converting;
}

void captureview::choosespawn(gameplayer *p)
{
    const int chosen = p->team[0] ? chosenspawnbase(p) : -1;
    if(chosen < 0)
    {
        pickplayerspawn(p, -1, 0);
        return;
    }
    const float *at = bases[chosen].position;
    const dynarray<liveentity *> &ents = gameentities();
    int nearest = -1, second = -1;
    float nearestd = 1e16f, secondd = 1e16f;
    for(int i = 0; i < ents.count; i++)
    {
        const liveentity *e = ents[i];
        if(!e || e->type != ENT_PLAYERSTART || e->attr2 != 0)
            continue;
        const float d = distance3(e->o, at);
        if(d < nearestd)
        {
            second = nearest;
            secondd = nearestd;
            nearest = i;
            nearestd = d;
        }
        else if(d < secondd)
        {
            second = i;
            secondd = d;
        }
    }
    pickplayerspawn(p, (mtnext() & 1) ? nearest : second, 0);
}

void captureview::drawhud(gameplayer *d, int w, int h)
{
    if(h <= 0)
        return;
    const int fw = w * 1800 / h;
    dynarray<radaritem> items;
    capturelayer(*this, d, fw, items);
    teammatelayer(d, fw, items);
    drawradar(d, w, h, items, spawndelay(d), true);
    dynarrayfree(items);
}

// ---- world drawing --------------------------------------------------------------------

static int teamcolour(const char *team, int own, int other)
{
    return !strcmp(team, player->team) ? own : other;
}

// The flash of a tether made or broken.
static void tetherburst(const vec3 &at, int colour)
{
    fireballparticle(at, 4.8f, 10, 250, colour, 4.8f);
    splashparticles(12, 50, 250, at, colour, 0.24f, 150, 2);
}

void captureview::baselabel(int index, int &meterkind, int &metercolour, int &meterfill, int &textcolour)
{
    capturebase &b = bases[index];
    const int n = index + 1;
    const char *team = b.owner[0] ? b.owner : b.enemy;
    meterkind = 0;
    metercolour = meterfill = 0;
    if(!team[0])
    {
        if(!b.name[0])
            formattext(b.info, "base %d", n);
        else if(!basenumbers)
            copytextsize(b.info, b.name, sizeof(b.info));
        else
            formattext(b.info, "%s (%d)", b.name, n);
        textcolour = 0x1EC850;
        return;
    }
    const char *t = viewteamphrase(team, team, nullptr);
    if(!b.name[0])
        formattext(b.info, "base %d: %s", n, t);
    else if(!basenumbers)
        formattext(b.info, "%s: %s", b.name, t);
    else
        formattext(b.info, "%s (%d): %s", b.name, n, t);
    textcolour = teamcolour(team, 0x6496FF, 0xFF4B19);
    if(!b.owner[0])
    {
        meterkind = 21;
        metercolour = meterfill = teamcolour(b.enemy, 0x3219FF, 0xFF1932);
    }
    else if(b.enemy[0])
    {
        meterkind = 22;
        const bool ours = !strcmp(b.owner, player->team);
        metercolour = ours ? 0xFF1932 : 0x3219FF;
        meterfill = ours ? 0x3219FF : 0xFF1932;
    }
}

// The ammunition a base holds: one turning model in regen capture, a ring of
// stored units in capture.
static void drawbaseammo(const capturebase &b, bodylight *light, bool regen)
{
    const char *model = entitymodelbytype(b.ammotype + 7);
    if(!model)
        return;
    if(regen)
    {
        vec3 top = makevec3(0, 0, 0);
        addmodeltop(top, model);
        const vec3 at = makevec3(b.ammoposition[0], b.ammoposition[1],
                                 b.ammoposition[2] - (top.z / 2 + sinf(gamemillis / 100.0f) / 20));
        drawmodel(light, model, 0xA4, at, gamemillis / 10.0f, 0, 0x15, nullptr, nullptr, 0, 0, 1);
        return;
    }
    for(int j = 0; j < b.storedammo; j++)
    {
        const float turn = (j / 5.0f + gamemillis / 4000.0f) * 2 * float(M_PI);
        const vec3 at = makevec3(b.position[0] + 10 * cosf(turn), b.position[1] + 10 * sinf(turn), b.position[2] + 4);
        drawmodel(light, model, 0xA4, at, 0, 0, 0x15, nullptr, nullptr, 0, 0, 1);
    }
}

void captureview::drawworld()
{
    const bool regen = (currentmodebits() & (M_CAPTURE | M_REGEN)) == (M_CAPTURE | M_REGEN);
    for(const capturebase &b : bases)
    {
        if(!validbase(b))
            continue;
        bodylight light;
        memcpy(light.colour, b.lightcolour, sizeof(light.colour));
        memcpy(light.direction, b.lightdir, sizeof(light.direction));
        const char *model = !b.owner[0] ? "base/neutral" : !strcmp(b.owner, player->team) ? "base/blue" : "base/red";
        drawmodel(&light, model, 0xA4, makevec3(b.position[0], b.position[1], b.position[2]), 0, 0, 0x15, nullptr, nullptr, 0, 0, 1);
        drawbaseammo(b, &light, regen);
    }
    if(!canspawnparticles())
        return;
    if(capturetether)
        for(gameplayer *p : players)
        {
            const int before = p->modetether;
            p->modetether = -1;
            const float feet[3] = {p->origin[0], p->origin[1], p->origin[2] - p->eyelevel};
            const vec3 middle = makevec3(p->origin[0], p->origin[1], p->origin[2] + (p->headroom - p->eyelevel) / 2);
            const int colour = teamcolour(p->team, 0x2020FF, 0x802020);
            if(p->lifestate == lifealive && (materialat(feet) & MATF_CLIP) != MAT_GAMECLIP)
                for(int i = 0; i < bases.count; i++)
                {
                    const capturebase &b = bases[i];
                    if(!validbase(b) || !nearbase(b, feet) || (strcmp(b.owner, p->team) && strcmp(b.enemy, p->team)))
                        continue;
                    const vec3 to = makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2] - 5 - 4.4f);
                    tapeparticle(middle, to, 0, 9, teamcolour(p->team, 0x2222FF, 0xFF2222), 1, nullptr);
                    if(before < 0)
                        tetherburst(middle, colour);
                    p->modetether = i;
                }
            if(before >= 0 && p->modetether < 0)
                tetherburst(middle, colour);
        }
    for(int i = 0; i < bases.count; i++)
    {
        const capturebase &b = bases[i];
        if(!validbase(b))
            continue;
        const int glow = !b.owner[0] ? 0x208020 : teamcolour(b.owner, 0x2020FF, 0x802020);
        areaparticles(4, makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2] - 4.5f), 1.0f, 0.5f, glow, 3, 2.0f, 200.0f, 600.0f, -15);
        int kind = 0, colour = 0, fill = 0, text = 0;
        baselabel(i, kind, colour, fill, text);
        // a copy: the label buffer goes with the bases at the next game start
        if(b.info[0])
            textparticle(makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2] + 5), b.info, 20, 1, text, 2, 0);
        if(kind)
        {
            const float full = b.owner[0] ? 28.0f : 14.0f;
            meterparticle(makevec3(b.ammoposition[0], b.ammoposition[1], b.ammoposition[2] + 8), b.converted / full, kind, 1, colour, fill, 2);
        }
    }
}
