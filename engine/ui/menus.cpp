// Script-defined menus: the menu table and stack, showing and closing menus, deferred updates and the main-menu state.
#include "engine/ui/menus.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/chainedtable.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/multiplayer.h"
#include "engine/physics/physics.h"
#include "engine/script/assign.h"
#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/world/worldlife.h"

// the program starts in the main menu
INTVAR(mainmenu, 0, 1, 1);
// How far in front of the camera menuanchorpos places the menus.
INTVARP(menudistance, 16, 40, 256);
// How far the camera may get from that anchor before addtopmenu closes the menus.
INTVARP(menuautoclose, 32, 120, 4096);

static void newgui(const char *name, const char *contents, const char *header, const char *init);
static void showgui(const char *name);
static void hidegui(const char *name);
static void cleargui(int32_t *n);
static void guionclear(const char *code);
static void guistayopen(const uint32_t *body);
static void guiservers(const uint32_t *header, int32_t *a, int32_t *b);
SCRIPTCOMMAND(newgui, "ssss");
SCRIPTCOMMAND(showgui, "s");
SCRIPTCOMMAND(hidegui, "s");
SCRIPTCOMMAND(cleargui, "i");
SCRIPTCOMMAND(guionclear, "s");
SCRIPTCOMMAND(guistayopen, "e");
SCRIPTCOMMAND(guiservers, "eii");

// ---- state (for the program's life; the queue is emptied every update) -------------------

static chainedtable<menu> menutable;
// The entries are borrowed from menutable, which owns the menus; the last entry is the top one.
// Closing a menu takes it off the stack but keeps its definition.
dynarray<menu *> menustack;
dynarray<deferredupdate> deferredupdates;
guibuilder *buildinggui = nullptr;
int32_t menutab = 1, menustart = 0;
float menupos[3] = {0, 0, 0};
// closeonaction is false inside guistayopen. closeafterupdate carries a click's request to close
// over to the next menuupdate, which clears it. inmenuupdate tells leavemainmenu that menuupdate
// will do the closing.
bool closeonaction = true, closeafterupdate = false, inmenuupdate = false;
menu *connectingmenu = nullptr;

// Text and action entries own a copied string; int and float entries keep their number in the same
// storage, so the type must be tested before freeing.
static void freedeferred(deferredupdate &u)
{
    if(u.type == updatetext || u.type == updateaction)
        memfree(u.value.s);
}

static void freemenus()
{
    chainedtableeach(menutable, [](menu &m) {
        memfree(m.name);
        memfree(m.header);
        if(m.contents)
            dropbytecode(m.contents);
        if(m.init)
            dropbytecode(m.init);
        if(m.onclear)
            dropbytecode(m.onclear);
    });
    chainedtabledestroy(menutable);
    dynarrayfree(menustack);
    for(deferredupdate &u : deferredupdates)
        freedeferred(u);
    dynarrayfree(deferredupdates);
}

// The initialiser sets up the table during static initialisation, ahead of any use by newgui. It
// stands after the containers it serves, so the exit handler registered here runs before any
// destructors they have.
static bool menusready = (chainedtableinit(menutable, 1024), atexit(freemenus), true);

// Runs compiled code, holding a reference so that code which redefines its
// own menu cannot free what is running.
static void runmenucode(const uint32_t *code)
{
    if(!code)
        return;
    keepbytecode(code);
    scriptvalue v;
    // The code to run begins one word into the block; the reference calls take the block itself.
    runbytecode(code + 1, v);
    freevalue(v);
    dropbytecode(code);
}

// ---- the menu object ----------------------------------------------------------------

void menu::build(guibuilder &g, bool layout)
{
    (void)layout;
    // The previous builder is put back at the end, so a build started inside another one leaves
    // the outer menu's commands working.
    guibuilder *outer = buildinggui;
    buildinggui = &g;
    g.start(menustart, 0.03f, usetabs ? &menutab : nullptr, true);
    // The first tab is opened here, titled with the header or else the menu's name, so contents
    // need guitab just for further tabs. Without tabs, the builder gets no tab variable at all.
    if(usetabs)
        g.tab(header ? header : name, 0xFFDD88);
    runmenucode(contents);
    g.finish();
    buildinggui = outer;
}

