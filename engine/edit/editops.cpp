// The editor's cell operations not built yet and the copy buffers that travel between editors.
#include "engine/edit/editops.h"

#include <zlib.h>

#include "base/memory.h"
#include "engine/gameseam.h"

editcopybuffer *localeditcopy = nullptr;

// Operations still to come change nothing. Weak, so that tests can watch
// what the relay asks of them.
__attribute__((weak)) void docopy(editcopybuffer *&, const selection &, bool) {}
__attribute__((weak)) void dopaste(editcopybuffer *, const selection &, bool) {}

void freeeditcopy(editcopybuffer *copy)
{
    if(!copy)
        return;
    memfree(copy->data);
    delete copy;
}

bool unpackeditcopy(editcopybuffer *&copy, const uint8_t *data, int packedlength, int unpackedlength)
{
    if(!data || packedlength <= 0 || unpackedlength <= 0 || unpackedlength > MAXEDITCOPY)
        return false;
    uint8_t *out = (uint8_t *)memalloc(size_t(unpackedlength));
    uLongf got = uLongf(unpackedlength);
    if(uncompress(out, &got, data, uLong(packedlength)) != Z_OK || got != uLongf(unpackedlength))
    {
        memfree(out);
        return false;
    }
    freeeditcopy(copy);
    copy = new editcopybuffer();
    copy->data = out;
    copy->length = unpackedlength;
    return true;
}

bool packeditcopy(const editcopybuffer *copy, int &unpackedlength, uint8_t *&packed, int &packedlength)
{
    if(!copy || copy->length <= 0 || copy->length > MAXEDITCOPY)
        return false;
    uLongf room = compressBound(uLong(copy->length));
    uint8_t *out = (uint8_t *)memalloc(size_t(room));
    if(compress2(out, &room, copy->data, uLong(copy->length), Z_BEST_COMPRESSION) != Z_OK)
    {
        memfree(out);
        return false;
    }
    unpackedlength = copy->length;
    packed = out;
    packedlength = int(room);
    return true;
}
