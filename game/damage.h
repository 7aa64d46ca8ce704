// Damage and deaths of players on this client: armour, pain, the dead state, frag lines, suicides, players leaving and their display names.
#pragma once

#include <cstdint>

struct dynent;
struct gameplayer;

// bodydamaged (declared with the game effects) applies damage the client
// computed itself and shows damage the server reported; the server's death
// message ends a life through bodydied, a local game through bodykilled.
// Labels come from a ring of three 260-character buffers: a label stays
// valid until three more are made. Main thread only.

// Console line types of frag lines.
enum
{
    CON_FRAGSELF = 2048,  // about the viewed player
    CON_FRAGOTHER = 4096,
    CON_TEAMKILL = 8192   // added for team kills
};

// The server reports that d was killed by actor.
void bodydied(gameplayer *d, gameplayer *actor);
// Announces the kill and puts d into the dead state.
void bodykilled(gameplayer *d, gameplayer *actor);
// The dead state; restore skips gibs and statistics.
void setdeadstate(gameplayer *d, bool restore);
// A player left (or the connection ended); announce prints the leave line.
// Moves the follow on when it was the followed player. Unknown numbers are
// ignored.
void playerleft(int cn, bool announce);

// The display name: name (null: the player's own, alt for the local player
// when given) numbered "(%d)" for clashing names, "[%d]" for bots.
const char *playerlabelwith(const gameplayer *d, const char *name, const char *prefix, const char *suffix, const char *alt);
// Whether the name needs the player's number.
bool nameclash(const gameplayer *d, const char *name, const char *alt);
// Team colours for names and texts, in team modes with teamcolortext (blue
// the local player's team, red the others); plain elsewhere. Each result
// shares the label ring: valid until three more labels are made.
const char *teamcolouredname(const gameplayer *d, const char *alt);
// text (or alt, when given, for another team) coloured by sameteam.
const char *teamcolourcode(const char *text, bool sameteam, const char *alt);
// Same team when team is given and is the local player's in a team mode.
const char *teamcolourtext(const char *text, const char *team, const char *alt);
