// Script variables of the foundation library that both programs have.
#include "base/gzipstream.h"
#include "engine/script/ident.h"

static int32_t dbggzregistered = (dbggz = registerintvar("dbggz", 0, 0, 1, &dbggz, nullptr, 0));
