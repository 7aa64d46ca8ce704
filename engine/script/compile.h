// The script compiler: script text to code words in one pass of recursive descent.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// The compiler reads characters and appends code words at once; there is no
// token list and no syntax tree. The shape of a command call is fixed here by
// the command's signature: literal arguments are converted to the types the
// command wants, missing ones are filled with typed defaults, and the call
// word carries the command's identifier index. Compilation never stops at an
// error: it reports through scripterrorat and always yields code. Compiling
// may create identifiers (unknown aliases for names referenced by the text).
// Main thread only.

typedef dynarray<uint32_t> codebuffer;

// ---- whole texts --------------------------------------------------------------

// A new exact-size block holding one reference (the caller's); the code to run
// starts at the returned pointer + 1. Never null.
uint32_t *compilescript(const char *text);
// Appends a start word 0, the statements of the text and the exit word.
void compilewrapped(codebuffer &code, const char *text);
// Compiles statements from the cursor up to the terminator (')', ']' or '\0')
// and leaves the cursor after it, or at the end of the text.
void compilebody(codebuffer &code, const char *&cursor, char terminator);

// ---- characters and words (also the list commands' grammar) -------------------

// From the first character of a quoted string's body to the closing quote, a
// line end or the end of the text; '^' protects the next character.
const char *parsestringend(const char *p);
// A word ends at a blank, a line end, a quote, ';', "//" or the end of the
// text; brackets inside it must match, a closer that matches nothing ends it.
// At most 100 openers nest: the 101st ends the word before it.
const char *parsewordend(const char *p);

// ---- pieces (wanted types are VAL_* codes) -------------------------------------

// A bracket block whose '[' has been read.
void compilebracket(codebuffer &code, const char *&cursor, int wanted);
// A lookup whose '$' is at the cursor.
void compiledollar(codebuffer &code, const char *&cursor, int wanted);
// One argument for a wanted type; false when the statement has no further one.
bool compiletypedarg(codebuffer &code, const char *&cursor, int wanted);
bool compileanyarg(codebuffer &code, const char *&cursor);

// ---- emitting -------------------------------------------------------------------

void emitintconst(codebuffer &code, int32_t value);
void emitfloatconst(codebuffer &code, float value);
void emitnull(codebuffer &code);
void emitemptytext(codebuffer &code);
// borrowed: 0x07 and the text words; owned: one immediate word for at most 3
// bytes, else 0xC5 and the text words.
void emittextconst(codebuffer &code, const char *text, int length, bool borrowed);
// The raw text of a block range with CRs and comments removed.
void emitblocktext(codebuffer &code, const char *begin, const char *end, bool borrowed);
// An empty inline code block.
void emitemptyblock(codebuffer &code);
// A reference to the identifier so named (created as unknown when absent);
// null means dummyident.
void emitidentref(codebuffer &code, const char *name);
// A literal word or string compiled for a wanted type.
void emitliteral(codebuffer &code, int wanted, const char *text, int length);
