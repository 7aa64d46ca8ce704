// The game's item, teleport and jump-pad entities: touching them, pickup requests and effects, the quad timer and the items' spawn state.
#pragma once

#include <cstdint>

#include "base/wirecode.h"

struct gameplayer;
struct liveentity;

// Items are the entity types 8..18 (the rows of itemtable); an item can be
// touched while its entity is `spawned`. Pickups only ask the server; the
// effect follows its confirmation (itempickupeffects). Every index that can
// come from the network is checked against the entity list and the type,
// and ignored when it fails. Main thread only.

// ---- item queries -------------------------------------------------------------------

// The short name of entity i when it is an item, else null.
const char *itemname(int i);
// The HUD icon of entity i when it is an item, else -1.
int itemicon(int i);
// The model drawn for an entity type, null for none.
const char *entitymodelbytype(int type);

// ---- item effects -------------------------------------------------------------------

// Adds the item's amount to value, capped at its maximum; with sound plays
// the item's sound for the local player. Nothing for a type outside 8..18.
void additemamount(int type, int32_t &value, bool sound);
// Adds one ammunition item's amount to d's ammunition of its weapon;
// nothing for a type outside 8..13.
void addbaseammo(gameplayer *d, int type, bool sound);
// The server says d took item i (d null: someone unknown).
void itempickupeffects(int i, gameplayer *d);
// Counts d's quad time down by ms.
void quadtimer(int ms, gameplayer *d);

// ---- touching ---------------------------------------------------------------------

// Sounds of a teleport or jump pad; with local, also tells the server on
// channel 0 (for a body with a client number).
void showteleport(gameplayer *d, int tp, int td, bool local);
void showjumppad(gameplayer *d, int jp, bool local);
// Moves d through teleport tp to the first teledest of its tag.
void teleportbody(int tp, gameplayer *d);
// d touches entity i.
void attemptpickup(int i, gameplayer *d);
// Touches every entity near d's feet; only for a living body.
void touchitems(gameplayer *d);

// ---- spawn state --------------------------------------------------------------------

// msg_items with each item entity's index and type, ended by -1.
void writeitemlist(packetbuffer &p);
void clearitemspawns();
// The items present at a game's start (force: every one the mode has).
void setspawnstate(bool force);
// Sets entity i's spawned flag when i is an item.
void markitemspawned(int i, bool on);
