// The game client's settings that its later parts read: mode views and radar, play and HUD, player drawing, the first-person weapon and the scoreboard.
#include "engine/script/ident.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/senders.h"

static void applyplayermodel();
static void applyscoreboard();

// mode views and the radar
INTVARP(minradarscale, 0, 384, 10000);
INTVARP(maxradarscale, 1, 1024, 10000);
INTVARP(radarteammates, 0, 1, 1);
FLOATVARP(minimapalpha, 0.0f, 1.0f, 1.0f);
INTVARP(capturetether, 0, 1, 1);
INTVARP(autorepammo, 0, 1, 1);
INTVARP(basenumbers, 0, 0, 1);
INTVAR(triggerstate, -1, 0, 1);

// play and HUD
INTVARP(hitsound, 0, 0, 1);
INTVARP(teamcolorfrags, 0, 1, 1);
INTVARP(teamcolortext, 0, 1, 1);
INTVARP(ammohud, 0, 1, 1);
INTVARP(teamcrosshair, 0, 1, 1);
INTVARP(hitcrosshair, 0, 425, 1000);
INTVARP(maxdebris, 10, 25, 1000);
INTVARP(maxbarreldebris, 5, 10, 1000);
INTVARP(blood, 0, 1, 1);
INTVARP(muzzleflash, 0, 1, 1);
INTVARP(muzzlelight, 0, 1, 1);

// player drawing and the first-person weapon
INTVARP(ragdoll, 0, 1, 1);
INTVARP(ragdollmillis, 0, 10000, 300000);
INTVARP(ragdollfade, 0, 1000, 300000);
INTVARFP(playermodel, 0, 0, 4, applyplayermodel);
INTVARP(forceplayermodels, 0, 0, 1);
INTVARP(hidedead, 0, 0, 1);
INTVAR(testquad, 0, 0, 1);
INTVAR(testarmour, 0, 0, 1);
INTVAR(testteam, 0, 0, 3);
INTVARP(teamskins, 0, 0, 1);
INTVARP(hudgun, 0, 1, 1);
INTVARP(hudgunsway, 0, 1, 1);
INTVARP(teamhudguns, 0, 1, 1);
INTVARP(chainsawhudgun, 0, 1, 1);
INTVAR(testhudgun, 0, 0, 1);
FLOATVAR(swaystep, 1.0f, 35.0f, 100.0f);
FLOATVAR(swayside, 0.0f, 0.04f, 1.0f);
FLOATVAR(swayup, -1.0f, 0.05f, 1.0f);
STRINGVARP(hudgunsdir, "");

// the scoreboard
INTVARP(scoreboard2d, 0, 1, 1);
INTVARP(showservinfo, 0, 1, 1);
INTVARP(showclientnum, 0, 0, 1);
INTVARP(showpj, 0, 0, 1);
INTVARP(showping, 0, 1, 1);
INTVARP(showspectators, 0, 1, 1);
INTVARP(highlightscore, 0, 1, 1);
INTVARP(showconnecting, 0, 0, 1);
INTVARF(scoreboard, 0, 0, 1, applyscoreboard);

// The choice goes to the server at once; the connect message carries it too.
static void applyplayermodel()
{
    playermodelchanged();
    sendplayermodel(playermodel);
}

static void applyscoreboard()
{
    showscoreboard(scoreboard != 0);
}
