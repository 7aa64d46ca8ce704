// The least of the master server link: the queue of lines for it.
#include <cstdint>

#include "engine/hosting/masterlink.h"

#include <cstring>

#include "base/dynarray.h"

int32_t lastregistertime = 0;

static dynarray<char> masteroutput;

void queuemasterline(const char *line)
{
    int len = int(strlen(line));
    if(masteroutput.count > 0)
        masteroutput.count--; // drop the terminator
    dynarrayput(masteroutput, line, len);
    const char terminator = 0;
    dynarrayadd(masteroutput, terminator);
}

const char *queuedmasteroutput()
{
    return masteroutput.count > 0 ? masteroutput.buf : "";
}

void sendmasteroutput()
{
    // no connection is ever open yet, so the lines wait
}

void resetmasterlink()
{
    masteroutput.count = 0;
    lastregistertime = 0;
}
