// The script commands of the text editor: focus, files, the paste buffer, marks, reading and running the text.
#include <climits>
#include <cstring>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/textedit/textedit.h"

// Lets scripts work on the text editors. Commands that touch text get the focused editor from
// guardededitor and do nothing without one; textfocus makes its own check because it must also
// work when no editor has the focus. File names pass editorfilename before setfilename stores
// them, and loading and saving then use the stored name. Several commands double as queries when
// given an empty name or 0.
static void textlist();
static void textshow();
static void textfocus(const char *name, int32_t *mode);
static void textprev();
static void textmode(int32_t *mode);
static void textsave(const char *file);
static void textload(const char *file);
static void textinit(const char *name, const char *file, const char *initial);
static void textcopy();
static void textpaste();
static void textmark(int32_t *n);
static void textselectall();
static void textclear();
static void textcurrentline();
static void textexec(int32_t *selected);
SCRIPTCOMMAND(textlist, "");
SCRIPTCOMMAND(textshow, "");
SCRIPTCOMMAND(textfocus, "si");
SCRIPTCOMMAND(textprev, "");
SCRIPTCOMMAND(textmode, "i");
SCRIPTCOMMAND(textsave, "s");
SCRIPTCOMMAND(textload, "s");
SCRIPTCOMMAND(textinit, "sss");
SCRIPTCOMMAND(textcopy, "");
SCRIPTCOMMAND(textpaste, "");
SCRIPTCOMMAND(textmark, "i");
SCRIPTCOMMAND(textselectall, "");
SCRIPTCOMMAND(textclear, "");
SCRIPTCOMMAND(textcurrentline, "");
SCRIPTCOMMAND(textexec, "i");

// The focused editor, or null when there is none or overriding code (a
// map's configuration) runs: then the command does nothing.
static editor *guardededitor()
{
    if(identflagword & IDF_OVERRIDDEN)
        return nullptr;
    return focusededitor();
}

// A menu from a map package can run the file commands from a button, so
// their names stay inside the data directories.
static bool editorfilename(const char *command, const char *file)
{
    if(safedataname(file))
        return true;
    consoleprint("%s: refused file name \"%s\"", command, file);
    return false;
}

static void setfilename(editor &e, const char *file)
{
    // The editor owns its name, and the old one is freed first, so file must not point to
    // e.filename itself.
    memfree(e.filename);
    e.filename = dupstring(normalisepathcopy(file));
}

static void textlist()
{
    dynarray<char> buf;
    for(int i = 0; i < editorlist.count; i++)
    {
        if(i)
            dynarrayput(buf, ", ", 2);
        dynarrayput(buf, editorlist[i]->name, int(strlen(editorlist[i]->name)));
    }
    // The terminator makes this a valid string even when there are no editors. The result is
    // returned as a copy because the buffer is freed next.
    dynarrayadd(buf, '\0');
    returntextcopy(buf.buf);
    dynarrayfree(buf);
}

static void textshow()
{
    editor *e = guardededitor();
    if(e)
        returntext(joinedtext(*e));
}

static void textfocus(const char *name, int32_t *mode)
{
    if(identflagword & IDF_OVERRIDDEN)
        return;
    // An empty name asks for the focused editor's name and changes nothing.
    if(!name[0])
    {
        if(editor *e = focusededitor())
            returntextcopy(e->name);
        return;
    }
    // The mode counts only for an editor that does not exist yet; 0 or less then means
    // editorpermanent.
    if(editor *e = findeditor(name))
        focuseditor(e);
    else
        obtaineditor(name, *mode <= 0 ? editorpermanent : *mode, true, nullptr);
}

static void textprev()
{
    editor *e = guardededitor();
    if(!e)
        return;
    // The focused editor is the last in the list. Moving it to the front gives the focus to the
    // one before it: a, b, c becomes c, a, b.
    dynarraypop(editorlist);
    dynarrayinsert(editorlist, 0, e);
}

static void textmode(int32_t *mode)
{
    editor *e = guardededitor();
    if(!e)
        return;
    // Mode 0 cannot be set, as it asks for the current mode.
    if(*mode)
        e->mode = *mode;
    else
        returnint(e->mode);
}

static void textsave(const char *file)
{
    editor *e = guardededitor();
    if(!e)
        return;
    // A given name is kept, so a later textsave without one writes to the same file.
    if(file[0])
    {
        if(!editorfilename("textsave", file))
            return;
        setfilename(*e, file);
    }
    editorsave(*e);
}

static void textload(const char *file)
{
    editor *e = guardededitor();
    if(!e)
        return;
    // Without a name nothing is reloaded; the command returns the stored name, if there is one.
    if(file[0])
    {
        if(!editorfilename("textload", file))
            return;
        setfilename(*e, file);
        editorload(*e);
    }
    else if(e->filename)
        returntextcopy(e->filename);
}

static void textinit(const char *name, const char *file, const char *initial)
{
    if(!guardededitor())
        return;
    editor *e = findeditor(name);
    // Applies only to an editor that has been drawn and has no file yet, so repeated calls do not
    // load again.
    if(!e || !e->drawn || e->filename || !file[0])
        return;
    // Text that differs from the initial value counts as edited and is not overwritten by the
    // file. A line with null text compares as empty.
    if(e->lines.count > 1 || (e->lines.count == 1 && strcmp(e->lines[0].text ? e->lines[0].text : "", initial)))
        return;
    if(!editorfilename("textinit", file))
        return;
    setfilename(*e, file);
    editorload(*e);
}

static void textcopy()
{
    editor *e = guardededitor();
    if(e)
        copyregionto(*e, *pastebuffer());
}

static void textpaste()
{
    editor *e = guardededitor();
    if(e)
        pastefrom(*e, *pastebuffer());
}

static void textmark(int32_t *n)
{
    editor *e = guardededitor();
    if(!e)
        return;
    // 0 asks whether something is selected: 1 for yes, 2 for no. 1 sets the mark at the cursor,
    // and other values clear it.
    if(*n == 0)
    {
        int sx = 0, sy = 0, ex = 0, ey = 0;
        returnint(region(*e, sx, sy, ex, ey) ? 1 : 2);
    }
    else if(*n == 1)
    {
        e->markx = e->cursorx;
        e->marky = e->cursory;
    }
    else
    {
        e->markx = -1;
        e->marky = e->cursory;
    }
}

static void textselectall()
{
    editor *e = guardededitor();
    if(!e)
        return;
    e->cursorx = e->cursory = 0;
    // The mark is put beyond any possible text instead of being worked out from the lines, so it
    // must not be used as an index as it stands.
    e->markx = e->marky = INT_MAX;
}

static void textclear()
{
    editor *e = guardededitor();
    if(e)
        editorclear(*e, "");
}

static void textcurrentline()
{
    editor *e = guardededitor();
    if(!e)
        return;
    // An empty line may have a null text, which is returned as an empty string.
    const editline &l = currentline(*e);
    returntextcopy(l.text ? l.text : "");
}

static void textexec(int32_t *selected)
{
    editor *e = guardededitor();
    if(!e)
        return;
    // The script runs from its own allocation, freed afterwards, so it may change the editor while
    // it runs.
    char *text = *selected ? regiontext(*e) : alltext(*e);
    runscript(text);
    memfree(text);
}
