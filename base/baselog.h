// How the foundation library reports problems: through a hook the engine sets.
#pragma once

#include "base/fixedtext.h"

// The foundation never includes engine headers. Its messages go to the hook
// set by the console at start-up (console line types: 1 information,
// 2 warning, 4 error, 8 debug); until then they go to standard error.
enum
{
    BASELOG_INFO = 1,
    BASELOG_WARNING = 2,
    BASELOG_ERROR = 4,
    BASELOG_DEBUG = 8
};

typedef void (*baseloghook)(int type, const char *text);

void setbaseloghook(baseloghook hook);
void baselog(int type, const char *format, ...) PRINTF_FORMAT(2, 3);
