// Drawing the game's bodies: players with their attachments and labels, corpses, the first-person weapon and its sway, previews and preloading.
#include "game/playerdraw.h"

#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/model/modelanim.h"
#include "engine/model/modeldraw.h"
#include "engine/model/ragdoll.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/bots/monsters.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playermodels.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/scoreboard.h"
#include "game/spectate.h"
#include "game/worldmodels.h"

// registered with the client settings
extern int32_t ragdoll, ragdollmillis, ragdollfade, playermodel, forceplayermodels, hidedead, testquad, testarmour, testteam,
    teamskins, hudgun, hudgunsway, teamhudguns, chainsawhudgun, testhudgun;
// swaystep is a divisor in both planviewweaponmodel and updateweaponsway, so it must not be 0.
extern float swaystep, swayside, swayup;
// When set and not empty, this directory replaces the one named by the player's model row, for
// drawing and for preloading alike.
extern char *hudgunsdir;

// Live for the program; corpses also until the next game.
dynarray<gameplayer *> corpses;
// These hold pointers, not copies of the names or players, so the lists are emptied and refilled
// while planning an intermission frame instead of being kept.
dynarray<const char *> winnerteams;
dynarray<gameplayer *> winnerplayers;
// swaydistance wraps at 2 * swaystep, one full swing. swaycarry is 1 while the viewed body counts
// as grounded and then runs down, which lets the swing fade out instead of stopping dead.
float swaydrift[3] = {0, 0, 0};
float swaydistance = 0, swayvelocity = 0, swaycarry = 0;

// The chainsaw's first-person model animates through a body of its own.
static dynent viewweaponbody;

static bool teammode()
{
    return (modeflags(gamemode) & M_TEAM) != 0;
}

// "vwep/" and the weapon's model directory, for the carried weapons.
static const char *heldweaponmodel(int w)
{
    // Each name is built on first use and then stays at a fixed address. That matters because an
    // attachment stores only the pointer, not the text.
    static fixedtext names[GUN_PISTOL + 1];
    if(w < 0 || w > GUN_PISTOL || !weapontable[w].modeldir)
        return nullptr;
    if(!names[w][0])
        formattext(names[w], "vwep/%s", weapontable[w].modeldir);
    return names[w];
}

// A first component of -1 is read by drawviewweapon as "no muzzle position reported".
static void clearmuzzle(gameplayer *d)
{
    d->muzzle[0] = d->muzzle[1] = d->muzzle[2] = -1;
}

// There is no bounds check. planplayer adds at most four entries (weapon, powerup, shield,
// muzzle), which is MAXPLAYERATTACHMENTS; a fifth kind needs that constant raised, because the
// slot after the last entry must stay free for the terminator.
static void addattachment(playerdrawplan &plan, const char *tag, const char *name, int anim, int basetime, float *pos)
{
    tagattachment &a = plan.attachments[plan.numattachments++];
    a.tag = tag;
    a.name = name;
    a.anim = anim;
    a.basetime = basetime;
    a.pos = pos;
    a.attached = nullptr;
    // Rewrites the terminator after each addition, so the list is well formed at any point.
    plan.attachments[plan.numattachments] = tagattachment();
}

// ---- one body ------------------------------------------------------------------------------

static bool inwinners(const gameplayer *d)
{
    // Team modes compare team names by content; other modes compare player pointers, so a copy of
    // a winner would not match.
    if(teammode())
    {
        for(const char *t : winnerteams)
            if(t && !strcmp(t, d->team))
                return true;
        return false;
    }
    for(const gameplayer *p : winnerplayers)
        if(p == d)
            return true;
    return false;
}

