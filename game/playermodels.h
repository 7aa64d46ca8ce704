// The player models a player can choose: their icons and the row a player is shown with.
#pragma once

struct gameplayer;

// Five fixed rows chosen by a model index 0..4. Model names are relative to
// the model directory; the icons are GUI icon names.
struct playermodelspec
{
    const char *model;     // outside team colours
    const char *bluemodel;
    const char *redmodel;
    const char *hudguns;   // directory of the first-person weapon models
    const char *powerup;   // at "tag_powerup" while quad damage runs
    const char *armour[3]; // at "tag_shield" by armour kind
    const char *icon;      // outside team modes
    const char *blueicon;  // in team modes, for the local player's team
    const char *redicon;   // in team modes, for the other team
    bool ragdoll;          // the model may fall as a ragdoll
};

enum
{
    NUMPLAYERMODELS = 5
};

extern const playermodelspec playermodeltable[NUMPLAYERMODELS];

// The row a player is shown with: the local player's choice for itself (and
// for everyone while forceplayermodels is set), else the player's own model,
// falling back to the local choice; null when neither is a row.
const playermodelspec *playermodelfor(const gameplayer *who);

// Where the visible effects of a shot at `to` start (muzzle flash, rays,
// projectiles): the drawn muzzle, else a point near the body's gun. The gun
// argument is not used.
struct vec3;
vec3 shotorigin(int gun, const vec3 &from, const vec3 &to, const gameplayer *body);
