// Tab completion of the command line: command names, and a command's arguments from file listings or script lists.
#pragma once

#include <cstdint>

#include "base/chainedtable.h"
#include "base/dynarray.h"
#include "base/fixedtext.h"

class bytestream;

// A completion source is one place candidates come from: the files of a
// directory (with an extension, or all of them) or the elements of a script
// list. Sources are shared by every command naming the same kind, text and
// extension, and are never freed while the program runs. A file source lists
// its directory again the first time it is used after the command line was
// opened. `completelength` is the length of the typed text the candidates
// must match (0: measured at the next Tab); `lastcompletion` the candidate
// chosen last, so that repeated Tabs step through the candidates in order.
// Main thread only.

enum
{
    COMPLETE_FILES = 0,
    COMPLETE_LIST = 1,
    COMPLETETABLESIZE = 1024
};

struct completionsource
{
    int32_t kind = COMPLETE_FILES;
    char *text = nullptr;      // the directory, or the script list
    char *extension = nullptr; // files only; null means every file
    dynarray<char *> candidates;
    int32_t scantime = -1;     // realmillis of the last listing; -1 never
};

inline const char *chainedtablekey(const completionsource &s)
{
    return s.text;
}

// Keyed on the text, matched on kind, text and extension.
extern chainedtable<completionsource> completionsources;
// Command name to source; a null source switches completion off.
extern chainedtable<keyedentry<completionsource *>> commandcompletions;
extern int32_t completelength;
extern fixedtext lastcompletion;

// Gives the command its completion source, found or made; an empty text
// switches completion off for it. Refused in overriding code with "cannot
// override complete %s".
void addcomplete(const char *command, int kind, const char *text, const char *extension);
// One Tab on the text (a 260-byte buffer): puts the next candidate in
// place of the word being completed, with prefix (when not null) in front.
void completeline(char *text, const char *prefix);
// The next Tab measures the typed text again.
void resetcomplete();
// The complete and listcomplete lines of the saved configuration, commands
// sorted by name.
void writecompletions(bytestream *f);
