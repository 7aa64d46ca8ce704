// What the frame composition keeps across geometry rebuilds and GL resets: the world's GL objects, occlusion-query owners, skipped render targets and the view maps.
#include "engine/render/render.h"

#include "engine/world/world.h"

void releaseworldgl()
{
    // the vertex buffers belong to the context about to go
    freeallvertexarrays(octreeroot);
}

void resetqueryowners()
{
    // no occlusion query is issued yet, so none has an owner
}

void skiprendertargetsonce()
{
    // no render-target pass runs yet
}

void regenerateviewmaps()
{
    // neither environment maps nor the minimap are made yet
}
