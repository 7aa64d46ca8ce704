// Drawing the game's bodies: players with their attachments and labels, corpses, the first-person weapon and its sway, previews and preloading.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/geom.h"
#include "engine/model/model.h"

struct gameplayer;
struct playermodelspec;

// Each pass first plans what it draws as plain data (which body with which
// model row, team colour and fade; which animations and attachments) and
// then hands the plan to the model drawer, so that the choices can be
// checked without a window.
//
// `corpses` owns copies of players taken when they respawned while dead;
// each copy owns the ragdoll its player had and nothing else (no edit copy,
// no bot record, no sound channels). They expire ragdollmillis after their
// death time and all go at a new game. The winner lists are refilled on
// every drawn intermission frame and read only then. The sway state lasts
// for the program. Main thread only.

// ---- state -------------------------------------------------------------------------------

extern dynarray<gameplayer *> corpses;
extern dynarray<const char *> winnerteams;
extern dynarray<gameplayer *> winnerplayers;
extern float swaydrift[3];
extern float swaydistance, swayvelocity, swaycarry;

// ---- one body ------------------------------------------------------------------------------

enum
{
    MAXPLAYERATTACHMENTS = 4
};

// What drawplayer hands to drawcharacter. The attachment list ends with an
// entry whose tag is null; model is null when the row gave none.
struct playerdrawplan
{
    const char *model = nullptr;
    tagattachment attachments[MAXPLAYERATTACHMENTS + 1] = {};
    int numattachments = 0;
    int hold = 0, attack = 0, delay = 0, actiontime = 0, paintime = 0;
    float fade = 1;
    bool ragdoll = false;
};

// team 0 plain, 1 blue, 2 red; fade 1 is opaque. A main pass resets the
// body's muzzle and asks the model drawer for the "tag_muzzle" position.
void planplayer(gameplayer *d, const playermodelspec *row, int team, float fade, bool mainpass, playerdrawplan &plan);
void drawplayer(gameplayer *d, const playermodelspec *row, int team, float fade, bool mainpass);

// ---- one pass ---------------------------------------------------------------------------------

struct bodydraw
{
    gameplayer *body;
    const playermodelspec *row;
    int team;
    float fade;
    bool label; // a name particle goes above it
    int labelcolour;
};

// The bodies of one pass in drawing order: other players (their labels
// written into their label buffers), corpses, then the local player. During
// intermission refills the winner lists first.
void plangameworld(dynarray<bodydraw> &out);
// The name particles above the planned bodies that show one (each a copy
// of the label, so that none outlives its player).
void spawnlabels(const dynarray<bodydraw> &bodies);
// The fade of a corpse at the current game time (1 opaque, 0 gone).
float corpsefade(const gameplayer *corpse);

// ---- corpses ------------------------------------------------------------------------------------

// Called before a dead body with a recorded death time is respawned.
void keepcorpse(gameplayer *d);
// Steps the ragdolls of living corpses and releases expired ones.
void updatecorpses();
void clearcorpses();

// ---- the first-person weapon ------------------------------------------------------------------

// What drawviewweaponmodel hands to drawmodel; model empty when nothing is drawn.
struct viewweaponplan
{
    fixedtext model = "";
    int anim = 0, basetime = 0, basetime2 = 0;
    vec3 position = {0, 0, 0};
    float yaw = 0, pitch = 0;
    bool animbody = false; // the static chainsaw body holds the animation
};
// The plan for the viewed player's weapon; false when none is drawn (then
// the muzzles are cleared as drawviewweapon does).
bool planviewweapon(viewweaponplan &plan);
// Advances the sway by one frame of curtime ms.
void updateweaponsway(int curtime);

// ---- model rows, previews and preloading ----------------------------------------------------

// (n mod 65536) mod 5 of n taken as unsigned.
int playermodelindex(int n);
// Row n, null outside 0..4.
const playermodelspec *playermodelbyindex(int n);
// The hook of playermodel: adopts it while unwelcomed and drops ragdolls
// of the bodies drawn with the local model.
void playermodelchanged();
// Draws the GUI's preview body with a model row, team and weapon.
void drawmodelpreview(int model, int team, int weapon);
void preloadplayerbodies();
void preloadweaponmodels();
void preloadgamesounds();
