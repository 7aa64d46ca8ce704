// The global allocation operators and the allocator every container uses.
#include "base/memory.h"

#include <cstdlib>
#include <new>

void *memalloc(size_t size)
{
    void *p = malloc(size ? size : 1);
    if(!p)
        abort();
    return p;
}

void *memrealloc(void *p, size_t size)
{
    void *q = realloc(p, size ? size : 1);
    if(!q)
        abort();
    return q;
}

void memfree(void *p)
{
    free(p);
}

// Every allocation of the program goes through malloc; no exception is ever
// thrown, so running out of memory aborts instead.
void *operator new(size_t size)
{
    return memalloc(size);
}

void *operator new[](size_t size)
{
    return memalloc(size);
}

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return memalloc(size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return memalloc(size);
}

void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete[](void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    free(p);
}
