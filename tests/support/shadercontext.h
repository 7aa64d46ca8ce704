// A GL window under the test program's virtual display with the shader unit set up on a chosen render path.
#pragma once

#include <SDL.h>
#include <cstdlib>
#include <string>

#include "engine/core/screen.h"
#include "engine/edit/blendbrush.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/movie/moviecapture.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/shell/video.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "tests/support/gldriver.h"
#include "tests/support/glvideo.h"
#include "tests/support/virtualdisplay.h"

// The window and its GL context stay open from one test of the program to
// the next (on the program's one display), resized to what each test asks
// for, so the GL objects the engine keeps between tests stay valid. Path 1
// hides GLSL behind Mesa's GL 1.5, which the driver reads when it makes a
// context: a test on path 1 after one on another path (or the reverse)
// gets a new context, made as the game's own GL reset makes one (the
// engine's GL objects released first, the textures restored after). Path 3
// asks for assembly first (`forceglsl` 0), path 0 turns `shaders` off.
// `failure` says why no context could be made.
class shadercontext
{
public:
    std::string failure;

    bool open(int path, int w = 320, int h = 240)
    {
        keepgldriverloaded();
        virtualdisplay &display = shareddisplay();
        if(!display.running())
        {
            failure = "no virtual display: " + display.failure;
            return false;
        }
        int &held = heldpath();
        const bool reopened = held >= 0 && (held == 1) != (path == 1);
        if(reopened)
            closecontext();
        if(path == 1)
            setenv("MESA_GL_VERSION_OVERRIDE", "1.5", 1);
        else
            unsetenv("MESA_GL_VERSION_OVERRIDE");
        if(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            failure = std::string("SDL video did not start: ") + SDL_GetError();
            return false;
        }
        startupphase = 2;
        runscript("fullscreen 0");
        // path 1 sits below GL 2.0, where shaders are avoided unless asked for
        runscript(path == 0 ? "shaders 0" : (path == 1 ? "shaders 1" : "shaders -1"));
        runscript(path == 3 ? "forceglsl 0" : "forceglsl -1");
        openglvideo(w, h);
        held = path;
        if(reopened)
            restorealltextures();
        if(renderpath != path)
        {
            failure = "the driver gives render path " + std::to_string(renderpath) + ", not " + std::to_string(path);
            return false;
        }
        return true;
    }

private:
    // The path of the context SDL holds, -1 while none is open.
    static int &heldpath()
    {
        static int path = -1;
        return path;
    }

    // What the game's GL reset does before the context goes.
    static void closecontext()
    {
        releaseallgl();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // SDL freed the surface with the window
        screensurface = nullptr;
        heldpath() = -1;
    }
};
