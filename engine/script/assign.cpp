// Variable assignment: the checked and by-name paths, overriding and restoring, range reports and echo.
#include "engine/script/assign.h"

#include <algorithm>
#include <cstring>

#ifndef DEDICATED_SERVER
#include "engine/gameseam.h"
#endif
#include "engine/script/console.h"

// Stores new values in script variables behind one common gate, prepareoverride, which saves,
// keeps or drops the value being replaced. The checked setters reach it through mayassign, store a
// clamped value and end in finishassign; the by-name setters look the variable up and go to the
// gate directly. undooverride is the way back from a saved value. Gate, store and hook must follow
// in that order, because a string's old text may already be freed when the gate returns true.
// Which rules apply depends on the global identflagword, so on the code now running and not on the
// function called.
static bool overridingcode()
{
    return (identflagword & IDF_OVERRIDDEN) != 0;
}

// The override rules every assignment obeys; false when refused. Afterwards a
// string variable's current text has been saved or freed, and the caller
// stores the new one at once.
static bool prepareoverride(identifier *id)
{
    // A map setting takes this branch even from ordinary code, so its earlier value is kept for
    // the next restore.
    if(overridingcode() || (id->flags & IDF_MAPSETTING))
    {
        // Refused before anything is saved or freed, so the variable is unchanged and callers must
        // only release their own copy.
        if(id->flags & IDF_PERSIST)
        {
            scripterror("cannot override persistent variable %s", id->name);
            return false;
        }
        // If a variable holds 5 and a map sets 7 and then 9, only the first assignment saves:
        // savedint stays 5, and undooverride brings back 5.
        if(!(id->flags & IDF_OVERRIDDEN))
        {
            // only the first value replaced is kept for restoring
            switch(id->kind)
            {
            case ID_INTVAR:
                id->savedint = *id->intstore;
                break;
            case ID_FLOATVAR:
                id->savedfloat = *id->floatstore;
                break;
            case ID_STRINGVAR:
                // Ownership of the old text moves to savedtext without a copy. Until the caller
                // stores the new text, both pointers name the same block, so it must not be freed
                // here.
                id->savedtext = *id->stringstore;
                break;
            default:
                break;
            }
            id->flags |= IDF_OVERRIDDEN;
        }
        else if(id->kind == ID_STRINGVAR)
            memfree(*id->stringstore);
        return true;
    }
    // ordinary code takes the variable back: the saved value is dropped
    if(id->flags & IDF_OVERRIDDEN)
    {
        id->flags &= ~IDF_OVERRIDDEN;
        if(id->kind == ID_STRINGVAR)
        {
            // Nothing will restore this text any more. The pointer is cleared as well, so that it
            // cannot be freed a second time.
            memfree(id->savedtext);
            id->savedtext = nullptr;
        }
    }
    if(id->kind == ID_STRINGVAR)
        memfree(*id->stringstore);
    return true;
}

static void runhook(identifier *id)
{
    if(id->hook)
        id->hook();
}

// ---- checked assignment -----------------------------------------------------

// Map settings belong to the game client's editing; the server changes them
// like any other variable and sends nothing.
#ifdef DEDICATED_SERVER
static bool mapsettingallowed(identifier *)
{
    // With no edit permission to ask for, read-only and override rules alone decide here.
    return true;
}

static void sharemapsetting(identifier *)
{
}
#else
static bool mapsettingallowed(identifier *id)
{
    // editallowed prints its own refusal
    return !(id->flags & IDF_MAPSETTING) || overridingcode() || editallowed();
}

static void sharemapsetting(identifier *id)
{
    // Changes made by a map's own configuration are not sent.
    if((id->flags & IDF_MAPSETTING) && !overridingcode())
        sendmapvar(id);
}
#endif

static bool mayassign(identifier *id)
{
    if(id->flags & IDF_READONLY)
    {
        scripterror("variable %s is read-only", id->name);
        return false;
    }
    // The order matters: prepareoverride comes last because it may free the current text, which
    // must not happen once a later test could still refuse.
    return mapsettingallowed(id) && prepareoverride(id);
}

static void finishassign(identifier *id)
{
    // The hook runs before sharing, so a value it adjusts is already in place when sendmapvar is
    // called.
    runhook(id);
    sharemapsetting(id);
}