// Builds the plan in layers: animations from the weapon in hand, then an intermission or taunt
// override, then attachments, then the model. The order matters because the carried weapon's
// animation is chosen from the times the override left behind.
void planplayer(gameplayer *d, const playermodelspec *row, int team, float fade, bool mainpass, playerdrawplan &plan)
{
    plan = playerdrawplan();
    const int w = d->activeweapon;
    // For example, weapon 2 holds with animation 9 looped and attacks with 16; the pistol uses
    // hold 0 without the loop flag.
    plan.hold = w == GUN_PISTOL ? 0 : ((7 + w) | animloop);
    plan.attack = 14 + w;
    // The attack animation gets 50 ms beyond the weapon's shot delay. The range check keeps a bad
    // weapon number from indexing the table.
    plan.delay = (w >= 0 && w < NUMGUNS ? weapontable[w].shotdelay : 0) + 50;
    plan.actiontime = d->lastshottime;
    if(intermission)
    {
        if(d->lifestate != lifedead)
        {
            // Winners and the rest get different looped animations. Dead bodies skip this and keep
            // the weapon's values.
            plan.hold = plan.attack = inwinners(d) ? (28 | animloop) : (29 | animloop);
            plan.delay = 0;
            plan.actiontime = 0;
        }
    }
    else if(d->lifestate == lifealive && d->lasttaunttime && gamemillis - d->lasttaunttime <= 999 &&
            gamemillis - plan.actiontime > plan.delay)
    {
        // A taunt shows only once the last shot's delay has passed, so shooting hides it. One
        // begun at 5000 is shown through 5999.
        plan.hold = plan.attack = 27;
        plan.delay = 1000;
        plan.actiontime = d->lasttaunttime;
    }

    if(w >= 0 && w <= GUN_PISTOL)
    {
        // Tests the plan's actiontime, not lastshottime: intermission has set it to 0 for bodies
        // that are not dead, so their carried weapon idles. The weapon must also be the one last
        // fired, or a freshly switched weapon would play the old one's shot.
        const bool shooting = plan.actiontime && w == d->lastshotweapon && gamemillis < plan.actiontime + plan.delay;
        addattachment(plan, "tag_weapon", heldweaponmodel(w), shooting ? 33 : (32 | animloop), shooting ? plan.actiontime : 0, nullptr);
    }
    // Powerup and armour models go on living bodies only, and need a model row to name them.
    if(row && d->lifestate == lifealive)
    {
        if((testquad || d->quadtimeleft) && row->powerup)
            addattachment(plan, "tag_powerup", row->powerup, 35 | animloop, 0, nullptr);
        if(testarmour || d->armour)
        {
            // Clamped because it indexes the row's three armour models: -1 becomes 0 and 5 becomes
            // 2.
            const int kind = d->armourkind < 0 ? 0 : (d->armourkind > 2 ? 2 : d->armourkind);
            if(row->armour[kind])
                addattachment(plan, "tag_shield", row->armour[kind], 34 | animloop, 0, nullptr);
        }
    }
    if(mainpass)
    {
        // Cleared first, so that a body for which no model is drawn this pass does not keep last
        // frame's muzzle.
        clearmuzzle(d);
        addattachment(plan, "tag_muzzle", nullptr, -1, 0, d->muzzle);
    }

    // testteam is one higher than the team it forces: 1 gives plain, 2 blue and 3 red, with 0
    // meaning no override.
    if(testteam)
        team = testteam - 1;
    if(row)
        plan.model = team == 1 ? row->bluemodel : (team == 2 ? row->redmodel : row->model);
    plan.ragdoll = ragdoll && row && row->ragdoll;
    // With the pain time at 0, a player hurt just before intermission does not flinch through the
    // win or lose animation.
    plan.paintime = intermission && d->lifestate != lifedead ? 0 : d->lastdamagetime;
    plan.fade = fade;
}

void drawplayer(gameplayer *d, const playermodelspec *row, int team, float fade, bool mainpass)
{
    playerdrawplan plan;
    planplayer(d, row, team, fade, mainpass, plan);
    // Checked after planning, because planplayer must reset the muzzle on a main pass even when
    // there is nothing to draw.
    if(!plan.model)
        return;
    drawcharacter(d, plan.model, plan.numattachments ? plan.attachments : nullptr, plan.hold, plan.attack, plan.delay, plan.actiontime,
                  plan.paintime, plan.fade, plan.ragdoll);
}

// ---- one pass ---------------------------------------------------------------------------------

float corpsefade(const gameplayer *corpse)
{
    // The fade fills the last ragdollfade ms of the corpse's ragdollmillis. With 10000 and 300 the
    // corpse is opaque for 9700 ms, and at 9850 ms g is 0.5 and so is the fade. A fade longer than
    // the lifetime is cut to the lifetime. If either setting is 0 the corpse stays opaque.
    const int m = ragdollmillis, f = ragdollfade;
    if(!m || !f)
        return 1;
    const int lead = m - f > 0 ? m - f : 0;
    const float g = float(gamemillis - lead - corpse->lastdamagetime) / float(m < f ? m : f);
    return g < 0 ? 1 : (g < 1 ? 1 - g : 0);
}

