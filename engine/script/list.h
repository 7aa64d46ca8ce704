// Script lists: reading elements out of list texts, and splitting a list into heap texts.
#pragma once

#include "base/dynarray.h"

// A list is a plain text: elements separated by blanks (space, tab, CR,
// newline) and "//" comments, a quoted string or a bracketed group counting
// as one element, one ';' after an element passed over. A ')' or ']' that
// closes nothing ends the list. Each element has a content (without quotes
// or brackets; nothing is unescaped) and a full text (with them): commands
// that give elements back use the content, commands that cut or splice keep
// the full text. All pointers point into the text read.

struct listelement
{
    const char *start, *end;         // content
    const char *fullstart, *fullend; // full text
};

// Reads the element at p; false (p left after the blanks) when there is no
// further one, else p moves past it and the blanks and ';' that follow.
bool parselistelement(const char *&p, listelement &e);
// Passes over blanks and "//" comments.
void skiplistblanks(const char *&p);
int listlength(const char *list);

// Appends a heap copy of each element's content to list (the caller frees
// them): every element when limit is negative, otherwise only while list holds
// fewer than limit texts.
void splitlist(const char *text, dynarray<char *> &list, int limit = -1);
