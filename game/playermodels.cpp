// The player model table and the row each player is shown with.
#include "game/playermodels.h"

#include <cstdint>

#include "game/player.h"

extern int32_t playermodel;
extern int32_t forceplayermodels;

const playermodelspec playermodeltable[NUMPLAYERMODELS] = {
    {"varodiv", "varodiv", "varodiv_blue", "varodiv_red"},
    {"rizudi10d", "rizudi10d", "rizudi10d_blue", "rizudi10d_red"},
    // the icons of this row drop the model's digit
    {"dava2", "dava", "dava_blue", "dava_red"},
    {"zore", "zore", "zore_blue", "zore_red"},
    {"daziradazuzed", "daziradazuzed", "daziradazuzed_blue", "daziradazuzed_red"},
};

static const playermodelspec *modelrow(int32_t index)
{
    return index >= 0 && index < NUMPLAYERMODELS ? &playermodeltable[index] : nullptr;
}

const playermodelspec *playermodelfor(const gameplayer *who)
{
    if(who == player || forceplayermodels)
        return modelrow(playermodel);
    const playermodelspec *own = modelrow(who->playermodel);
    return own ? own : modelrow(playermodel);
}
