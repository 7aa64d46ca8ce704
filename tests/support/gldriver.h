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
