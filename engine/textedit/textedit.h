// The small multi-line text editor: named line buffers with a cursor, a mark, limits and a file.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// An editor is a named buffer of lines. Text fields keep their typed text in
// an editor named after the field; the text commands work on the focused
// editor, the last one of `editorlist`. The editor "#pastebuffer" is the
// clipboard between editors. An editor owns its name, file name and lines;
// `lines` never stays empty once an operation returns. Cursor and mark may
// hold any value and are clamped where they are used. The GUI pass retires
// editors whose `inuse` it finds false at its end. Main thread only.

// One line: the text is NUL-terminated, without the line break; null only
// in a line never set. The buffer grows in 256-byte steps.
struct editline
{
    char *text = nullptr;
    int32_t len = 0;
    int32_t capacity = 0;
};

void editlinegrow(editline &l, int n);
void editlineset(editline &l, const char *text);
void editlineappend(editline &l, const char *text);
// count <= 0 inserts the whole text; the position is clamped to 0..len.
void editlineinsert(editline &l, const char *text, int pos, int count);
void editlinedelete(editline &l, int pos, int count);
void editlinecut(editline &l, int pos);
void editlinefree(editline &l);

// Lifetime rules; other values behave as editorwhileshown.
enum
{
    editoronce = 1,       // retired by the pass its field commits or aborts in, or that did not use it
    editorwhileshown = 2, // retired by the first pass that did not use it
    editorpermanent = 3   // never retired
};

struct editor
{
    int32_t mode;
    bool inuse = true;
    bool drawn = false;
    char *name = nullptr;
    char *filename = nullptr;
    int32_t cursorx = 0, cursory = 0;
    int32_t markx = -1, marky = -1; // markx -1: no mark
    int32_t maxchars = -1;          // -1: no column limit
    int32_t maxlines = -1;          // -1: no limit, 1: a single line
    int32_t scrollline = 0;
    bool wraplines = false;
    int32_t boxwidth = -1, boxheight = -1;
    dynarray<editline> lines;
};

// ---- one editor ----------------------------------------------------------------------

// A new editor holding one line with the initial text ("" for null).
editor *neweditor(const char *name, int mode, const char *initial);
void deleteeditor(editor *e);

void editorclear(editor &e, const char *text);
editline &currentline(editor &e);
// The region in reading order; true when its ends differ.
bool region(editor &e, int &sx, int &sy, int &ex, int &ey);
bool deleteregion(editor &e);
void insertchar(editor &e, char c);
void inserttext(editor &e, const char *text);
void pastefrom(editor &e, editor &src);
void copyregionto(editor &e, editor &dst);
// New heap texts (memfree): each line followed by a line break.
char *regiontext(editor &e);
char *alltext(editor &e);
// Lines separated by single line breaks; a new heap text (memfree).
char *joinedtext(const editor &e);
void removelines(editor &e, int first, int count);

// Reads `filename`: at most maxchars characters of each line and maxlines
// lines; one empty line when the file is missing or empty.
void editorload(editor &e);
// Writes `filename` through a temporary file renamed once complete; on
// failure the old file stays and false comes back with a console line.
// False without a file name too (silently).
bool editorsave(editor &e);

// key codes: SDL key symbols, wheel up -4 and down -5.
void editorkey(editor &e, int code, int ch);
// Places the cursor (or the mark when dragged) at a pixel in the text area.
void editorhit(editor &e, int hx, int hy, bool dragged);
// Draws the visible lines; keeps the cursor's line in view. Leaves texturing
// on and the "default" shader applied.
void editordraw(editor &e, int x, int y, int colour, bool showcursor);

// ---- the list of editors ---------------------------------------------------------------

extern dynarray<editor *> editorlist;
// The last editor of the list, or null.
editor *focusededitor();
// Exact name, searched from the front; null when missing.
editor *findeditor(const char *name);
// A new editor, appended (and focused) when focus is set, else put first.
editor *obtaineditor(const char *name, int mode, bool focus, const char *initial);
// Moves the editor to the end of the list and marks it in use.
void focuseditor(editor *e);
// "#pastebuffer", found (and marked in use) or created at the front.
editor *pastebuffer();
// Start of a GUI pass: only permanent editors count as in use.
void startediteduse();
// End of a GUI pass: destroys editors nothing used.
void retireeditors();
// Destroys every editor.
void cleareditors();