void menu::clear()
{
    // Drops the code without running it. Running it is left to clearandclose, so hiding or popping
    // a menu does not trigger its onclear script.
    if(onclear)
        dropbytecode(onclear);
    onclear = nullptr;
}

menu *findmenu(const char *name)
{
    return chainedtablefind(menutable, name);
}

// ---- defining -------------------------------------------------------------------------

static bool isnumbertext(const char *text, int32_t &value)
{
    char *end = nullptr;
    value = parseinttext(text, &end);
    // The whole text must be a number: "0" qualifies, while "2 players" and an empty text do not.
    return end != text && !*end;
}

static void newgui(const char *name, const char *contents, const char *header, const char *init)
{
    menu *m = findmenu(name);
    if(m)
    {
        // A redefined menu keeps its object, so pointers on the stack stay valid and an open menu
        // shows the new contents at its next build. Its old header and code are released here, and
        // its onclear code is kept.
        memfree(m->header);
        m->header = nullptr;
        if(m->contents)
            dropbytecode(m->contents);
        if(m->init)
            dropbytecode(m->init);
        m->contents = m->init = nullptr;
    }
    else
    {
        m = chainedtableaccess(menutable, name, menu());
        m->name = dupstring(name);
    }
    int32_t number = 0;
    m->usetabs = true;
    // A numeric header is a switch for tabs, not a title: "0" turns them off, and any other number
    // leaves them on under the menu's name. Other text becomes the title, with tabs on.
    if(header[0] && isnumbertext(header, number))
        m->usetabs = number != 0;
    else if(header[0])
        m->header = dupstring(header);
    m->contents = compilescript(contents);
    m->init = init[0] ? compilescript(init) : nullptr;
}

// ---- the stack ------------------------------------------------------------------------

static void menuchanged()
{
    // Called when another menu comes to the top: it starts at its first tab, and build hands the
    // new start time to the builder.
    menutab = 1;
    menustart = realmillis;
}

void menuanchorpos(float *pos)
{
    // The direction uses the camera's yaw with a pitch of 0, so looking up or down does not move
    // the menu. The height is lowered by the eye level less 1: with an eye level of 14, by 13.
    // Without a camera the anchor is the origin.
    pos[0] = pos[1] = pos[2] = 0;
    if(!camerabody)
        return;
    float d[3] = {0, 0, 0};
    yawpitchdir(camerabody->yaw, 0, 1, 0, d);
    for(int i = 0; i < 3; i++)
        pos[i] = camerabody->origin[i] + d[i] * float(menudistance);
    if(localplayer)
        pos[2] -= localplayer->eyelevel - 1;
}

void stackmenu(menu *m, int position)
{
    if(!menustack.count)
    {
        // The anchor and cursor are set when the first menu opens; menus stacked later appear in
        // the same place.
        menuanchorpos(menupos);
        resetguicursor();
    }
    if(position < 0 || position >= menustack.count)
    {
        dynarrayadd(menustack, m);
        menuchanged();
    }
    else
    {
        dynarrayinsert(menustack, position, m);
        if(position == menustack.count - 1)
            menuchanged();
    }
    // The init code runs once the menu is stacked, so for a menu added on top a guionclear in it
    // attaches to this menu.
    runmenucode(m->init);
}

static void showgui(const char *name)
{
    menu *m = findmenu(name);
    if(!m)
        return;
    const int i = dynarrayfind(menustack, m);
    if(i < 0)
    {
        stackmenu(m, -1);
        return;
    }
    // A menu already open is returned to by closing what lies above it, and its init code does not
    // run again. With main, options and sound stacked, showing options closes sound.
    while(menustack.count > i + 1)
        dynarraypop(menustack)->clear();
    menuchanged();
}

