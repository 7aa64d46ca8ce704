// The gui* script commands that build a menu's elements and queue what the user changes.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/model/model.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"

// What the multiplayer menu's password field holds until its connect sends
// it: a variable that is not saved, so the password never reaches config.cfg
// as an alias typed into a field would.
STRINGVAR(menupassword, "");

// The commands draw into buildinggui, which menu::build points at the current builder while a
// menu's contents run. It is null otherwise, so a gui command called from elsewhere returns
// without effect. A new command needs the same test before it touches the builder.
static void guibutton(const char *name, const char *action, const char *icon);
static void guitext(const char *text, const char *icon);
static void guititle(const char *text);
static void guitab(const char *name);
static void guibar();
static void guistrut(float *size, int32_t *kind);
static void guispring(int32_t *weight);
static void guicolumn(int32_t *n);
static void guilist(const uint32_t *body);
static void guialign(int32_t *align, const uint32_t *body);
static void guinoautotab(const uint32_t *body);
static void guiimage(const char *path, const char *action, float *scale, int32_t *overlaid, const char *altpath);
static void guiplayerpreview(int32_t *model, int32_t *team, int32_t *weapon, const char *action, float *scale, int32_t *overlaid);
static void guimodelpreview(const char *model, const char *anim, const char *action, float *scale, int32_t *overlaid);
static void guitextbox(const char *text, int32_t *width, int32_t *height, int32_t *colour);
static void guicolor(int32_t *colour);
static void guieditor(const char *name, int32_t *length, int32_t *height, int32_t *mode);
static void guifield(const char *var, int32_t *length, const char *onchange);
static void guikeyfield(const char *var, int32_t *length, const char *onchange);
static void guislider(const char *var, int32_t *minval, int32_t *maxval, const char *onchange);
static void guilistslider(const char *var, const char *list, const char *onchange);
static void guinameslider(const char *var, const char *names, const char *list, const char *onchange);
static void guiradio(const char *name, const char *var, float *value, const char *onchange);
static void guicheckbox(const char *name, const char *var, float *on, float *off, const char *onchange);
static void guibitfield(const char *name, const char *var, int32_t *mask, const char *onchange);
// The letters follow the parameters in order: s is a text, i an int32_t pointer, f a float pointer
// and e a compiled body. The b in guislider is an int32_t pointer too, but lets the command tell
// an absent argument from 0. Letters and signature must be changed together.
SCRIPTCOMMAND(guibutton, "sss");
SCRIPTCOMMAND(guitext, "ss");
SCRIPTCOMMAND(guititle, "s");
SCRIPTCOMMAND(guitab, "s");
SCRIPTCOMMAND(guibar, "");
SCRIPTCOMMAND(guistrut, "fi");
SCRIPTCOMMAND(guispring, "i");
SCRIPTCOMMAND(guicolumn, "i");
SCRIPTCOMMAND(guilist, "e");
SCRIPTCOMMAND(guialign, "ie");
SCRIPTCOMMAND(guinoautotab, "e");
SCRIPTCOMMAND(guiimage, "ssfis");
SCRIPTCOMMAND(guiplayerpreview, "iiisfi");
SCRIPTCOMMAND(guimodelpreview, "sssfi");
SCRIPTCOMMAND(guitextbox, "siii");
SCRIPTCOMMAND(guicolor, "i");
SCRIPTCOMMAND(guieditor, "siii");
SCRIPTCOMMAND(guifield, "sis");
SCRIPTCOMMAND(guikeyfield, "sis");
SCRIPTCOMMAND(guislider, "sbbs");
SCRIPTCOMMAND(guilistslider, "sss");
SCRIPTCOMMAND(guinameslider, "ssss");
SCRIPTCOMMAND(guiradio, "ssfs");
SCRIPTCOMMAND(guicheckbox, "ssffs");
SCRIPTCOMMAND(guibitfield, "ssis");

// ---- reading identifiers --------------------------------------------------------------

static float textasfloat(const char *text)
{
    return parsefloattext(text);
}

// Reads a variable or alias as a number whatever its stored type, parsing text where needed. An
// unknown name or another kind of identifier gives 0, so a radio button whose value is 0 shows as
// chosen for a variable that does not exist yet.
static float identfloat(const char *name)
{
    const identifier *id = findvisibleident(name);
    if(!id)
        return 0;
    switch(id->kind)
    {
    case ID_INTVAR:
        return float(*id->intstore);
    case ID_FLOATVAR:
        return *id->floatstore;
    case ID_STRINGVAR:
        return textasfloat(*id->stringstore);
    case ID_ALIAS:
        if(id->valuetype == VAL_INT)
            return float(id->value.i);
        if(id->valuetype == VAL_FLOAT)
            return id->value.f;
        if(istexttype(id->valuetype))
            return textasfloat(id->value.s);
        return 0;
    default:
        return 0;
    }
}

