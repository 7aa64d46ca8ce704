// Reference counting of compiled code blocks.
#include "engine/script/bytecode.h"

#include "base/memory.h"

uint32_t *codeblockstart(const uint32_t *code)
{
    uint32_t *p = (uint32_t *)code;
    if(codeop(p[0]) == OP_BLOCKSTART)
        return p;
    if(codeop(p[-1]) == OP_BLOCKSTART)
        return p - 1;
    if(codeop(p[-1]) == OP_BLOCKOFFSET)
        return p - codeoperand(p[-1]);
    return nullptr;
}

void keepbytecode(const uint32_t *code)
{
    if(!code)
        return;
    uint32_t *start = codeblockstart(code);
    if(start)
        *start += OP_REFUNIT;
}

void dropbytecode(const uint32_t *code)
{
    if(!code)
        return;
    uint32_t *start = codeblockstart(code);
    if(!start)
        return;
    *start -= OP_REFUNIT;
    if(*start < OP_REFUNIT)
        memfree(start);
}

void releasetempcode(const uint32_t *code)
{
    if(!code)
        return;
    // Only a block of its own (right after a start word of 0): an inline block
    // inside a temporary buffer that is being run belongs to that buffer.
    if(code[-1] == OP_BLOCKSTART)
        memfree((void *)(code - 1));
}

void freebytecode(const uint32_t *code)
{
    if(!code)
        return;
    uint32_t *start = codeblockstart(code);
    if(start)
        memfree(start);
}
