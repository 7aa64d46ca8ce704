// The one allocator of the program: malloc, and an immediate abort when it fails.
#pragma once

#include <cstddef>

// Allocation never reports failure to its caller: out of memory ends the
// program at once with abort(). Memory is returned with memfree (free).
void *memalloc(size_t size);
void *memrealloc(void *p, size_t size);
void memfree(void *p);
