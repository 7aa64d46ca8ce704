// Rendering the environment maps on Mesa: the six sides with their views, and every entry's texture.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/frame/envmaprender.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/rendersettings.h"
#include "engine/script/runscript.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "engine/world/entities.h"
#include "engine/world/worldlife.h"
#include "tests/support/envmaptest.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/mapbytes.h"

namespace
{

class EnvironmentMapRendering : public envmaptest
{
};

TEST_F(EnvironmentMapRendering, SidesRenderInTableOrderWithTheirViews)
{
    envmapsize = 4;
    aaenvmap = 0;
    scr_w = 64;
    scr_h = 64;
    // outside the world, whose border faces are not drawn, the sky box is
    // all there is to see
    float o[3] = {-8, 2, 3};
    // a sky box of the fog colour on every side (loaded as sides only: a
    // named box would also make the sky's own envmap, looked at below)
    magick(std::string("-size 16x16 xc:'rgb(") + std::to_string(fogcolor[0]) + "," + std::to_string(fogcolor[1]) + "," +
           std::to_string(fogcolor[2]) + ")' packages/sky/fog.png");
    textureentry *fog = findtexture("packages/sky/fog.png", 3, true, true);
    ASSERT_NE(fog, fallbacktexture);
    for(textureentry *&side : skysides)
        side = fog;
    // the view of each face, taken while the face is drawn
    static std::vector<std::array<float, 5>> views;
    views.clear();
    frametrace = [](const char *step) {
        if(std::string(step) == "drawenvmapface")
            views.push_back({camerabody->origin[0], camerabody->origin[1], camerabody->origin[2], camerabody->yaw, camerabody->pitch});
    };
    uint32_t id = renderenvmap(o, 4, 0);
    frametrace = nullptr;
    ASSERT_NE(id, 0u);
    ASSERT_EQ(views.size(), 6u);
    struct
    {
        GLenum target;
        float yaw, pitch;
    } sides[6] = {{GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, 90, 0},   {GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, 270, 0},
                  {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, 180, 0},  {GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, 0, 0},
                  {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, 270, -90}, {GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, 270, 90}};
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, id);
    for(int i = 0; i < 6; i++)
    {
        GLint w = 0;
        glGetTexLevelParameteriv(sides[i].target, 0, GL_TEXTURE_WIDTH, &w);
        EXPECT_EQ(w, 16);
        unsigned char px[16 * 16 * 3] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(sides[i].target, 0, GL_RGB, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(views[size_t(i)][3], sides[i].yaw) << "side " << i;
        EXPECT_EQ(views[size_t(i)][4], sides[i].pitch) << "side " << i;
        for(int k = 0; k < 3; k++)
            EXPECT_EQ(views[size_t(i)][size_t(k)], o[k]) << "side " << i;
        // nothing but the sky box fills the face
        for(int c = 0; c < 3; c++)
            EXPECT_LE(std::abs(int(px[c]) - int(fogcolor[c])), 9) << "side " << i << " channel " << c;
    }
    GLuint gl = id;
    glDeleteTextures(1, &gl);
    for(textureentry *&side : skysides)
        side = nullptr;

    // every entry gets its texture; one not generated yet shows the sky's
    addenvmap(1, 1, 1, 0, 0, 0);
    addenvmap(2, 2, 2, 0, 5, 1);
    collectenvmaps();
    EXPECT_EQ(envmapbyindex(3), 0u);
    makeenvmaps();
    EXPECT_NE(envmaplist[0].tex, 0u);
    EXPECT_NE(envmaplist[1].tex, 0u);
    EXPECT_EQ(envmapbyindex(4), envmaplist[1].tex);
    EXPECT_EQ(envmapbyindex(5), 0u);
    EXPECT_EQ(envmapbyindex(0), 0u);
}

} // namespace
