// Team balancing at a map start and for joining players, and the table of team frags.
#pragma once

#include <cstdint>

// In team modes the map change splits the players into "good" and "evil"
// (autoteam) and each joining player goes to the weaker side
// (chooseworstteam). Strength is kill credit per millisecond played: a
// record's rank is effectiveness / max(timeplayed, 1), -1 for a spectator.
// autoteam marks the records it took with timeplayed -1 until the map-change
// reset. teamscoretable (servergame.h) holds at most MAXTEAMSCORES names and
// is emptied at every map change. Main thread only.

struct clientrecord;
struct teamscoreentry;

enum
{
    MAXTEAMSCORES = 128
};

// The entry of a team name (cut to 4 characters), made with 0 frags when
// missing; a full table first forgets teams without frags and players. Null
// when the name cannot be entered.
teamscoreentry *addteamscore(const char *name);
void clearteamscores();
// Splits clientlist into "good" and "evil" and tells everybody.
void autoteam();
// "good" or "evil" for a joining player (exclude, may be null).
const char *chooseworstteam(clientrecord *exclude);
// The highest-ranked record of clientlist not yet taken (timeplayed not
// negative), the first of equals; null when none. The rank goes to *rank.
clientrecord *bestrankedclient(float *rank);