// The integer counterpart of identfloat, used by the sliders and bit fields. Floats lose their
// fraction toward zero: 2.9 reads as 2 and -2.9 as -2.
static int32_t identint(const char *name)
{
    const identifier *id = findvisibleident(name);
    if(!id)
        return 0;
    switch(id->kind)
    {
    case ID_INTVAR:
        return *id->intstore;
    case ID_FLOATVAR:
        return int32_t(*id->floatstore);
    case ID_STRINGVAR:
        return parseinttext(*id->stringstore);
    case ID_ALIAS:
        if(id->valuetype == VAL_INT)
            return id->value.i;
        if(id->valuetype == VAL_FLOAT)
            return int32_t(id->value.f);
        if(istexttype(id->valuetype))
            return parseinttext(id->value.s);
        return 0;
    default:
        return 0;
    }
}

// The result is borrowed: either the identifier's own text or a number formatted into shared
// storage. A caller that keeps it across other work must copy it, as guifield does.
static const char *identtext(const char *name)
{
    const identifier *id = findvisibleident(name);
    if(!id)
        return "";
    switch(id->kind)
    {
    case ID_INTVAR:
        return inttext(*id->intstore);
    case ID_FLOATVAR:
        return floattext(*id->floatstore);
    case ID_STRINGVAR:
        return *id->stringstore;
    case ID_ALIAS:
        if(id->valuetype == VAL_INT)
            return inttext(id->value.i);
        if(id->valuetype == VAL_FLOAT)
            return floattext(id->value.f);
        if(istexttype(id->valuetype))
            return id->value.s;
        return "";
    default:
        return "";
    }
}

static identifier *assigntarget(const char *name)
{
    return identforassign(name, 0);
}

// Call this after queueassign: the queue runs in order, so the onchange script then sees the new
// value. An empty onchange queues nothing.
static void queuechangeaction(const char *onchange)
{
    if(onchange[0])
        queueaction(onchange);
}

// A click of a button, image or preview: its action, and the menus close
// after the update unless inside guistayopen.
static void queueclick(const char *action)
{
    // The script is queued, not run here, because the menu that holds the button is still being
    // built. closeonaction is read now, while a surrounding guistayopen still has it false; by the
    // time the queue runs it has been restored.
    queueaction(action);
    if(closeonaction)
        closeafterupdate = true;
}

// ---- text and structure ---------------------------------------------------------------

static void guibutton(const char *name, const char *action, const char *icon)
{
    if(!buildinggui)
        return;
    // An icon of "0" means no icon, and an empty one is chosen from the action: "showgui options"
    // gets "menu", while "quit" gets "action". The test looks at the action alone, so a button
    // that relies on its name as the script gets "action".
    const char *shown = icon;
    if(!strcmp(icon, "0"))
        shown = nullptr;
    else if(!icon[0])
        shown = strstr(action, "showgui") ? "menu" : "action";
    const int hit = buildinggui->button(name, 0xFFFFFF, shown);
    // Without an action the button's name is the script, so a button named "quit" with nothing
    // else runs quit.
    if(hit & hitrelease)
        queueclick(action[0] ? action : name);
    else if(hit & hitover)
    {
        // These aliases are set at once rather than queued, so script later in the same build can
        // already show what the pointer is over. The action is stored as given, even when empty.
        setaliastext("guirollovername", name);
        setaliastext("guirolloveraction", action);
    }
}

static void guitext(const char *text, const char *icon)
{
    if(!buildinggui)
        return;
    // The icon decides the colour as well: "0" and the default "info" use the pale green, and an
    // explicitly named icon switches the text to white.
    if(!strcmp(icon, "0"))
        buildinggui->text(text, 0xDDFFDD, nullptr);
    else if(!icon[0])
        buildinggui->text(text, 0xDDFFDD, "info");
    else
        buildinggui->text(text, 0xFFFFFF, icon);
}

static void guititle(const char *text)
{
    if(buildinggui)
        buildinggui->title(text, 0xFFDD88, nullptr);
}

static void guitab(const char *name)
{
    if(buildinggui)
        buildinggui->tab(name, 0xFFDD88);
}

static void guibar()
{
    if(buildinggui)
        buildinggui->separator();
}

