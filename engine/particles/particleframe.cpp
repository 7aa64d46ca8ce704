// The least of the soft-particle depth target the frame calls: nothing is drawn yet.
#include "engine/particles/particles.h"

#include "engine/lighting/lighting.h"
#include "engine/render/renderframe.h"

void renderdepthfxtarget()
{
}