int32_t clampivar(identifier *id, int32_t value, int32_t minval, int32_t maxval)
{
    if(value >= minval && value <= maxval)
        return value;
    // Flagged variables report their bounds in hexadecimal, but a minimum below 0x100 stays
    // decimal: 0 and 0xFFFFFF print as "0..0xFFFFFF".
    if(!(id->flags & IDF_HEX))
        scripterror("valid range for %s is %d..%d", id->name, minval, maxval);
    else if(minval >= 0x100)
        scripterror("valid range for %s is 0x%X..0x%X", id->name, uint32_t(minval), uint32_t(maxval));
    else
        scripterror("valid range for %s is %d..0x%X", id->name, minval, uint32_t(maxval));
    return value < minval ? minval : maxval;
}

float clampfvar(identifier *id, float value, float minval, float maxval)
{
    // Both comparisons are false for NaN, so it falls through to the report instead of being
    // stored.
    if(value >= minval && value <= maxval)
        return value;
    scripterror("valid range for %s is %s..%s", id->name, floattext(minval), floattext(maxval));
    // NaN lies in no range: it takes the minimum, as a map setting read
    // from a file or a peer does
    return value > maxval ? maxval : minval;
}

void setivarchecked(identifier *id, int32_t value)
{
    // A refused assignment returns before clamping, so it gives the refusal without a range
    // message as well.
    if(!mayassign(id))
        return;
    *id->intstore = clampivar(id, value, id->minint, id->maxint);
    finishassign(id);
}

void setfvarchecked(identifier *id, float value)
{
    if(!mayassign(id))
        return;
    *id->floatstore = clampfvar(id, value, id->minfloat, id->maxfloat);
    finishassign(id);
}

void setsvarchecked(identifier *id, const char *text)
{
    // copied first: the text may be the variable's own value
    char *copy = dupstring(text);
    if(!mayassign(id))
    {
        // On refusal the variable still owns its old text, and only the unused copy is released.
        memfree(copy);
        return;
    }
    *id->stringstore = copy;
    finishassign(id);
}

// ---- assignment by name -------------------------------------------------------

static identifier *findvariable(const char *name, int kind)
{
    identifier *id = findident(name);
    // The kind must match because each kind keeps its value behind a different store pointer; a
    // wrong one would be written through the wrong type.
    return id && id->kind == kind ? id : nullptr;
}

static bool assignint(identifier *id, int32_t value, bool hook, bool clamp)
{
    if(!prepareoverride(id))
        return false;
    if(clamp)
    {
        // A range whose maximum lies below its minimum yields the minimum: with 5 as minimum and 3
        // as maximum, 7, 4 and 2 all become 5.
        if(value > id->maxint)
            value = id->maxint < id->minint ? id->minint : id->maxint;
        else if(value < id->minint)
            value = id->minint;
    }
    *id->intstore = value;
    if(hook)
        runhook(id);
    return true;
}

static bool assignfloat(identifier *id, float value, bool hook, bool clamp)
{
    if(!prepareoverride(id))
        return false;
    // The argument order matters for NaN: std::min returns its first argument, the NaN, and
    // std::max then returns its first argument, the minimum. Swapping them could let NaN through.
    if(clamp)
        value = std::max(id->minfloat, std::min(value, id->maxfloat));
    *id->floatstore = value;
    if(hook)
        runhook(id);
    return true;
}

static bool assignstring(identifier *id, const char *text, bool hook)
{
    // Copied before the gate, since text may point at the very value prepareoverride frees.
    char *copy = dupstring(text);
    if(!prepareoverride(id))
    {
        memfree(copy);
        return false;
    }
    *id->stringstore = copy;
    if(hook)
        runhook(id);
    return true;
}

void setivarbyname(const char *name, int32_t value, bool hook, bool clamp)
{
    if(identifier *id = findvariable(name, ID_INTVAR))
        assignint(id, value, hook, clamp);
}

void setfvarbyname(const char *name, float value, bool hook, bool clamp)
{
    if(identifier *id = findvariable(name, ID_FLOATVAR))
        assignfloat(id, value, hook, clamp);
}

