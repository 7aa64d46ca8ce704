// The script side of zip archives: loading and unloading them, and their debugging lines.
#include "base/zip.h"
#include "engine/script/ident.h"

static int32_t dbgzipregistered = (dbgzip = registerintvar("dbgzip", 0, 0, 1, &dbgzip, nullptr, 0));

static void addzipcommand(const char *name, const char *mount, const char *strip)
{
    addzip(name, mount, strip);
}
SCRIPTCOMMANDN(addzip, addzipcommand, "sss");

static void removezipcommand(const char *name)
{
    removezip(name);
}
SCRIPTCOMMANDN(removezip, removezipcommand, "s");
