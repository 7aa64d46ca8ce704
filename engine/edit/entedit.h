// Entity selection and editing: the selected and hovered entities, the protocol every entity change follows, dragging, undo records of entities and the editor's entity commands.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/world/entities.h"

struct liveentity;
struct selection;
struct undorecord;

// In edit mode the user points at entities (`hoverent`, set each frame by
// the edit cursor through setenthover), selects them (`selectedents`, in
// the order added; an index may appear twice) and changes them through
// script commands. A command changes the selection, or the hovered entity
// when nothing is selected, as one group edit: each entity is unlinked,
// changed, linked again, re-attached when its type changed and sent to the
// other editors (sendentityedit). The first edit after the selection changed
// records an undo step of the heads of the entities it is about to change,
// so repeated edits of one selection undo together.
//
// Inside a group edit or `entloop` (`entloopdepth` > 0) commands act on
// `focusent` alone; query commands read `focusent` too.
//
// The selection is emptied by delent, entpaste, entcancel, turning
// entediting off and at every map change (cancelsel). Main thread only.

// (selectedents is declared with the entities: engine/world/entities.h.)
extern int32_t hoverent;     // under the cursor this frame, -1 none
extern int32_t hoverface;    // face 0..5 of hoverent's box the view ray hit, -1 none
extern int32_t focusent;     // what query commands read and loops work on, -1 none
extern int32_t undohoverent; // hoverent when the last entity undo step was made
extern bool entundodue;      // the next edit records an undo step first
extern int32_t entloopdepth;
extern bool entdragbegin; // the next drag step is the first of a drag
// Heads copied by entcopy, positions relative to the selection's origin,
// and the selection's grid then.
extern dynarray<mapentity> entclipboard;
extern int32_t entclipgrid;

// Script variables.
extern int32_t entediting;      // entity editing on
extern int32_t entselsnap;      // dragged entities snap to the grid
extern int32_t entitysurf;      // entpush moves the player along
extern int32_t entmoving;       // drag state: 1 toggle and drag, 2 add and drag
extern int32_t entautoviewdist; // how far entautoview puts the player
extern int32_t entdrop;         // placing: 0 as is, 1 floor, 2 at the face, 3 face then floor

// ---- for the editor ---------------------------------------------------------------

// Each frame from the edit cursor with the entity the view ray hit (-1 none)
// and the face of its box: true when one is hovered. False, nothing
// changed, while entity edits are refused.
bool setenthover(int index, int face);
// Each frame while entmoving is set, with the view ray's direction: the
// selection follows the cursor in the plane of the hovered face.
void moveselents(const float *ray);
bool anyentselected();
// Empties the selection (also the editor's command of that name).
void entcancel();
// Whether the point lies in the selection's box, bounds included.
bool selcontains(const selection &s, const float *p);
// Undo glue: the record of the opposite step (selecting the record's
// entities, leaving emptied ones unselected; null when none is left), and
// applying a record.
undorecord *selectundoents(const undorecord *record);
void restoreents(const undorecord *record);

// ---- editing ---------------------------------------------------------------------------

// True when entity edits must not happen: outside edit mode (printing
// "operation only allowed in edit mode") or while entediting is 0.
bool refuseentedit();
void addselent(int index);
// Removes the index's first occurrence (false) or appends it (true).
bool toggleselent(int index);
// The type of that name; 0 after printing "unknown entity type \"%s\"" for
// a name that is none.
int findenttype(const char *name);
// Places an entity by mode (-1 for entdrop): on the floor below, in front of
// the selected face, or both. Not relinked. Always true.
bool dropentity(liveentity *e, int mode);
// A new entity at the player, placed by entdrop and selected, as one undo
// step holding it empty; nothing at the entity limit.
void placenewent(int type, int attr1, int attr2, int attr3, int attr4, int attr5);
