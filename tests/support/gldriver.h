// Keeps the system's GL libraries loaded for the whole test program, so that a window closed between tests leaves them in place.
#pragma once

#include <dlfcn.h>

// SDL unloads libGL when its video part shuts down, and Mesa unloads its
// driver when the display connection closes. What they allocated stays
// until the program ends, and the leak check at exit can only name (and
// so suppress, tests/support/lsan.supp) the frames of libraries still
// loaded then. Loading them once more here, and never letting go, keeps
// them. Missing libraries are no error: the window's own start reports it.
inline void keepgldriverloaded()
{
    static bool kept = [] {
        for(const char *library : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}

#include <GL/gl.h>
#include <cstring>

#include <gtest/gtest.h>

// Whether the current GL context's own extension list names the extension,
// read from the driver, not from the engine's detection (glcaps).
inline bool driverhasextension(const char *name)
{
    const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const size_t n = strlen(name);
    for(const char *at = list; at && (at = strstr(at, name)); at += n)
        if((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == '\0'))
            return true;
    return false;
}

// For a test of a feature the engine found missing: a skip only where the
// driver itself has not the extension, which the project does not control;
// where the driver offers it, the engine's detection failed and so does
// the test.
#define REQUIRE_DRIVER_FEATURE(detected, extension)                                                      \
    do                                                                                                    \
    {                                                                                                     \
        if(!(detected))                                                                                   \
        {                                                                                                 \
            if(driverhasextension(extension))                                                             \
                FAIL() << "the driver offers " << (extension) << ", which the engine did not take up";   \
            GTEST_SKIP() << "the driver has no " << (extension);                                         \
        }                                                                                                 \
    } while(0)
