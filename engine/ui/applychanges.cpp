// The apply-changes dialog's list: settings that take effect at the next GL or sound reset.
#include <cstdlib>
#include <cstring>

#include "engine/script/ident.h"
#include "engine/ui/menus.h"

INTVARP(applydialog, 0, 1, 1);

dynarray<settingchange> changelist;

static void freechangelist()
{
    dynarrayfree(changelist);
}

static bool changelistready = (atexit(freechangelist), true);

void queuechange(const char *description, int kind)
{
    if(!applydialog)
        return;
    for(const settingchange &c : changelist)
        if(!strcmp(c.description, description))
            return;
    settingchange c = {kind, description};
    dynarrayadd(changelist, c);
}

void dropchanges(int kind)
{
    for(int i = 0; i < changelist.count;)
    {
        changelist[i].kind &= ~kind;
        if(!changelist[i].kind)
            dynarrayremove(changelist, i);
        else
            i++;
    }
}