static void guistrut(float *size, int32_t *kind)
{
    if(!buildinggui)
        return;
    // Kind 0, the value to pass for plain spacing, adds a space of the given size; any other kind
    // adds a strut.
    if(*kind == 0)
        buildinggui->space(*size);
    else
        buildinggui->strut(*size);
}

static void guispring(int32_t *weight)
{
    // A weight of 0 or less counts as 1, so the spring passed on has a positive weight.
    if(buildinggui)
        buildinggui->spring(*weight > 0 ? *weight : 1);
}

static void guicolumn(int32_t *n)
{
    if(buildinggui)
        buildinggui->column(*n);
}

// Runs a nested body for the elements it adds. Its script result is of no use here but may own
// memory, so it is freed.
static void runbody(const uint32_t *body)
{
    scriptvalue v;
    runbytecode(body, v);
    freevalue(v);
}

static void guilist(const uint32_t *body)
{
    if(!buildinggui)
        return;
    // The builder is held in a local so that the push and the pop reach the same one, whatever
    // happens to buildinggui while the body runs. The two calls must stay paired around the body.
    guibuilder *g = buildinggui;
    g->pushlist();
    runbody(body);
    g->poplist();
}

static void guialign(int32_t *align, const uint32_t *body)
{
    if(!buildinggui)
        return;
    guibuilder *g = buildinggui;
    g->pushlist();
    // Springs push the body into place. An align of -1 adds none, so the body stays at the start;
    // 0 adds one on each side and centres it; 1 adds just the leading one and moves it to the end.
    if(*align >= 0)
        g->spring(1);
    runbody(body);
    if(*align == 0)
        g->spring(1);
    g->poplist();
}

static void guinoautotab(const uint32_t *body)
{
    if(!buildinggui)
        return;
    guibuilder *g = buildinggui;
    // Automatic tabs are off just while the body runs, so the switch back on must follow it
    // directly.
    g->allowautotab(false);
    runbody(body);
    g->allowautotab(true);
}

// ---- pictures -------------------------------------------------------------------------

static void guiimage(const char *path, const char *action, float *scale, int32_t *overlaid, const char *altpath)
{
    if(!buildinggui)
        return;
    // A failed lookup is recognised by the fallback texture coming back. The alternative path is
    // then tried if one was given, and if that fails too no element is added, so the placeholder
    // picture does not appear in the menu.
    textureentry *t = findtexture(path, 0, true, false);
    if(t == fallbacktexture && altpath[0])
        t = findtexture(altpath, 0, true, false);
    if(t == fallbacktexture)
        return;
    const int hit = buildinggui->imageitem(t, *scale, *overlaid != 0);
    if(hit & hitrelease)
    {
        // Unlike guibutton, an image without an action ignores the click: it queues nothing and
        // does not ask for the menus to close.
        if(action[0])
            queueclick(action);
    }
    else if(hit & hitover)
    {
        setaliastext("guirolloverimgpath", path);
        setaliastext("guirolloverimgaction", action);
    }
}

static void guiplayerpreview(int32_t *model, int32_t *team, int32_t *weapon, const char *action, float *scale, int32_t *overlaid)
{
    if(!buildinggui)
        return;
    const int hit = buildinggui->playerpreview(*model, *team, *weapon, *scale, *overlaid != 0);
    if((hit & hitrelease) && action[0])
        queueclick(action);
}

// The animation code of a preview: 255 for none, a number modulo 127 with
// the preview bit 0x80; animation names wait for the model registry.
int modelpreviewanim(const char *anim)
{
    if(!anim[0])
        return 255;
    if(anim[0] >= '0' && anim[0] <= '9')
    {
        // The remainder keeps numbers at 0 to 126, so they give codes 128 to 254 and do not
        // collide with 255 for none. For example, "300" leaves 46 and becomes 174. Adding 127
        // before the second modulo keeps the result from being negative if the parsed number is.
        const int32_t n = parseinttext(anim);
        return (n % 127 + 127) % 127 | 0x80;
    }
    // an animation name: the first animation it matches
    dynarray<int32_t> found;
    matchanimnames(anim, found);
    // The match list may be empty, in which case the preview gets 255 as if no animation had been
    // named. Otherwise the low seven bits of the first match are kept and the preview bit is
    // added.
    const int code = found.count ? (found[0] & 0x7F) | 0x80 : 255;
    dynarrayfree(found);
    return code;
}

