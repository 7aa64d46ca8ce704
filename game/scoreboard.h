// The scoreboard window: players grouped by team with their figures, the spectators, the team frags the server announces, and the winners.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/ui/guibuilder.h"

struct gameplayer;

// One static `scoreboardwindow` is shown while `scoreboard` is on (the
// `showscores` key, a death with deathscore, intermission) and builds
// itself every frame through a guibuilder. Its group objects are reused
// from the front on every drawing and live until exit; the spectator list
// is refilled by every drawing. The team frag table maps team names cut to
// 4 characters to the frags the server announced, from the first team-info
// message to the next game start (resetteamscores). Main thread only.

class scoreboardwindow : public guicallback
{
public:
    bool shown = false;
    float anchor[3] = {0, 0, 0}; // where it stands in the world when 3D
    int32_t starttime = 0;       // realmillis when it was last shown

    void build(guibuilder &g, bool layoutpass) override;
};

extern scoreboardwindow scoreboardgui;

// One group of the scoreboard; team is null for players without a team.
struct teamgroup
{
    const char *team = nullptr;
    int32_t score = 0;
    dynarray<gameplayer *> players;
};

// ---- showing --------------------------------------------------------------------------------

// Shows (anchoring it at the view when it was hidden) or hides the window.
void showscores(bool on);
// Queues the window for this frame's GUI pass while it is shown.
void drawscoreboardgui();
// Fills a window with the scoreboard.
void drawscoreboard(guibuilder &g);
// The groups of the last drawing in their order, and its spectators.
const dynarray<teamgroup *> &scoreboardgroups(int &count);
const dynarray<gameplayer *> &scoreboardspectators();

// ---- team frags and winners ---------------------------------------------------------------------

// Sets a team's frags (adding it when missing); returns the frags.
int storeteamfrags(const char *team, int frags);
// The frags stored for a team; false (frags 0) when it has no entry.
bool teamfrags(const char *team, int &frags);
// Empties the team frag table and frees its storage.
void resetteamscores();
// Appends the players that lead on frags, ties included.
void winningplayers(dynarray<gameplayer *> &out);
// Appends the names of the teams that lead.
void winningteams(dynarray<const char *> &out);
