// What the environment map tests start from: a GL window, textures ready, an empty map of scale 10 and a sky directory; left as the settings' defaults.
#pragma once

#include <gtest/gtest.h>

#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/texture.h"
#include "engine/world/entities.h"
#include "engine/world/worldlife.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/mapbytes.h"

class envmaptest : public imagefiletest
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        imagefiletest::SetUp();
        texturesready = true;
        resetmap(10);
        ASSERT_TRUE(runsilently("mkdir -p packages/sky"));
    }
    void TearDown() override
    {
        if(!cwd)
            return;
        clearenvmaps();
        runscript("skybox \"\"");
        envmapsize = 7;
        aaenvmap = 2;
        resetmap(10);
        freetextures();
        imagefiletest::TearDown();
    }
    void addenvmap(float x, float y, float z, int a1, int a2, int a3)
    {
        float o[3] = {x, y, z};
        int index = 0;
        ASSERT_NE(createentity(true, o, ENT_ENVMAP, a1, a2, a3, 0, 0, index), nullptr);
    }
};
