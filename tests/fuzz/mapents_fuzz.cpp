// Fuzz target: the entities-only map reader; where a full load also succeeds both agree on the file's CRC.
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "tests/fuzz/fuzzmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writefuzzmap(data, size, "ents");
    dynarray<mapentity> ents;
    uint32_t crc = 0;
    bool read = readmapents("ents", ents, &crc);
    FUZZCHECK(ents.count <= MAXENTS);
    if(read && loadmap("ents", nullptr))
        FUZZCHECK(crc == loadedmapcrc());
    dynarrayfree(ents);
    return 0;
}
