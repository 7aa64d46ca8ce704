// The calls the engine makes into the game, implemented under game/.
#pragma once

#include <cstdint>

#include "base/bufferview.h"
#include "base/dynarray.h"
#include "base/geom.h"

class bytestream;
struct dynent;
struct identifier;
struct liveentity;
struct mapentity;
struct selection;

// ---- console and HUD --------------------------------------------------------

// Width in pixels that the current game mode's own view takes from the
// console (0 without one).
int modeclipconsole(int w, int h);
// The game's own HUD over the screen of w x h, in the HUD's 2D projection.
void drawgamehud(int w, int h);
// The share of the screen height above the game's HUD: 1 while the viewed
// player edits or spectates, else 1650 / 1800.
float hudtopfraction(int w, int h);
// The crosshair slot for the viewed player (-1 none: dead or spectating, 0
// normal, 1 teammate, 2 hit); the caller sets colour (red, green, blue) to
// white first, and the game may change it.
int crosshairchoice(float *colour);

// ---- connection to a game server ------------------------------------------------

struct _ENetAddress;
struct packetbuffer;

// Called when a connection attempt starts: remembers the password (at most
// 259 characters) for the connect message of that attempt. name is the
// server's name ("" over LAN), address where the attempt goes.
void setconnectpass(const char *name, const char *password, const _ENetAddress *address);
// Called when the attempt is dropped: forgets the remembered password.
void clearconnectpass();
// Called when a connection is made; remote is false for the local server.
// Marks the game connected and leaves edit mode.
void onconnected(bool remote);
// Called when a connection ends: resets the game's connection state; cleanup
// also clears the state that belongs to the map.
void ondisconnected(bool cleanup);
// Parses one packet from the server by channel (0 positions, 1 game
// messages, 2 files). The view is bounded by the packet and never grows;
// over-reads show in its flags. May call illegalmessage and dropconnection.
void readpacket(int channel, packetbuffer &p);

// ---- script engine ------------------------------------------------------------

// Asked before ordinary code changes a map setting. True in edit mode; false,
// after printing why, in a multiplayer game whose mode does not allow
// editing; otherwise whether "allowedittoggle" gives non-zero when it exists,
// else true. False means the change must not happen.
bool editallowed();
// Called after ordinary code changed a map setting: shares the new value with
// the other editors of a cooperative editing game; nothing in other modes.
void sendmapvar(identifier *id);

// ---- key handling and the command line ----------------------------------------

// Whether the local player is spectating; key actions then run the
// spectator bind.
bool localplayerspectating();
// The chat command: prints "%s:\f0 %s" (player name, text) as a chat line and
// sends the text to the server. Run by the command line for a line that is
// neither a command nor meant for a script.
void say(const char *text);

// ---- saved configuration ---------------------------------------------------------

// Writes the game's part of the saved configuration: "name %s\n" with the
// player's name quoted. Write failures show in the stream's state.
void writenamecfg(bytestream *f);
// "config.cfg": written at quit, run at start.
const char *configfilename();
// "data/defaults.cfg": run at start when there is no configuration yet.
const char *defaultsfilename();
// "autoexec.cfg": the user's own settings, run after the configuration.
const char *autoexecfilename();
// "restore.cfg": the defaults as written right after the first start ran them.
const char *restorefilename();

// ---- editing ------------------------------------------------------------------

// Called after a local edit of the given kind (EDIT_*) on the selection with
// its three arguments: relays it to the other players when the game mode
// allows cooperative editing, and does nothing otherwise. Never fails.
void sendeditop(const selection &sel, int kind, int arg1, int arg2, int arg3);
// Called when the local player enters edit mode, before its state becomes
// editing: the game resets what editing does not keep.
void edittogglereset();
// Called after the local player entered (on) or left edit mode: tells the
// server and resets the local player's view and requests.
void sendedittoggle(bool on);

// ---- entities -----------------------------------------------------------------