// Indexed by the team number teamof returns: plain, own team, other team.
static const int labelcolours[3] = {0x1EC850, 0x6496FF, 0xFF4B19};

// Colours are relative to the local player: the own team is 1 (blue) and any other is 2 (red),
// whatever the teams are called. Outside team modes teamskins makes the others red.
static int teamof(const gameplayer *d)
{
    if(teammode())
        return !strcmp(d->team, player->team) ? 1 : 2;
    return teamskins ? 2 : 0;
}

void plangameworld(dynarray<bodydraw> &out)
{
    if(intermission)
    {
        // Must happen before any body is drawn, since planplayer looks up winners in these lists.
        winnerteams.count = 0;
        winnerplayers.count = 0;
        if(teammode())
            winningteams(winnerteams);
        else
            winningplayers(winnerplayers);
    }
    // When the local view hides its own body, the followed player is left out as well, or the
    // camera would sit inside that model. Null excludes nobody.
    const gameplayer *excluded = playerbodyshown() ? nullptr : followedplayer();
    for(gameplayer *d : players)
    {
        if(d == player || d->lifestate == lifespectator || d->lifestate == lifespawning || d->lifenumber < 0 || d == excluded ||
           (d->lifestate == lifedead && hidedead))
            continue;
        const int team = teamof(d);
        // written every frame, so a rename shows at once
        copytext(d->label, playerlabel(d));
        // Extra maximum health is shown after the name: a limit of 150 appends " +50". The copy is
        // bounded by the space left in the label, so a long name cuts the suffix short.
        if(d->healthlimit > 100)
        {
            fixedtext extra;
            formattext(extra, " +%d", d->healthlimit - 100);
            const size_t used = strlen(d->label);
            copytextsize(d->label + used, extra, sizeof(d->label) - used);
        }
        // Dead players are still drawn, but without a label.
        dynarrayadd(out, bodydraw{d, playermodelfor(d), team, 1, d->lifestate != lifedead, labelcolours[team]});
    }
    for(gameplayer *c : corpses)
        dynarrayadd(out, bodydraw{c, playermodelfor(c), teamof(c), corpsefade(c), false, 0});
    // Uses the playermodel setting directly rather than the player's own field, and counts as blue
    // whenever team colours are in use.
    if(playerbodyshown() && !followedplayer() && !(player->lifestate == lifedead && hidedead))
        dynarrayadd(out, bodydraw{player, playermodelbyindex(playermodel), teamskins || teammode() ? 1 : 0, 1, false, 0});
}

// Reads the label text that plangameworld wrote, so it must run after it on the same list.
void spawnlabels(const dynarray<bodydraw> &bodies)
{
    for(const bodydraw &b : bodies)
        // the particle keeps its own copy: it may outlive a player who leaves
        if(b.label)
            textparticle(makevec3(b.body->origin[0], b.body->origin[1], b.body->origin[2] + b.body->headroom + 4), b.body->label, 20, 1,
                         b.labelcolour, 2, 0);
}

// Bodies take the world's light as it is.
void bodylighthook(dynent *, float *, float *) {}

void drawgameworld(bool mainpass)
{
    // Static so the list is reused between passes; it holds pointers to players and corpses, which
    // is why it is emptied before planning.
    static dynarray<bodydraw> bodies;
    bodies.count = 0;
    plangameworld(bodies);
    beginmodelbatches();
    for(const bodydraw &b : bodies)
        drawplayer(b.body, b.row, b.team, b.fade, mainpass);
    drawmonsters();
    if(mainpass)
        botdebugdraw();
    spawnlabels(bodies);
    drawmovables();
    drawentitymodels();
    drawbouncers();
    drawmissiles();
    if(currentmodeview)
        currentmodeview->drawworld();
    flushmodelbatches();
}

// ---- corpses ------------------------------------------------------------------------------------