static void hidegui(const char *name)
{
    menu *m = findmenu(name);
    const int i = m ? dynarrayfind(menustack, m) : -1;
    if(i < 0)
        return;
    dynarrayremove(menustack, i);
    m->clear();
}

int popmenus(int n)
{
    int count = menustack.count;
    // While in the main menu and not connected, a bottom menu named "main" is kept. With main and
    // two others open, n = 0 closes the two and returns 2. With main alone nothing closes, yet 1
    // is returned.
    if(mainmenu && !clientconnected(true, true) && count && menustack[0]->name && !strcmp(menustack[0]->name, "main"))
    {
        if(count == 1)
            return 1;
        count--;
    }
    // An n of 0 or less, or one beyond the count, closes all that may be closed.
    if(n > 0 && n < count)
        count = n;
    for(int i = 0; i < count && menustack.count; i++)
        dynarraypop(menustack)->clear();
    if(menustack.count)
        menuchanged();
    return count;
}

static void cleargui(int32_t *n)
{
    returnint(popmenus(*n));
}

static void guionclear(const char *code)
{
    if(!menustack.count)
        return;
    menu *m = menustack[menustack.count - 1];
    m->clear();
    if(code[0])
        m->onclear = compilescript(code);
}

static void guistayopen(const uint32_t *body)
{
    // The old value is restored rather than set to true, so nested uses work. The body's result
    // becomes the command's own.
    const bool old = closeonaction;
    closeonaction = false;
    runbytecode(body, *commandresult);
    closeonaction = old;
}

// Runs and releases the onclear code of every stacked menu, top first, then
// closes them all.
static void clearandclose(int n)
{
    for(int i = menustack.count - 1; i >= 0; i--)
    {
        // The onclear code just run may itself have closed menus, so the index is checked against
        // the stack again.
        if(i >= menustack.count)
            continue;
        menu *m = menustack[i];
        const uint32_t *code = m->onclear;
        // The menu gives up its reference before the code runs, so a menu closed or given new
        // onclear code by that script does not release this block; it is dropped here afterwards.
        m->onclear = nullptr;
        if(code)
        {
            runmenucode(code);
            dropbytecode(code);
        }
    }
    popmenus(n);
}

const char *(*serverlistguihook)(guibuilder *g, const uint32_t *header, int minrows, int maxrows) = nullptr;

static void guiservers(const uint32_t *header, int32_t *a, int32_t *b)
{
    if(!buildinggui)
        return;
    // A row limit of 0 or less means no limit. The hook returns a command when there is something
    // to run, and null otherwise.
    const char *command = serverlistguihook ? serverlistguihook(buildinggui, header, *a, *b <= 0 ? INT_MAX : *b) : nullptr;
    if(!command)
        return;
    queueaction(command);
    if(closeonaction)
    {
        closeafterupdate = true;
        // Inside guistayopen the top menu is remembered instead, so closependingmenu can close it
        // later.
        connectingmenu = nullptr;
    }
    else if(!closeafterupdate)
        connectingmenu = menustack.count ? menustack[menustack.count - 1] : nullptr;
}

void closependingmenu()
{
    // The menus close if the remembered one is still on top; if the user has moved on, they stay.
    // The memory is cleared either way.
    if(connectingmenu && menustack.count && menustack[menustack.count - 1] == connectingmenu)
        clearandclose(menustack.count);
    connectingmenu = nullptr;
}

void addtopmenu()
{
    if(!menustack.count)
        return;
    if(!mainmenu && !gui2d && camerabody)
    {
        float dist = 0;
        for(int i = 0; i < 3; i++)
            dist += (camerabody->origin[i] - menupos[i]) * (camerabody->origin[i] - menupos[i]);
        // Outside the main menu and 2D mode, moving away closes the menus: with the default of
        // 120, a camera 121 units from the anchor does it.
        if(sqrtf(dist) > float(menuautoclose))
        {
            popmenus(0);
            return;
        }
    }
    addgui(*menustack[menustack.count - 1], menupos, addgui2d | addguifollow);
}

