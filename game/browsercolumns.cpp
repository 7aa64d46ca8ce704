// The game's columns of the server browser: titles, widths and each server's cells from its info reply.
#include "game/browsercolumns.h"

#include <cstdarg>

#include "engine/gameseam.h"

#include "base/fixedtext.h"
#include "engine/ui/guibuilder.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"

enum
{
    NUMCOLUMNS = 9,
    THISPROTOCOL = 259,
    TITLECOLOUR = 0xFFFF80,
    CELLCOLOUR = 0xFFFFDD
};

static const struct
{
    const char *title;
    float width;
} columns[NUMCOLUMNS] = {
    {"ping ", 7},  {"players ", 7}, {"mode ", 12.5f}, {"map ", 14}, {"time ", 7},
    {"master ", 8}, {"host ", 14},   {"port ", 7},     {"description ", 24.5f},
};

// Master modes -1..4: colour prefix and icon.
static const char *const mastermodeprefixes[] = {"", "\f0", "\f2", "\f2", "\f3", "\f3"};
static const char *const mastermodeimages[] = {"server", "server", "serverlock", "serverlock", "serverpriv", "serverpriv"};

const char *mastermodeprefix(int mode, const char *fallback)
{
    return mode >= -1 && mode <= 4 ? mastermodeprefixes[mode + 1] : fallback;
}

const char *mastermodeimage(int mode, const char *fallback)
{
    return mode >= -1 && mode <= 4 ? mastermodeimages[mode + 1] : fallback;
}

bool browserheader(guibuilder *g, int column)
{
    if(column < 0 || column >= NUMCOLUMNS)
        return false;
    g->pushlist();
    g->text(columns[column].title, TITLECOLOUR, column ? nullptr : " ");
    g->strut(columns[column].width);
    g->mergehits(true);
    return true;
}

void browsercolumnend(guibuilder *g, int column)
{
    g->mergehits(false);
    g->column(column);
    g->poplist();
}

static bool browserbutton(guibuilder *g, const char *icon, const char *format, ...) PRINTF_FORMAT(3, 4);
static bool browserbutton(guibuilder *g, const char *icon, const char *format, ...)
{
    fixedtext text;
    va_list args;
    va_start(args, format);
    formattextva(text, format, args);
    va_end(args);
    return (g->button(text, CELLCOLOUR, icon) & hitrelease) != 0;
}

bool browsercell(guibuilder *g, int column, const char *name, int port, const char *text, const char *map, int ping,
                 const int *attrs, int numattrs, int players)
{
    if(numattrs < 0 || !attrs)
        numattrs = 0;
    const bool usable = ping >= 0 && numattrs > 0 && attrs[0] == THISPROTOCOL;
    switch(column)
    {
    case 0:
    {
        const char *icon = "serverunk";
        if(!usable)
            return browserbutton(g, icon, " ");
        if(numattrs < 4)
            icon = "serverunk";
        else if(players >= attrs[3])
            icon = "serverfull";
        else if(numattrs >= 5)
            icon = mastermodeimage(attrs[4], "serverunk");
        return browserbutton(g, icon, "%d ", ping);
    }
    case 1:
        if(!usable)
            return browserbutton(g, nullptr, " ");
        if(numattrs >= 4)
            return players < attrs[3] ? browserbutton(g, nullptr, "%d/%d ", players, attrs[3])
                                      : browserbutton(g, nullptr, "\f3%d/%d ", players, attrs[3]);
        return browserbutton(g, nullptr, "%d ", players);
    case 2:
        if(!usable)
            return browserbutton(g, nullptr, " ");
        return browserbutton(g, nullptr, "%s ", numattrs >= 2 ? gamemodetext(attrs[1], "") : "");
    case 3:
        if(!usable)
            return browserbutton(g, nullptr, " ");
        return browserbutton(g, nullptr, "%.25s ", map ? map : "");
    case 4:
        if(usable && numattrs >= 3 && attrs[2] > 0)
        {
            const int s = attrs[2] > 3599 ? 3599 : attrs[2];
            return browserbutton(g, nullptr, "%d:%02d ", s / 60, s % 60);
        }
        return browserbutton(g, nullptr, " ");
    case 5:
        if(!usable)
            return browserbutton(g, nullptr, " ");
        if(numattrs >= 5)
            return browserbutton(g, nullptr, "%s%s ", mastermodeprefix(attrs[4], ""), mastermodetext(attrs[4], ""));
        return browserbutton(g, nullptr, "%s%s ", "", "");
    case 6:
        return browserbutton(g, nullptr, "%s ", name ? name : "");
    case 7:
        return browserbutton(g, nullptr, "%d ", port);
    case 8:
        if(usable)
            return browserbutton(g, nullptr, "%.25s", text ? text : "");
        if(ping < 0)
            return browserbutton(g, nullptr, "%s", text ? text : "");
        return browserbutton(g, nullptr, "[%s protocol] ", !numattrs ? "unknown" : (attrs[0] > THISPROTOCOL - 1 ? "newer" : "older"));
    default:
        return false;
    }
}
