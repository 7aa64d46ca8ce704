// What the world lifecycle and map-size tests start from: a 1024-unit world in edit mode, the cooperative edit mode over a connection whose relayed edits fill the outqueue, and a way to place linked entities.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/editmode.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/worldgen.h"

class CoopEditWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editmodeon = true;
        simulatedremoteserver = false;
        // the relayed edits are read back from the outqueue, which fills only while connected
        clientnet.connected = true;
        // new and enlarged maps are told to the others in the cooperative edit mode
        gamemode = MODE_COOPEDIT;
        resetmap(10);
        clearqueue();
        clearqueue();
    }
    void TearDown() override
    {
        editmodeon = false;
        simulatedremoteserver = false;
        resetmap(10);
    }
    static bool alllessorequal(int limit)
    {
        for(const leafref &l : worldleaves())
            if(l.size > limit)
                return false;
        return true;
    }
    static liveentity *place(int index, float x, float y, float z, int type = ENT_LIGHT)
    {
        const float o[3] = {x, y, z};
        int at = index;
        liveentity *e = createentity(false, o, type, 0, 0, 0, 0, 0, at);
        modifyentlink(LINK_ADD, at, e);
        return e;
    }
};