// The game's entity list, indexed by entity number; the list owns its
// entities. Read and edited by the world model, physics, lighting and the
// editor.
dynarray<liveentity *> &gameentities();
// A new entity with neutral light, nothing attached and the game's words 0;
// the head, spawned and linked are left for the caller. Never null.
liveentity *allocentity();
// Frees an entity that is no longer in the list; null is ignored.
void freeentity(liveentity *e);
// The animation and its start time of a triggered mapmodel, from its
// trigger state; called only for entities with the animated flag.
void mapmodelanimstate(const liveentity *e, int &anim, int &basetime);
// Frees every entity of the list and empties it; at every map change.
void clearentitylist();
// The name of an entity type ("light", "mapmodel", ... "flag"); "" above 34.
const char *entitytypename(int type);
// The model the game draws for an entity of its kinds (an item's, the
// teleporter, a teleport's mapmodel slot...), or null for none.
const char *entitymodelname(const liveentity *e);
// Text appended to an entity's edit label after ": "; "" for none.
const char *entitylabelsuffix(const liveentity *e);
// Whether the game wrote its own editor description of one of its entities
// into the 260-byte buffer; false leaves the general form to the caller.
bool gameentityinfo(const liveentity *e, char *buffer);
// The height above the floor at which an entity of the game's kinds rests
// when it is dropped.
float entitydropheight(const liveentity *e);
// Whether a game entity (type 8 and up) may attach to another.
bool entitymayattach(const liveentity *e);
// Whether the game lets e attach to that candidate.
bool entitycanattach(const liveentity *e, const liveentity *candidate);
// For entities made in the editor: the game's kinds that face somewhere get
// their attributes shifted up and the local player's yaw as attr1. Returns e.
liveentity *orientnewentity(liveentity *e);
// After an entity changed: resets its game flags and, with send, queues the
// edit for the other players.
void sendentityedit(int index, bool send);
// Bytes of game data stored after each entity head in map files.
int entityextrasize();
// Fills an entity's entityextrasize() bytes of game data for a map file.
void writeentityextra(const liveentity *e, uint8_t *extra);
// The game's edit marks of an entity (trigger radii, teleport and yaw
// arrows, jump pads), drawn with the primitives of engine/edit/entdraw.h;
// with colour the marks set their own colours.
void drawentityarrows(const liveentity *e, bool colour);
// Fixes a game entity read from a map of an older version; extra is its
// game data or null. Also built into the dedicated server.
void upgradeentity(mapentity *e, const uint8_t *extra, int version);

// ---- moving bodies ---------------------------------------------------------------

// The bodies that physics keeps apart: the players (the local player first),
// then the monsters, then the movables. dynentat gives null for an index
// outside 0..dynentcount()-1.
int dynentcount();
dynent *dynentat(int i);
// The jump key was pressed: true when the local player may jump (alive);
// for a dead player it asks for a respawn and gives false.
bool jumporrespawn();
// The attack key went down (pressed) or up: sets the local player's
// attacking flag; a press while dead asks for a respawn.
void attackorrespawn(bool pressed);
// The moving body d was blocked by the body o; normal is the contact
// surface's outward normal. Called once per blocked body test.
void bodiescollided(dynent *d, dynent *o, const vec3 &normal);
// Whether the body may follow its movement input now: true for every body
// but a player, which may not for 1000 ms of game time after a taunt.
bool maymove(const dynent *d);
// A physics event of the body: floorevent 1 a jump, -1 a landing, 0 none;
// liquidevent -1 entering a liquid, 1 leaving it, 0 none; liquidkind the
// liquid's volume kind (4 water, 8 lava). Plays the event's sound.
void motionsound(dynent *d, bool local, int floorevent, int liquidevent, int liquidkind);
// The body reached a deadly material or fell out of the world: kills it.
// Called on every step until its life state changes.
void killself(dynent *d);
// A bouncing body bounced off the world, normal the surface's outward
// normal; called at every bounce.
void gibbounced(dynent *d, const vec3 &normal);
// A particle that follows its owner (the game body passed when it was
// spawned) is drawn from the owner's muzzle toward where it aims, at the
// length the two points had; both stay as they are when the owner has no
// known muzzle. Called on working copies each time the particle is drawn.
void particleownertrack(void *owner, vec3 &origin, vec3 &end);

