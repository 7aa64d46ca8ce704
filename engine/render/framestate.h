// The frame's state the passes read: the render-target and body flags, and the trace of the frame's steps.
#pragma once

// composeframe (engine/frame/renderframe.h) draws one game frame in a fixed
// order of passes; the flags below are its own. bodiesdrawn is set once the
// main view's bodies are drawn (and by the auxiliary views after theirs) and
// cleared at the end of the frame; while it is set, drawing bodies spawns no
// particles. allowrendertargets starts false and is cleared by
// skiprendertargetsonce: the next frame without framebuffer objects skips
// its render-target passes and sets it again. Main thread only.

extern bool bodiesdrawn;
extern bool allowrendertargets;

// When set, the frame composition and the auxiliary views report each step
// they take, by the name of the call or state change (for tests).
extern void (*frametrace)(const char *step);

inline void noteframestep(const char *step)
{
    if(frametrace)
        frametrace(step);
}