static void guimodelpreview(const char *model, const char *anim, const char *action, float *scale, int32_t *overlaid)
{
    if(!buildinggui)
        return;
    const int hit = buildinggui->modelpreview(model, modelpreviewanim(anim), *scale, *overlaid != 0);
    if((hit & hitrelease) && action[0])
        queueclick(action);
}

static void guitextbox(const char *text, int32_t *width, int32_t *height, int32_t *colour)
{
    if(!buildinggui || !text[0])
        return;
    // Zero stands for an argument left at its default: 12 wide, 1 high and white. A colour of 0
    // therefore shows white, not black.
    buildinggui->textbox(text, *width ? *width : 12, *height ? *height : 1, *colour ? *colour : 0xFFFFFF);
}

static void guicolor(int32_t *colour)
{
    if(!buildinggui)
        return;
    fixedtext c;
    // Shows the number as hex in the colour it describes: 255 is written as 0x0000FF. The cast
    // makes negative numbers print as eight digits, so -1 gives 0xFFFFFFFF.
    formattext(c, "0x%06X", uint32_t(*colour));
    buildinggui->text(c, *colour, nullptr);
}

// ---- fields -----------------------------------------------------------------------------

static void guieditor(const char *name, int32_t *length, int32_t *height, int32_t *mode)
{
    // The builder's result is not read, so an editor queues no assignment or script. It is given
    // no initial text either, and a mode of 0 or less is replaced by 3.
    if(buildinggui)
        buildinggui->field(name, 0xFFFFFF, *length ? *length : 12, *height, nullptr, *mode <= 0 ? 3 : *mode);
}

// Shared end of guifield and guikeyfield. The queue takes its own copy of the text, so the caller
// may free its buffers as soon as this returns.
static void committext(const char *var, const char *text, const char *onchange)
{
    queueassign(updatetext, assigntarget(var), 0, 0, text);
    queuechangeaction(onchange);
}

static void guifield(const char *var, int32_t *length, const char *onchange)
{
    if(!buildinggui)
        return;
    // the value's text lives in a shared ring: keep a copy while the field runs
    char *initial = dupstring(identtext(var));
    // A null result means there is nothing to store this time, so the variable is left alone. The
    // initial text must outlive both this call and committext, and is freed after them.
    const char *result = buildinggui->field(var, 0xFFFFFF, *length ? *length : 12, 0, initial, 1);
    if(result)
        committext(var, result, onchange);
    memfree(initial);
}

static void guikeyfield(const char *var, int32_t *length, const char *onchange)
{
    if(!buildinggui)
        return;
    char *initial = dupstring(identtext(var));
    // Works like guifield, but an omitted length becomes -8 here instead of 12.
    const char *result = buildinggui->keyfield(var, 0xFFFFFF, *length ? *length : -8, 0, initial, 1);
    if(result)
        committext(var, result, onchange);
    memfree(initial);
}

// ---- values -----------------------------------------------------------------------------

static void guislider(const char *var, int32_t *minval, int32_t *maxval, const char *onchange)
{
    if(!buildinggui)
        return;
    int value = identint(var);
    int lo = *minval, hi = *maxval;
    // "b" arguments read INT_MIN when absent
    if(*maxval == INT_MIN)
    {
        // Without a maximum, both limits come from the variable itself, and a minimum passed alone
        // is replaced as well. For menudistance this gives 16 to 256.
        lo = ivarminbyname(var);
        hi = ivarmaxbyname(var);
    }
    const int old = value;
    // The slider changes value in place, so comparing it with the copy tells whether the user
    // moved it. An unmoved slider queues nothing, which keeps onchange from running on each build.
    buildinggui->slider(value, lo, hi, 0xFFDD88, nullptr);
    if(value != old)
    {
        queueassign(updateint, assigntarget(var), value, 0, nullptr);
        queuechangeaction(onchange);
    }
}

// The integers of a list text, separated by spaces, tabs and line breaks;
// a token that is not a number reads as 0.
void parseintlist(const char *text, dynarray<int32_t> &list)
{
    // Leading separators are skipped first, then each pass consumes one token and the separators
    // after it, so the loop ends at the terminator. A text of "10 20 30" appends 10, 20 and 30;
    // entries already in the list stay.
    const char *p = text + strspn(text, " \t\n");
    while(*p)
    {
        dynarrayadd(list, parseinttext(p));
        p += strcspn(p, " \t\n");
        p += strspn(p, " \t\n");
    }
}

