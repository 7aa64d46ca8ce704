// Running script text and configuration files from anywhere in the program.
#pragma once

#include <cstdint>

#include "engine/script/value.h"

// Each entry point compiles the text into a temporary buffer, runs it and
// frees the buffer afterwards, unless something took a reference to the code
// during the run: the holders of those references then own it. A
// configuration file runs with `sourcefile` and `sourcetext` set, so compile
// errors inside it name the file and the line. Main thread only; nesting is
// fine (a file may exec another, a bind may run a file).

// ---- text --------------------------------------------------------------------

// Runs the text into result, which the caller frees. A result text that lay
// inside the temporary code is copied out first.
void runscriptvalue(const char *text, scriptvalue &result);
// The result as a truth value: int or float not 0 (NaN true), text by
// textistrue, other types false.
bool runscriptbool(const char *text);
// The result as a heap text for the caller to free; null when it is none.
char *runscriptstring(const char *text);
// The usual entry point (binds, console lines, menus, game hooks, sleeps,
// files): the result as an int (float truncated, text by strtol base 0,
// other types 0).
int32_t runscript(const char *text);

// ---- files ---------------------------------------------------------------------

// Runs a configuration file found by the data-file search (loaded zip
// archives first), read as UTF-8; an empty file runs as nothing. False when
// it cannot be read; with complain that is also reported as
// "could not read \"%s\"".
bool runcfgfile(const char *path, bool complain);
