// Compiled script: code words, code blocks with reference counts, and the opcodes.
#pragma once

#include <cstdint>

// A code word: opcode in bits 0-5, wanted result type in bits 6-7 (RET_*),
// operand in bits 8-31. A block is a heap array of words whose word 0 is the
// start word (opcode 0, reference count in the operand); a block whose start
// word is 0 is temporary and belongs to the one value pointing at it. Inline
// blocks live inside the array of the code containing them and begin with an
// offset word (opcode 1) giving the distance back to the start word.
enum
{
    OP_BLOCKSTART = 0,
    OP_BLOCKOFFSET = 1,
    OP_DROP = 2,
    OP_NESTED = 3,
    OP_EXIT = 4,
    OP_CONSTWORD = 5,
    OP_IMMEDIATE = 6,
    OP_BORROWEDTEXT = 7,
    OP_PUSHBLOCK = 9,
    OP_COMPILETOP = 10,
    OP_CONVERTTOP = 11,
    OP_RESULTFIRST = 12,
    OP_IDENTREF = 13,
    OP_IDENTFROMTEXT = 14,
    OP_ARGIDENTREF = 15,
    OP_CALL = 16,
    OP_CALLKEYDOWN = 17,
    OP_CALLCONCAT = 18,
    OP_CALLVARIADIC = 19,
    OP_JOINSPACED = 20,
    OP_JOINPLAIN = 21,
    OP_JOINRESULT = 22,
    OP_SVARVALUE = 24,
    OP_SVARSET = 25,
    OP_IVARVALUE = 26,
    OP_IVARSET1 = 27,
    OP_IVARSET2 = 28,
    OP_IVARSET3 = 29,
    OP_FVARVALUE = 30,
    OP_FVARSET = 31,
    OP_ALIASVALUE = 32,
    OP_LOOKUPNAME = 33,
    OP_ARGVALUE = 34,
    OP_ALIASSET = 35,
    OP_SETBYNAME = 36,
    OP_ARGSET = 37,
    OP_ALIASCALL = 38,
    OP_CALLBYNAME = 39,
    OP_ARGCALL = 40,
    OP_ECHOVAR = 41,
    OP_LOCAL = 42,

    OP_MASK = 0x3F,
    OP_REFUNIT = 0x100 // one reference in a start word
};

inline uint32_t codeop(uint32_t word) { return word & OP_MASK; }
inline uint32_t codewanted(uint32_t word) { return word & 0xC0; }
inline uint32_t codeoperand(uint32_t word) { return word >> 8; }

// The start word of the block that `code` points into (a start word itself,
// the first word after one, or the first word after an offset word).
uint32_t *codeblockstart(const uint32_t *code);

// Reference counting; null does nothing. dropbytecode frees the block when
// its last reference goes.
void keepbytecode(const uint32_t *code);
void dropbytecode(const uint32_t *code);
// Frees the block of a code value that points right after a start word of
// exactly 0; a value pointing at an inline block never frees its container.
void releasetempcode(const uint32_t *code);
// Frees a block outright, whatever its count (used at shutdown).
void freebytecode(const uint32_t *code);