// The index an integer list slider starts at: the first entry at or above
// the value, else the last.
int listsliderindex(const dynarray<int32_t> &list, int32_t value)
{
    // This expects an ascending list. With 10, 20 and 30, a value of 15 gives index 1 and a value
    // of 99 gives index 2. An empty list gives -1, which listslider rules out beforehand.
    for(int i = 0; i < list.count; i++)
        if(list[i] >= value)
            return i;
    return list.count - 1;
}

// The n-th whitespace-separated item of a text, or "".
static void listitemtext(const char *text, int n, fixedtext &out)
{
    out[0] = '\0';
    const char *p = text + strspn(text, " \t\n");
    for(int i = 0; *p && n >= 0; i++)
    {
        const size_t len = strcspn(p, " \t\n");
        if(i == n)
        {
            // The size includes the terminator and is capped at the buffer, so a long item is cut
            // short. Item 1 of "low high" has 4 characters and is copied with size 5. An index
            // past the end, or a negative one, leaves the empty text set above.
            copytextsize(out, p, len + 1 < sizeof(out) ? len + 1 : sizeof(out));
            return;
        }
        p += len;
        p += strspn(p, " \t\n");
    }
}

// The slider moves over positions in the list, and the value at the chosen position is what gets
// stored. With values "1 2 4 8" and a variable at 3, it starts at index 2; moving it one step up
// queues 8.
static void listslider(const char *var, const char *names, const char *values, const char *onchange)
{
    dynarray<int32_t> list;
    parseintlist(values, list);
    if(!list.count)
        return;
    const int32_t current = identint(var);
    int index = listsliderindex(list, current);
    fixedtext label;
    // With names, the label is the item at the same position, empty if there are fewer names than
    // values. Without them it is the variable's actual value, which may not be in the list: the 3
    // above shows as 3, not 4.
    if(names)
        listitemtext(names, index, label);
    else
        copytext(label, inttext(current));
    const int old = index;
    buildinggui->slider(index, 0, list.count - 1, 0xFFDD88, label);
    // Merely showing a value that is not in the list does not alter it, since the comparison is
    // between positions. The range test guards the list access that follows.
    if(index != old && index >= 0 && index < list.count)
    {
        queueassign(updateint, assigntarget(var), list[index], 0, nullptr);
        queuechangeaction(onchange);
    }
    dynarrayfree(list);
}

static void guilistslider(const char *var, const char *list, const char *onchange)
{
    if(buildinggui)
        listslider(var, nullptr, list, onchange);
}

static void guinameslider(const char *var, const char *names, const char *list, const char *onchange)
{
    if(buildinggui)
        listslider(var, names, list, onchange);
}

static void guiradio(const char *name, const char *var, float *value, const char *onchange)
{
    if(!buildinggui)
        return;
    // The comparison is exact. The chosen button is still drawn, but its clicks are ignored, so
    // choosing it again does not rerun onchange.
    if(identfloat(var) == *value)
    {
        buildinggui->button(name, 0xFFFFFF, "radio_on");
        return;
    }
    if(buildinggui->button(name, 0xFFFFFF, "radio_off") & hitrelease)
    {
        queueassign(updatefloat, assigntarget(var), 0, *value, nullptr);
        queuechangeaction(onchange);
    }
}

static void guicheckbox(const char *name, const char *var, float *on, float *off, const char *onchange)
{
    if(!buildinggui)
        return;
    // Anything other than the off value counts as ticked: with off at 0, a variable holding 5
    // shows a tick, and a click sets it to 0.
    const bool ison = identfloat(var) != *off;
    if(!(buildinggui->button(name, 0xFFFFFF, ison ? "checkbox_on" : "checkbox_off") & hitrelease))
        return;
    // When both values are 0, as when neither is given, ticking stores 1; otherwise the click
    // would change nothing.
    const float v = ison ? *off : (*on == 0 && *off == 0 ? 1 : *on);
    queueassign(updatefloat, assigntarget(var), 0, v, nullptr);
    queuechangeaction(onchange);
}

static void guibitfield(const char *name, const char *var, int32_t *mask, const char *onchange)
{
    if(!buildinggui)
        return;
    int32_t v = identint(var);
    // One shared bit is enough to show a tick, and the click then clears the whole mask. With mask
    // 4, a value of 5 becomes 1, and the next click makes it 5 again. With mask 6, a value of 2
    // shows ticked and becomes 0.
    const bool set = (v & *mask) != 0;
    if(!(buildinggui->button(name, 0xFFFFFF, set ? "checkbox_on" : "checkbox_off") & hitrelease))
        return;
    v = set ? v & ~*mask : v | *mask;
    queueassign(updateint, assigntarget(var), v, 0, nullptr);
    queuechangeaction(onchange);
}
