// The executor: runs compiled code words, calls commands by their signature and aliases with bound arguments.
#pragma once

#include <cstdint>

#include "engine/script/ident.h"
#include "engine/script/value.h"

// One run executes words from a position up to the exit word that closes its
// block, with a stack of 26 values for the statement being built, and writes
// its outcome into a result value. Nested runs, alias calls and `local`
// re-enter the executor; at most MAXRUNDEPTH runs are in progress at once.
// While a run is in progress `commandresult` points at its result and
// `currentframe` at the innermost alias call; both, `numargs` and
// `identflagword` are restored on every way out. Main thread only.

enum
{
    MAXRUNDEPTH = 255,
    MAXRUNSLOTS = MAXARGS + 1 // a command name and 25 arguments
};

extern int rundepth;

// Runs from code (the first word after a start or offset word) to the
// matching exit; result is set to none first and holds the outcome. Returns
// the position after that exit.
const uint32_t *runbytecode(const uint32_t *code, scriptvalue &result);
// The same for callers outside the executor.
void runbytecodevalue(const uint32_t *code, scriptvalue &result);
// The outcome as a truth value: int or float not 0 (NaN true), text by textistrue.
bool runbytecodebool(const uint32_t *code);
// The outcome as an int: float truncated, text by strtol base 0, else 0.
int32_t runbytecodeint(const uint32_t *code);
// The outcome as a heap text for the caller to free; null when it is none.
char *runbytecodetext(const uint32_t *code);

// Consume a result (it is freed or handed over): its truth as
// runbytecodebool gives it, its int as runbytecodeint, or a heap text for the
// caller to free (null when it is none).
bool takeresulttruth(scriptvalue &v);
int32_t takeresultint(scriptvalue &v);
char *takeresulttext(scriptvalue &v);

// The truth of a result: int or float not 0 (NaN counts as true), owned or
// borrowed text by textistrue; none, code and identifier are false.
bool resultistrue(const scriptvalue &v);

// Calls a command with values prepared at run time, converting them by its
// signature and filling defaults; `values` must have room for MAXARGS values.
// Every value is freed afterwards. `lookup` is true when the command is
// called for its value ($name) with no arguments.
void callbuiltin(identifier *command, scriptvalue *values, int count, bool lookup);
