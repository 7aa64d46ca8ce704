// The positional-audio link of an outside voice-chat program: attaching to its block and the per-frame writes.
#include "engine/shell/voicelink.h"

#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fixedtext.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"

static void mumblechanged();

INTVARFP(mumble, 0, 1, 1, mumblechanged);

const char *voicelinkformat = "/MumbleLink.%d";

// The link's layout (version 1 of the program's published structure).
enum
{
    LINK_VERSION = 0,
    LINK_TICK = 4,
    LINK_POSITION = 8,
    LINK_FRONT = 20,
    LINK_TOP = 32,
    LINK_NAME = 44,
    LINK_NAMECHARS = 256,
};

// Attached while the block is mapped; the tick counter lives as long as the program.
static struct
{
    int descriptor = -1;
    uint8_t *block = nullptr;
    uint32_t tick = 0;
} voicelink;

const char *voicelinkname()
{
    static fixedtext name;
    formattext(name, voicelinkformat, int(getuid()));
    return name;
}

bool voicelinkattached()
{
    return voicelink.block != nullptr;
}

static void putlink32(int offset, uint32_t v)
{
    memcpy(voicelink.block + offset, &v, 4);
}

static void putlinkvector(int offset, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    memcpy(voicelink.block + offset, v, sizeof(v));
}

void openvoicelink()
{
    if(!mumble || voicelink.block)
        return;
    const int descriptor = shm_open(voicelinkname(), O_RDWR, 0);
    if(descriptor < 0)
        return;
    // Someone else's block, or one too small to hold what we write (writing
    // past its end would kill the program), is left alone.
    struct stat info;
    if(fstat(descriptor, &info) != 0 || info.st_uid != getuid() || info.st_size < VOICELINK_SIZE)
    {
        close(descriptor);
        return;
    }
    void *mapped = mmap(nullptr, VOICELINK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if(mapped == MAP_FAILED)
    {
        close(descriptor);
        return;
    }
    voicelink.descriptor = descriptor;
    voicelink.block = (uint8_t *)mapped;
    static const char application[] = "Kelvorandix";
    for(int i = 0; i < LINK_NAMECHARS; i++)
        putlink32(LINK_NAME + 4 * i, i < int(sizeof(application)) - 1 ? uint32_t(uint8_t(application[i])) : 0);
}

void updatevoicelink()
{
    if(!voicelink.block)
        return;
    const dynent *d = localplayer;
    putlink32(LINK_VERSION, 1);
    putlink32(LINK_TICK, ++voicelink.tick);
    if(!d)
        return;
    const float rad = 0.017453292f;
    const float yaw = d->yaw * rad, pitch = d->pitch * rad, up = (d->pitch + 90) * rad;
    // the link's axes: x to the left of ours, y up, z ahead; its unit is 8 of ours
    putlinkvector(LINK_POSITION, -d->origin[0] * 0.125f, d->origin[2] * 0.125f, d->origin[1] * 0.125f);
    putlinkvector(LINK_FRONT, sinf(yaw) * cosf(pitch), sinf(pitch), cosf(yaw) * cosf(pitch));
    putlinkvector(LINK_TOP, sinf(yaw) * cosf(up), sinf(up), cosf(yaw) * cosf(up));
}

void closevoicelink()
{
    if(voicelink.block)
        munmap(voicelink.block, VOICELINK_SIZE);
    voicelink.block = nullptr;
    if(voicelink.descriptor >= 0)
        close(voicelink.descriptor);
    voicelink.descriptor = -1;
}

static void mumblechanged()
{
    if(mumble)
        openvoicelink();
    else
        closevoicelink();
}
