// A GL window under a private Xvfb with the shader unit set up on a chosen render path.
#pragma once

#include <SDL.h>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/shell/video.h"
#include "tests/support/virtualdisplay.h"

// Each test program runs one test per process (ctest), so the driver reads
// the version override of the path asked for: path 1 hides GLSL behind
// Mesa's GL 1.5, path 3 asks for assembly first (`forceglsl` 0), path 0
// turns `shaders` off. `failure` says why no context could be made.
class shadercontext
{
public:
    std::string failure;

    bool open(int path, int w = 320, int h = 240)
    {
        if(path == 1)
            setenv("MESA_GL_VERSION_OVERRIDE", "1.5", 1);
        else
            unsetenv("MESA_GL_VERSION_OVERRIDE");
        display = std::make_unique<virtualdisplay>("640x480x24");
        if(!display->running())
        {
            failure = "no virtual display: " + display->failure;
            return false;
        }
        if(SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            failure = std::string("SDL video did not start: ") + SDL_GetError();
            return false;
        }
        startupphase = 2;
        runscript("fullscreen 0");
        // path 1 sits below GL 2.0, where shaders are avoided unless asked for
        runscript(path == 0 ? "shaders 0" : (path == 1 ? "shaders 1" : "shaders -1"));
        runscript(path == 3 ? "forceglsl 0" : "forceglsl -1");
        scr_w = w;
        scr_h = h;
        int colour = 0, depth = 0, samples = 0;
        openvideomode(colour, depth, samples);
        detectglcaps();
        initglstate(scr_w, scr_h, colour, depth, samples);
        if(renderpath != path)
        {
            failure = "the driver gives render path " + std::to_string(renderpath) + ", not " + std::to_string(path);
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<virtualdisplay> display;
};