void keepcorpse(gameplayer *d)
{
    // Without a ragdoll there is nothing worth keeping, and with ragdollmillis at 0 corpses are
    // switched off.
    if(!d->ragdoll || !ragdollmillis)
        return;
    // With no fade, a corpse past its time would simply be removed at the next update, so none is
    // made.
    if(!ragdollfade && d->lastdamagetime + ragdollmillis < gamemillis)
        return;
    // This copies the pointers too, so for a moment both objects claim the same property. The
    // lines below divide it: the copy gets the ragdoll, the player keeps the rest.
    gameplayer *c = new gameplayer(*d);
    if(ragdollfade)
    {
        const int lead = ragdollmillis - ragdollfade > 0 ? ragdollmillis - ragdollfade : 0;
        // the fade starts no later than now
        if(c->lastdamagetime + lead < gamemillis)
            c->lastdamagetime = gamemillis - lead;
    }
    // releasecorpse frees the edit copy and bot record and halts open channels, so leaving these
    // set would destroy the player's own data and cut off its sounds.
    c->editcopy = nullptr;
    c->botrecord = nullptr;
    c->attackloopchannel = c->idleloopchannel = -1;
    c->query = nullptr;
    // The local player is drawn with the setting, while a corpse is drawn by its own field;
    // copying the setting keeps the look the same.
    if(d == player)
        c->playermodel = playermodel;
    dynarrayadd(corpses, c);
    // Ownership has moved to the corpse; a pointer left here would get the ragdoll freed twice.
    d->ragdoll = nullptr;
}

static void releasecorpse(gameplayer *c)
{
    releaseeditcopy(c->editcopy);
    if(c->attackloopchannel >= 0)
        haltsound(c->attackloopsound, c->attackloopchannel, 0);
    if(c->idleloopchannel >= 0)
        haltsound(c->idleloopsound, c->idleloopchannel, 0);
    freebotinfo(c);
    freeragdoll(c);
    delete c;
}

// Runs against the current ragdollmillis, so lowering the setting also expires corpses already
// lying there.
void updatecorpses()
{
    for(int i = 0; i < corpses.count;)
    {
        gameplayer *c = corpses[i];
        if(c->lastdamagetime + ragdollmillis >= gamemillis)
        {
            stepragdoll(c);
            i++;
            continue;
        }
        // Taken off the list before it is freed, so the list never holds a dead pointer. The index
        // stays put because another corpse may now be in this slot.
        dynarrayremove(corpses, i);
        releasecorpse(c);
    }
}

void clearcorpses()
{
    while(corpses.count)
        releasecorpse(dynarrayremove(corpses, corpses.count - 1));
}

// ---- the first-person weapon ------------------------------------------------------------------

static void planviewweaponmodel(gameplayer *d, int anim, int basetime, float framevalue, viewweaponplan &plan)
{
    float side[3];
    yawpitchdir(d->yaw, 0, 0, 1, side);
    // A distance of 2 * swaystep is one full turn of the phase. At 0 the weapon is swayside to the
    // side and swayup low; at half of swaystep it is centred and at its highest. The absolute sine
    // makes it bob twice per sideways swing.
    const float phase = swaydistance / swaystep * float(M_PI);
    const float s = sinf(phase), c = cosf(phase);
    plan.position = makevec3(d->origin[0], d->origin[1], d->origin[2]);
    if(hudgunsway)
    {
        plan.position.x += swaydrift[0] + side[0] * c * swayside;
        plan.position.y += swaydrift[1] + side[1] * c * swayside;
        plan.position.z += swaydrift[2] + (fabsf(s) - 1) * swayup;
    }
    const playermodelspec *row = playermodelfor(d);
    const char *dir = hudgunsdir && hudgunsdir[0] ? hudgunsdir : (row ? row->hudguns : "");
    const int w = d->activeweapon;
    const char *suffix = "";
    // Follows teamof: the local player and team mates get blue hands, others red. testteam has a
    // say only when team colours for the weapon are off.
    if((teammode() || teamskins) && teamhudguns)
        suffix = d == player || (teammode() && !strcmp(d->team, player->team)) ? "/blue" : "/red";
    else if(testteam == 2)
        suffix = "/blue";
    else if(testteam == 3)
        suffix = "/red";
    formattext(plan.model, "%s/%s%s", dir, weapontable[w].modeldir, suffix);
    plan.anim = anim;
    plan.basetime = basetime;
    plan.animbody = false;
    // The looping chainsaw ignores the shot time, so an attack does not restart its motion.
    if(w == GUN_FIST && chainsawhudgun)
    {
        plan.anim |= animloop;
        plan.animbody = true;
        plan.basetime = 0;
    }
    plan.yaw = testhudgun ? 0 : d->yaw + 90;
    plan.pitch = testhudgun ? 0 : d->pitch;
    // Rounded up to whole units: a shot delay of 500 arrives as 29.4 and becomes 30.
    plan.basetime2 = int(ceilf(framevalue));
}