// ---- dynamic lights ------------------------------------------------------------

// Once a frame while the dynamic lights age: adds the one-frame lights of
// the flying rockets and grenades.
void missilelights();
// A dynamic light that follows its owner (the game body passed when it was
// made) moves to the owner's muzzle; both positions stay as they are when
// the owner has no known muzzle. Called for every owned light as it ages.
void dynlightownertrack(const void *owner, float *position, float *hudposition);

// ---- the camera -------------------------------------------------------------------

// Once a frame before the camera is placed: while spectating a followed
// player, copies its position and view angles into the local player.
void spectatorcamera();
// Whether the third-person camera is stopped by the world (not while
// editing).
bool cameraclips();
// Whether the viewed player is dead; the camera then detaches.
bool viewingdead();
// Whether the mouse may turn the view now.
bool mouselookok();

// ---- drawing ------------------------------------------------------------------

// Draws the game's bodies (players, bots, monsters, items, projectiles) for
// a render pass; mainview is false in the water, glare and shadow views.
void drawgameworld(bool mainview);
// Draws the viewed player's first-person weapon with the current projection;
// nothing while editing or spectating.
void drawviewweapon();
// Draws player model row model for a GUI preview, in team colours and
// holding weapon, inside the preview view the GUI opened.
void drawmodelpreview(int model, int team, int weapon);
// Queues the scoreboard for the GUI pass while it is shown; every frame.
void drawscoreboardgui();
// Called after a body model's light (colour and direction, three floats
// each) was worked out from the world, at most once per game millisecond;
// the game may adjust it.
void bodylighthook(dynent *d, float *colour, float *direction);

// ---- maps ---------------------------------------------------------------------

// The current map's name; empty when there is none.
const char *curmapname();
// The game's start of a map after it was loaded or made (name null for an
// unnamed map).
void mapentered(const char *name);
// The game mode shown on the loading screen, or null.
const char *loadingmodetitle();
// Preloads the game's models and sounds for the current mode.
void preloadgame();
// Appends the game's data block of a map file.
void writemapgamedata(dynarray<uint8_t> &data);
// Receives the game's data block of a map file of the same game.
void readmapgamedata(bytebuffer &data);
// Moves to a map in the cooperative editing mode.
void gotomapcoop(const char *name);
// Tells the server a new map of that size was made (-1 after enlarging).
void sendnewmap(int size);

// ---- client start-up and the frame ------------------------------------------------

// Creates the local player and adds it to the players list; once at start-up.
void setupgameclient();
// The game's per-frame update; it also services the client connection.
void updategame();
// A span of ms times the game-speed percentage (100 normal).
int gamespeedscale(int ms);
// Whether the server has paused the game.
bool gameispaused();
// Whether the current mode shows the radar, and so needs the minimap.
bool modehasradar();
// Changes to the map (locally: loads it).
void gotomap(const char *name);
// Runs "auth.cfg" without complaint.
void execauthfile();
// "servers.cfg": the kept servers, run at start.
const char *serversfilename();
// The default crosshair image of a slot.
const char *crosshairfile(int slot);

// ---- server browser ---------------------------------------------------------------

class guibuilder;

// The game's server-browser columns: for columns 0..8 starts the column's
// list with its title and returns true, false for larger numbers.
bool browserheader(guibuilder *g, int column);
// Ends the column's list.
void browsercolumnend(guibuilder *g, int column);
// One server's cell of a column; text stands instead of the description (and
// of the ping when ping is negative). True when the cell was clicked.
bool browsercell(guibuilder *g, int column, const char *name, int port, const char *text, const char *map, int ping,
                 const int *attributes, int numattributes, int players);
