// The apply-changes dialog: settings that take effect at the next GL or sound reset, and the menu that offers the resets.
#include <cstdlib>
#include <cstring>

#include "engine/core/startup.h"
#include "engine/script/ident.h"
#include "engine/ui/menus.h"

INTVARP(applydialog, 0, 1, 1);

dynarray<settingchange> changelist;

// A menu of its own kind on the menu stack; there is exactly one.
class changesdialogmenu : public menu
{
public:
    void build(guibuilder &g, bool layout) override;
    void clear() override;
};

static changesdialogmenu changesdialog;

static void freechangelist()
{
    dynarrayfree(changelist);
}

static bool changelistready = (atexit(freechangelist), true);

void changesdialogmenu::build(guibuilder &g, bool layout)
{
    (void)layout;
    if(!menustack.count)
        return;
    g.start(menustart, 0.03f, nullptr, true);
    g.text("the following settings have changed:", 0xDDFFDD, "info");
    for(const settingchange &c : changelist)
        g.text(c.description, 0xDDFFDD, "info");
    g.separator();
    g.text("apply changes now?", 0xDDFFDD, "info");
    if(g.button("yes", 0xFFFFFF, "action") & hitrelease)
    {
        int kinds = 0;
        for(const settingchange &c : changelist)
            kinds |= c.kind;
        if(kinds & 1)
            queueaction("resetgl");
        if(kinds & 2)
            queueaction("resetsound");
        closeafterupdate = true;
    }
    if(g.button("no", 0xFFFFFF, "action") & hitrelease)
        closeafterupdate = true;
    g.finish();
}

void changesdialogmenu::clear()
{
    menu::clear();
    changelist.count = 0;
}

void queuechange(const char *description, int kind)
{
    if(!applydialog)
        return;
    for(const settingchange &c : changelist)
        if(!strcmp(c.description, description))
            return;
    settingchange c = {kind, description};
    dynarrayadd(changelist, c);
    if(dynarrayfind(menustack, static_cast<menu *>(&changesdialog)) >= 0)
        return;
    // on top, also over the menu whose button changed the setting: the
    // question comes when the button is clicked, not once that menu closes
    stackmenu(&changesdialog, -1);
}

static const bool changesdeferred = (changedeferredhook = queuechange, true);

void dropchanges(int kind)
{
    for(int i = 0; i < changelist.count;)
    {
        if(!(changelist[i].kind & kind))
        {
            i++;
            continue;
        }
        changelist[i].kind &= ~kind;
        if(!changelist[i].kind)
            dynarrayremove(changelist, i);
        else
            i++;
    }
    if(changelist.count)
        return;
    const int i = dynarrayfind(menustack, static_cast<menu *>(&changesdialog));
    if(i >= 0)
    {
        dynarrayremove(menustack, i);
        changesdialog.clear();
    }
}

bool changesdialogshown()
{
    return dynarrayfind(menustack, static_cast<menu *>(&changesdialog)) >= 0;
}