bool planviewweapon(viewweaponplan &plan)
{
    plan = viewweaponplan();
    gameplayer *d = viewedplayer();
    if(d->lifestate == lifeediting || d->lifestate == lifespectator || !hudgun || editmodeon)
    {
        // Both the local and the viewed player are cleared, as they differ while following
        // someone.
        clearmuzzle(player);
        memcpy(d->muzzle, player->muzzle, sizeof(d->muzzle));
        return false;
    }
    // planviewweaponmodel indexes the weapon table unchecked, so bad numbers and weapons without a
    // model must stop here.
    const int w = d->activeweapon;
    if(w < 0 || w > GUN_PISTOL || !weapontable[w].modeldir)
        return false;
    const int r = weapontable[w].shotdelay;
    if(d->lastshottime && d->lastshotweapon == w && gamemillis - d->lastshottime < r)
        planviewweaponmodel(d, 0x10000000 | 31, d->lastshottime, r / 17.0f, plan);
    else
        planviewweaponmodel(d, 30 | animloop, 0, 0, plan);
    return true;
}

void drawviewweapon()
{
    viewweaponplan plan;
    if(!planviewweapon(plan))
        return;
    gameplayer *d = viewedplayer();
    clearmuzzle(d);
    // The second, zeroed entry is the terminator of the list.
    tagattachment a[2] = {};
    a[0].tag = "tag_muzzle";
    a[0].anim = -1;
    a[0].pos = d->muzzle;
    drawmodel(nullptr, plan.model, plan.anim, plan.position, plan.yaw, plan.pitch, 0x840, plan.animbody ? &viewweaponbody : nullptr, a,
              plan.basetime, plan.basetime2, 1);
    // Still -1 means the model reported no muzzle, and there is nothing to convert. Otherwise the
    // point is moved from the weapon's own view into the world, where effects can use it.
    if(d->muzzle[0] >= 0)
    {
        const vec3 seen = avatartoworld(makevec3(d->muzzle[0], d->muzzle[1], d->muzzle[2]), 12);
        d->muzzle[0] = seen.x;
        d->muzzle[1] = seen.y;
        d->muzzle[2] = seen.z;
    }
}

void updateweaponsway(int curtime)
{
    const gameplayer *d = viewedplayer();
    if(d->lifestate == lifespectator)
        return;
    // Only horizontal speed drives the swing, capped at topspeed so that being thrown about does
    // not make it race.
    if(d->motionstate > motionslide)
    {
        const float speed = sqrtf(d->velocity[0] * d->velocity[0] + d->velocity[1] * d->velocity[1]);
        swayvelocity = speed < d->topspeed ? speed : d->topspeed;
        // Wrapping at a full period leaves no jump: with swaystep 35, a step of 2 from 69 gives 1,
        // which is the same phase as 71.
        swaydistance = fmodf(swaydistance + swayvelocity * curtime / 1000.0f, 2 * swaystep);
        swaycarry = 1;
    }
    else if(swaycarry > 0)
    {
        swaydistance = fmodf(swaydistance + swayvelocity * swaycarry * curtime / 1000.0f, 2 * swaystep);
        // At topspeed 100 and swaystep 35 the carry falls from 1 to 0 in 700 ms. The last step may
        // end below 0, which the test above then treats as finished.
        swaycarry -= 0.5f * curtime * d->topspeed / (swaystep * 1000);
    }
    // The drift keeps 0.7 of itself per 10 ms whatever the frame rate: two 10 ms frames and one of
    // 20 ms both leave 0.49.
    const float k = powf(0.7f, curtime / 10.0f);
    float v[3];
    for(int i = 0; i < 3; i++)
        v[i] = d->velocity[i] + d->fallvelocity[i];
    const float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Under constant velocity the drift settles at v / (15 * the larger of speed and topspeed), so
    // its length does not exceed 1/15 however fast the body falls.
    const float scale = (1 - k) / (15 * (len > d->topspeed ? len : d->topspeed));
    for(int i = 0; i < 3; i++)
        swaydrift[i] = swaydrift[i] * k + v[i] * scale;
}

