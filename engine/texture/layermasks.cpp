// Reading the layer-mask images that texture slots name.
#include "engine/texture/layermasks.h"

#include "base/dynarray.h"
#include "base/memory.h"
#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"
#include "engine/texture/slots.h"

void readlayermasks()
{
    for(slot *s : slotlist)
    {
        if(!s || !s->loaded || !s->layermaskname || s->layermask)
            continue;
        image img;
        // lighting reads the last byte of plain pixels only
        if(!imagefromfile(s->layermaskname, img) || img.blocksize || img.bytesperpixel < 1 || img.width < 1 || img.height < 1 ||
           !img.pixels)
        {
            freeimage(img);
            continue;
        }
        image *mask = (image *)memalloc(sizeof(image));
        *mask = image();
        replaceimage(*mask, img);
        s->layermask = mask;
    }
}