void setsvarbyname(const char *name, const char *text, bool hook)
{
    if(identifier *id = findvariable(name, ID_STRINGVAR))
        assignstring(id, text, hook);
}

// Another player may name any variable: only writable map settings qualify.
static identifier *findmapsetting(const char *name, int kind)
{
    identifier *id = findvariable(name, kind);
    if(!id || !(id->flags & IDF_MAPSETTING) || (id->flags & IDF_READONLY))
        return nullptr;
    return id;
}

bool setmapivarbyname(const char *name, int32_t value)
{
    identifier *id = findmapsetting(name, ID_INTVAR);
    // The result is also false when the gate refuses, as for a map setting that is persistent too.
    return id && assignint(id, value, true, true);
}

bool setmapfvarbyname(const char *name, float value)
{
    identifier *id = findmapsetting(name, ID_FLOATVAR);
    return id && assignfloat(id, value, true, true);
}

bool setmapsvarbyname(const char *name, const char *text)
{
    identifier *id = findmapsetting(name, ID_STRINGVAR);
    return id && assignstring(id, text, true);
}

// ---- restoring ------------------------------------------------------------------

void undooverride(identifier *id)
{
    if(!(id->flags & IDF_OVERRIDDEN))
        return;
    // Cleared before the hook runs, so an assignment made by the hook does not see the variable as
    // still overridden.
    id->flags &= ~IDF_OVERRIDDEN;
    switch(id->kind)
    {
    case ID_INTVAR:
        *id->intstore = id->savedint;
        runhook(id);
        break;
    case ID_FLOATVAR:
        *id->floatstore = id->savedfloat;
        runhook(id);
        break;
    case ID_STRINGVAR:
        memfree(*id->stringstore);
        *id->stringstore = id->savedtext;
        // The saved text now belongs to the variable again; a pointer left here would be a second
        // owner.
        id->savedtext = nullptr;
        runhook(id);
        break;
    case ID_ALIAS:
        // The type is tested first because cs may be read only for text values. An alias that is
        // already empty text is left as it is.
        if(!istexttype(id->valuetype) || id->value.cs[0])
            replacealiasvalue(id, maketextvalue(dupstring("")));
        break;
    default:
        break;
    }
}

void restoreoverridden()
{
    // by index: a hook may register identifiers while this runs
    for(int i = 0; i < identindex.count; i++)
        if(identindex.buf[i]->flags & IDF_OVERRIDDEN)
            undooverride(identindex.buf[i]);
}

// ---- files ----------------------------------------------------------------------

bool overridingwriterefused(const char *command)
{
    if(!(identflagword & IDF_OVERRIDDEN))
        return false;
    consoleprinttype(CON_ERROR, "%s: a map's configuration may not write files", command);
    return true;
}

// ---- echo -------------------------------------------------------------------------

void echovar(identifier *id)
{
    switch(id->kind)
    {
    case ID_INTVAR:
    {
        int32_t v = *id->intstore;
        // Negative values print in decimal even for hexadecimal variables.
        if(v < 0 || !(id->flags & IDF_HEX))
            consoleprint("%s = %d", id->name, v);
        else if(id->maxint == 0xFFFFFF)
            consoleprint("%s = 0x%.6X (%d, %d, %d)", id->name, uint32_t(v), (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        else
            consoleprint("%s = 0x%X", id->name, uint32_t(v));
        break;
    }
    case ID_FLOATVAR:
        consoleprint("%s = %s", id->name, floattext(*id->floatstore));
        break;
    case ID_STRINGVAR:
        // Text containing a double quote is shown in brackets, as the quote would otherwise look
        // like the end of the value.
        if(strchr(*id->stringstore, '"'))
            consoleprint("%s = [%s]", id->name, *id->stringstore);
        else
            consoleprint("%s = \"%s\"", id->name, *id->stringstore);
        break;
    default:
        break;
    }
}

// ---- commands ---------------------------------------------------------------------

static void resetvar(const char *name)
{
    identifier *id = findident(name);
    // An unknown name is ignored silently, and a variable that is not overridden passes through
    // undooverride unchanged.
    if(!id)
        return;
    if(id->flags & IDF_READONLY)
        scripterror("variable %s is read-only", id->name);
    else
        undooverride(id);
}
SCRIPTCOMMAND(resetvar, "s");
