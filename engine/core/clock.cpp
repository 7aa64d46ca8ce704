// The client's clocks; the frame loop advances them.
#include "engine/core/clock.h"

// Holds the clocks and the frame-time history, and turns that history into frame-rate figures.
int32_t realmillis = 1;
int32_t gamemillis = 1;
int32_t framemillis = 0;
int32_t framecount = 0;

int32_t (*readclockhook)() = nullptr;

int32_t readclock()
{
    return readclockhook ? readclockhook() : realmillis;
}

int32_t fpshistory[FPSHISTORY];
int32_t fpshistoryindex = 0;

void fpsfromhistory(int &fps, int &bestdiff, int &worstdiff)
{
    int total = 0, best = fpshistory[0], worst = fpshistory[0];
    for(int i = 0; i < FPSHISTORY; i++)
    {
        total += fpshistory[i];
        if(fpshistory[i] < best)
            best = fpshistory[i];
        if(fpshistory[i] > worst)
            worst = fpshistory[i];
    }
    // Sixty frames of 1000 ms units over their total: 60 frames of 20 ms total 1200 and give 50.
    // Entries must be nonzero.
    fps = 60000 / total;
    bestdiff = 1000 / best - fps;
    worstdiff = fps - 1000 / worst;
}
