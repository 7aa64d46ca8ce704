// Writing broadcast packets into the demo being recorded.
#include "game/rules/demorecord.h"

#include "base/stream.h"
#include "game/rules/servergame.h"

bytestream *demorecord = nullptr;

static void putint32(uint8_t *out, int32_t value)
{
    const uint32_t v = uint32_t(value);
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

void demoappend(int channel, const uint8_t *data, int length)
{
    if(!demorecord || length < 0)
        return;
    uint8_t head[12];
    putint32(head, mapmillis);
    putint32(head + 4, channel);
    putint32(head + 8, length);
    demorecord->writebytes(head, sizeof(head));
    if(length > 0)
        demorecord->writebytes(data, length);
}