// ---- model rows and previews ---------------------------------------------------------------------

int playermodelindex(int n)
{
    // The unsigned cast keeps negative input in range: -1 becomes 65535, which gives row 0.
    return int((uint32_t(n) % 65536u) % NUMPLAYERMODELS);
}

const playermodelspec *playermodelbyindex(int n)
{
    return n >= 0 && n < NUMPLAYERMODELS ? &playermodeltable[n] : nullptr;
}

static bool drawnwithlocalmodel(const gameplayer *d)
{
    return forceplayermodels || d->playermodel < 0 || d->playermodel >= NUMPLAYERMODELS;
}

void playermodelchanged()
{
    if(player->clientnum < 0)
        player->playermodel = playermodel;
    // A ragdoll was made for the old model, so it is dropped when the model it is drawn with
    // changes. Bodies showing a model of their own keep theirs.
    freeragdoll(player);
    for(gameplayer *c : corpses)
        if(c->ragdoll && drawnwithlocalmodel(c))
            freeragdoll(c);
    for(gameplayer *d : players)
        if(d != player && d->ragdoll && drawnwithlocalmodel(d))
            freeragdoll(d);
}

void drawmodelpreview(int model, int team, int weapon)
{
    // made on the first preview and kept until exit
    static gameplayer *previewbody = nullptr;
    static gameplayer previewstorage;
    if(!previewbody)
    {
        previewbody = &previewstorage;
        previewbody->origin[0] = 0;
        previewbody->origin[1] = 13.5f;
        previewbody->origin[2] = 6.5f;
        previewbody->light.colour[0] = previewbody->light.colour[1] = previewbody->light.colour[2] = 1;
        previewbody->light.direction[0] = 0;
        previewbody->light.direction[1] = -0.4472136f;
        previewbody->light.direction[2] = 0.8944272f;
    }
    // Clamped to a carried weapon: -3 shows weapon 0.
    previewbody->activeweapon = weapon < 0 ? 0 : (weapon > GUN_PISTOL ? GUN_PISTOL : weapon);
    // One full turn in 10 seconds of game time: 2500 ms gives 90 degrees.
    previewbody->yaw = fmodf(gamemillis / 10000.0f * 360, 360);
    previewbody->light.time = -1;
    // An unknown model draws nothing and an unknown team falls back to plain.
    if(model >= 0 && model < NUMPLAYERMODELS)
        drawplayer(previewbody, &playermodeltable[model], team >= 0 && team < 3 ? team : 0, 1, false);
}

// ---- preloading --------------------------------------------------------------------------------

void preloadplayerbodies()
{
    for(int i = 0; i < 3; i++)
    {
        // The rows of other players matter only in multiplayer without forced models; otherwise
        // just the local choice is queued.
        if(playermodel != i && !(inmultiplayer(false) && !forceplayermodels))
            continue;
        const playermodelspec &row = playermodeltable[i];
        if(teammode())
        {
            queuemodelpreload(row.bluemodel);
            queuemodelpreload(row.redmodel);
        }
        else
            queuemodelpreload(row.model);
        queuemodelpreload(row.powerup);
        for(int k = 0; k < 3; k++)
            queuemodelpreload(row.armour[k]);
    }
}

void preloadweaponmodels()
{
    const playermodelspec *row = playermodelbyindex(playermodel);
    if(!row)
        return;
    // The directory and names must be formed as in planviewweaponmodel and heldweaponmodel, or the
    // preloaded models would not be the ones drawn.
    const char *dir = hudgunsdir && hudgunsdir[0] ? hudgunsdir : row->hudguns;
    for(int w = 0; w < NUMGUNS; w++)
    {
        const char *m = weapontable[w].modeldir;
        if(!m)
            continue;
        fixedtext name;
        // Only blue is queued, because the local player's own weapon is never red here.
        if((teammode() || teamskins) && teamhudguns)
            formattext(name, "%s/%s/blue", dir, m);
        else
            formattext(name, "%s/%s", dir, m);
        queuemodelpreload(name);
        formattext(name, "vwep/%s", m);
        queuemodelpreload(name);
    }
}

void preloadgamesounds()
{
    static const int extra[] = {50, 51, 55, 56, 57, 58, 65, 66, 67, 68};
    for(int i = 0; i <= 28; i++)
        cachegamesound(i);
    for(int n : extra)
        cachegamesound(n);
}
