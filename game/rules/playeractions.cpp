// Running the queued player actions.
#include "game/rules/playeractions.h"

#include "game/rules/clientrecord.h"
#include "game/rules/servergame.h"

bool teamkillschanged = false;

void flushactions(clientrecord *record, int32_t millis)
{
    while(record->actions.count > 0)
    {
        gameaction *action = record->actions[0];
        if(!action->flush(record, millis))
            break;
        dynarrayremove(record->actions, 0);
        delete action;
    }
}

void cleartimedactions(clientrecord *record)
{
    int kept = 0;
    for(int i = 0; i < record->actions.count; i++)
    {
        gameaction *action = record->actions[i];
        if(action->keepable())
            delete action;
        else
            record->actions[kept++] = action;
    }
    record->actions.count = kept;
}

void suicide(clientrecord *record)
{
    if(record->state.lifestate != CS_ALIVE)
        return;
    record->state.lifestate = CS_DEAD;
}