// ---- deferred updates ---------------------------------------------------------------------

void queueaction(const char *text)
{
    deferredupdate u;
    u.type = updateaction;
    u.id = nullptr;
    u.value.s = dupstring(text);
    dynarrayadd(deferredupdates, u);
}

// The identifier may be null, and applyupdate then skips the entry. Text is copied, so the
// caller's buffer need not last until the update.
void queueassign(int type, identifier *id, int32_t i, float f, const char *s)
{
    deferredupdate u;
    u.type = type;
    u.id = id;
    if(type == updateint)
        u.value.i = i;
    else if(type == updatefloat)
        u.value.f = f;
    else
        u.value.s = dupstring(s ? s : "");
    dynarrayadd(deferredupdates, u);
}

static void applyupdate(const deferredupdate &u)
{
    identifier *id = u.id;
    if(!id)
        return;
    fixedtext buf;
    const char *text = "";
    if(u.type == updateint)
        text = inttext(u.value.i);
    else if(u.type == updatefloat)
    {
        // Text targets get the float rounded down to a whole number, so a checkbox value of 1
        // reaches an alias as "1" and 2.5 would arrive as "2". Float variables take the value
        // unrounded below.
        formattext(buf, "%d", int32_t(floorf(u.value.f)));
        text = buf;
    }
    else
        text = u.value.s;
    switch(id->kind)
    {
    case ID_INTVAR:
        setivarchecked(id, u.type == updateint ? u.value.i : u.type == updatefloat ? int32_t(u.value.f) : parseinttext(u.value.s));
        break;
    case ID_FLOATVAR:
        setfvarchecked(id, u.type == updateint ? float(u.value.i) : u.type == updatefloat ? u.value.f : parsefloattext(u.value.s));
        break;
    case ID_STRINGVAR:
        setsvarchecked(id, text);
        break;
    case ID_ALIAS:
        setaliastext(id->name, text);
        break;
    default:
        break;
    }
}

void menuupdate()
{
    // Both are noted before the queue runs, to tell afterwards whether an action opened or closed
    // a menu or left the main menu.
    const int s0 = menustack.count;
    const int wasmainmenu = mainmenu;
    inmenuupdate = true;
    // entries queued by the actions themselves run in the same walk
    for(int i = 0; i < deferredupdates.count; i++)
    {
        // The entry is copied because an action may queue more, and growing the array can move its
        // storage. For the same reason the entries are freed after the walk.
        const deferredupdate u = deferredupdates[i];
        if(u.type == updateaction)
        {
            char *text = dupstring(u.value.s);
            runscript(text);
            memfree(text);
        }
        else
            applyupdate(u);
    }
    for(deferredupdate &u : deferredupdates)
        freedeferred(u);
    deferredupdates.count = 0;
    // A click closes the menus unless its action changed the stack's depth: with two menus open, a
    // button that shows a third leaves all three. Leaving the main menu closes them regardless of
    // that.
    if((wasmainmenu && !mainmenu) || (closeafterupdate && menustack.count == s0))
        clearandclose(s0);
    closeafterupdate = false;
    if(mainmenu && !clientconnected(true, true) && !menustack.count)
        showgui("main");
    inmenuupdate = false;
}

void returntomainmenu()
{
    mainmenu = 1;
    // menuupdate shows it again by itself only while nothing is connected
    if(!menustack.count)
        showgui("main");
}

void leavemainmenu()
{
    if(mainmenu && clientconnected(false, true))
    {
        mainmenu = 0;
        // During an update the closing is left to menuupdate, which sees that mainmenu went to 0
        // and runs the onclear scripts as well.
        if(!inmenuupdate)
            popmenus(0);
    }
}

// Installs leavemainmenu as the worldbuilt hook during static initialisation; the variable exists
// just to make that assignment happen.
static const bool worldbuilthooked = (worldbuilt = leavemainmenu, true);
