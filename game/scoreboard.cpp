// The scoreboard window: players grouped by team with their figures, the spectators, the team frags the server announces, and the winners.
#include "game/scoreboard.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <enet/enet.h>

#include "base/chainedtable.h"
#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playermodels.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"

// Keeps the team frags the server announces, works out the winners and draws the scoreboard
// window. For each drawing, groupplayers sorts the entries of players into team groups and a
// spectator list, and drawgroup and drawspectators then read those lists. Team scores come from
// the frag table, or from the current mode's view when that hides frags. Groups and spectators
// hold borrowed player pointers, so they are good only while those players exist. showscores opens
// and closes the window, and drawscoreboardgui submits it while it is shown.
static void showscorescmd(int32_t *down);
SCRIPTCOMMANDN(showscores, showscorescmd, "D");

// registered with the client settings
extern int32_t scoreboard2d, showservinfo, showclientnum, showpj, showping, showspectators, highlightscore, showconnecting, scoreboard;

scoreboardwindow scoreboardgui;

// Live until exit; the first `numgroups` are this drawing's.
static dynarray<teamgroup *> groups;
// Groups past this count keep their memory and are filled again by a later drawing.
static int numgroups = 0;
static dynarray<gameplayer *> spectators;

// ---- team frags ------------------------------------------------------------------------------

enum
{
    // Longer names are cut to this length and so share an entry: "goodies" and "goodbye" both
    // count as "good".
    TEAMKEYLEN = 4,
    // a hostile server naming ever new teams stops adding them here
    MAXTEAMFRAGS = 1024
};

struct teamfragentry
{
    char team[TEAMKEYLEN + 1] = "";
    int32_t frags = 0;
};

// The table finds an entry by the text this returns, so the team name must not change once the
// entry is stored.
inline const char *chainedtablekey(const teamfragentry &e)
{
    return e.team;
}

// A size of 0 means not yet set up. Each use tests for it, and the first stored score creates the
// table.
static chainedtable<teamfragentry> teamfragtable;

static void cutteam(char *key, const char *team)
{
    // A null team is treated as an empty name.
    copytextsize(key, team ? team : "", TEAMKEYLEN + 1);
}

// Hands back the frags it was given, even when a full table keeps them from being stored.
int storeteamfrags(const char *team, int frags)
{
    char key[TEAMKEYLEN + 1];
    cutteam(key, team);
    if(!teamfragtable.size)
        chainedtableinit(teamfragtable, 1024);
    teamfragentry *e = chainedtablefind(teamfragtable, static_cast<const char *>(key));
    if(!e)
    {
        // The lookup comes first, so teams already known are still updated when the table is full.
        if(teamfragtable.count >= MAXTEAMFRAGS)
            return frags;
        teamfragentry fresh;
        memcpy(fresh.team, key, sizeof(fresh.team));
        e = chainedtableaccess(teamfragtable, static_cast<const char *>(fresh.team), fresh);
    }
    e->frags = frags;
    return frags;
}

// The result tells a team without an entry from one that stands at 0; frags is 0 in both cases.
bool teamfrags(const char *team, int &frags)
{
    frags = 0;
    if(!teamfragtable.size)
        return false;
    char key[TEAMKEYLEN + 1];
    cutteam(key, team);
    const teamfragentry *e = chainedtablefind(teamfragtable, static_cast<const char *>(key));
    if(!e)
        return false;
    frags = e->frags;
    return true;
}

void resetteamscores()
{
    if(teamfragtable.size)
        chainedtabledestroy(teamfragtable);
    // Puts the table back into its initial state with size 0, so the next stored score sets it up
    // again.
    teamfragtable = chainedtable<teamfragentry>();
}

// ---- orders ------------------------------------------------------------------------------------

static bool playerbefore(const gameplayer *a, const gameplayer *b)
{
    const bool aspec = a->lifestate == lifespectator, bspec = b->lifestate == lifespectator;
    // Spectators sort behind everybody else, whatever their score.
    if(aspec != bspec)
        return bspec;
    // In these modes flags outweigh frags: 2 flags and 5 frags come before 1 flag and 30 frags.
    if(modeflags(gamemode) & (M_CTF | M_COLLECT))
    {
        if(a->flags != b->flags)
            return a->flags > b->flags;
    }
    if(a->frags != b->frags)
        return a->frags > b->frags;
    // Equal names compare as not before in either direction, as std::sort requires of its order.
    return strcmp(a->name, b->name) < 0;
}

static bool groupbefore(const teamgroup *a, const teamgroup *b)
{
    // Groups with a team name come before the one without.
    if(!a->team != !b->team)
        return a->team != nullptr;
    if(a->score != b->score)
        return a->score > b->score;
    if(a->players.count != b->players.count)
        return a->players.count > b->players.count;
    return a->team && b->team && strcmp(a->team, b->team) < 0;
}

static bool pointsbefore(const teamscorepair &a, const teamscorepair &b)
{
    if(a.score != b.score)
        return a.score > b.score;
    // A missing name sorts like an empty one, since strcmp must not be given null.
    return strcmp(a.team ? a.team : "", b.team ? b.team : "") < 0;
}

// ---- winners ----------------------------------------------------------------------------------

void winningplayers(dynarray<gameplayer *> &out)
{
    // Entries the caller already had in the list are left alone; only those added from here on are
    // sorted and trimmed.
    const int first = out.count;
    for(gameplayer *d : players)
        if(d->lifestate != lifespectator)
            dynarrayadd(out, d);
    std::sort(out.buf + first, out.buf + out.count, playerbefore);
    // Drops the tail while it has fewer frags than the leader: 12, 12, 9 leaves two winners when
    // no flags count. At least one player stays if any was added.
    while(out.count > first + 1 && out[out.count - 1]->frags < out[first]->frags)
        out.count--;
}

static bool listed(const dynarray<const char *> &out, const char *team)
{
    for(const char *t : out)
        if(!strcmp(t, team))
            return true;
    return false;
}

void winningteams(dynarray<const char *> &out)
{
    // A mode that hides frags supplies its own points, and the frag table is not consulted.
    if(currentmodeview && currentmodeview->fragshidden())
    {
        dynarray<teamscorepair> points;
        currentmodeview->teamscorelist(points);
        std::sort(points.buf, points.buf + points.count, pointsbefore);
        // After sorting, everyone tied with the first stays: points of 5, 5, 3 leave two teams.
        while(points.count > 1 && points[points.count - 1].score < points[0].score)
            points.count--;
        // Only the name pointers are passed on, so the list itself can be freed.
        for(const teamscorepair &p : points)
            dynarrayadd(out, p.team);
        dynarrayfree(points);
        return;
    }
    int best = INT_MIN;
    if(teamfragtable.size)
        chainedtableeach(teamfragtable, [&](teamfragentry &e) { best = e.frags > best ? e.frags : best; });
    // A team without an entry counts as 0, so it can lead only while no stored team is above 0.
    // listed keeps a team with several players from being added more than once.
    if(best <= 0)
        for(gameplayer *d : players)
        {
            int frags = 0;
            if(d->lifestate != lifespectator && !teamfrags(d->team, frags) && !listed(out, d->team))
                dynarrayadd(out, static_cast<const char *>(d->team));
        }
    if(teamfragtable.size)
        chainedtableeach(teamfragtable, [&](teamfragentry &e) {
            // The pointer leads into the table's entry, so the caller must not keep it beyond
            // resetteamscores.
            if(e.frags >= best)
                dynarrayadd(out, static_cast<const char *>(e.team));
        });
}

// ---- showing ------------------------------------------------------------------------------------

void showscores(bool on)
{
    scoreboard = on ? 1 : 0;
    // Position and start time are taken only when the window opens, so repeated calls while it is
    // up do not move it or restart it.
    if(!scoreboardgui.shown && on)
    {
        menuanchorpos(scoreboardgui.anchor);
        scoreboardgui.starttime = realmillis;
    }
    scoreboardgui.shown = on;
}

static void showscorescmd(int32_t *down)
{
    showscores(*down != 0);
}

void drawscoreboardgui()
{
    if(scoreboardgui.shown)
        addgui(scoreboardgui, scoreboardgui.anchor, scoreboard2d ? addguiforce2d | addguiback : addgui2d | addguifollow | addguiback);
}

void scoreboardwindow::build(guibuilder &g, bool)
{
    g.start(starttime, 0.03f, nullptr, false);
    drawscoreboard(g);
    g.finish();
}

// ---- the window's content -----------------------------------------------------------------------

enum
{
    HEADERCOLOUR = 0xFFFF80,
    CELLCOLOUR = 0xFFFFDD,
    OWNBAND = 0x3030C0,
    OTHERBAND = 0xC03030,
    HIGHLIGHT = 0x808080
};

static int namecolour(const gameplayer *d)
{
    const bool dead = d->lifestate == lifedead;
    // The higher privilege is tested first, as it would also pass the second test. Each colour has
    // a darker form for the dead.
    if(d->privilege >= 3)
        return dead ? 0x7F4000 : 0xFF8000;
    if(d->privilege >= 1)
        return dead ? 0x207F40 : 0x40FF80;
    return dead ? 0x606060 : 0xFFFFDD;
}

static void cell(guibuilder &g, int colour, const char *format, ...) PRINTF_FORMAT(3, 4);
static void cell(guibuilder &g, int colour, const char *format, ...)
{
    // The text is built in a local buffer that lasts only for this call.
    fixedtext text;
    va_list args;
    va_start(args, format);
    formattextva(text, format, args);
    va_end(args);
    g.text(text, colour, nullptr);
}

// Two missing teams count as equal, which gathers all players without a team in one group.
static bool teamsequal(const char *a, const char *b)
{
    return (!a && !b) || (a && b && !strcmp(a, b));
}

static void groupplayers()
{
    // Only the counts go back to 0; the memory is used again, as this runs for each drawing.
    spectators.count = 0;
    numgroups = 0;
    const bool teams = (modeflags(gamemode) & M_TEAM) != 0;
    for(gameplayer *d : players)
    {
        // A player without a name is still connecting and is listed only if the setting asks for
        // it.
        if(!showconnecting && !d->name[0])
            continue;
        if(d->lifestate == lifespectator)
        {
            dynarrayadd(spectators, d);
            continue;
        }
        // Outside team modes each key is null, so everybody lands in one group. The key points
        // into the player's own team text and is not copied.
        const char *key = teams && d->team[0] ? static_cast<const char *>(d->team) : nullptr;
        teamgroup *found = nullptr;
        for(int i = 0; i < numgroups && !found; i++)
            if(teamsequal(groups[i]->team, key))
                found = groups[i];
        if(!found)
        {
            // A new group is made only when all the existing ones are in use in this drawing.
            if(numgroups == groups.count)
                dynarrayadd(groups, new teamgroup);
            found = groups[numgroups++];
            // A reused group still holds an earlier drawing's data, so each field is set again.
            found->team = key;
            found->score = 0;
            found->players.count = 0;
            if(key)
            {
                // The score is looked up once, when the group is opened. A team without an entry
                // shows 0.
                if(currentmodeview && currentmodeview->fragshidden())
                    found->score = currentmodeview->scoreofteam(key);
                else
                    teamfrags(key, found->score);
            }
        }
        dynarrayadd(found->players, d);
    }
    for(int i = 0; i < numgroups; i++)
        std::sort(groups[i]->players.buf, groups[i]->players.buf + groups[i]->players.count, playerbefore);
    // Sorts only the groups in use; the spare ones stay behind them, ready for later.
    std::sort(groups.buf, groups.buf + numgroups, groupbefore);
}

const dynarray<teamgroup *> &scoreboardgroups(int &count)
{
    // Callers must go by this count and not by the array's own, which may include spare groups
    // with old player pointers.
    count = numgroups;
    return groups;
}

const dynarray<gameplayer *> &scoreboardspectators()
{
    return spectators;
}

static void drawheader(guibuilder &g)
{
    const _ENetAddress *address = connectedaddress();
    char ip[64];
    // The title is left out when there is no connection or the address cannot be turned into text.
    if(showservinfo && address && enet_address_get_host_ip(address, ip, sizeof(ip)) >= 0)
    {
        fixedtext line;
        // The server's description is cut to 25 characters; without one, the address and port take
        // its place.
        if(clientnet.serverdesc[0])
            formattext(line, "%.25s", clientnet.serverdesc);
        else
            formattext(line, "%s:%d", ip, int(address->port));
        g.title(line, HEADERCOLOUR, nullptr);
    }

    g.pushlist();
    // This spring and the one at the end of the row share the spare width, which centres the text
    // between them.
    g.spring(1);
    g.text(gamemodetext(gamemode, "unknown"), HEADERCOLOUR, nullptr);
    g.separator();
    const char *map = curmapname();
    g.text(map[0] ? map : "[new map]", HEADERCOLOUR, nullptr);
    if(gamespeed != 100)
    {
        g.separator();
        // A speed of 150 is shown as "1.50x" and 75 as "0.75x"; the two-digit padding turns 105
        // into "1.05x".
        cell(g, HEADERCOLOUR, "%d.%02dx", gamespeed / 100, gamespeed % 100);
    }
    const int bits = modeflags(gamemode);
    // The clock appears only for a known mode that is not editing, demo or local, on a named map,
    // and once an end time or the intermission is known.
    if(modevalid(gamemode) && !(bits & (M_EDIT | M_DEMO | M_LOCAL)) && map[0] && (mapendtime >= 0 || intermission))
    {
        g.separator();
        if(intermission)
            g.text("intermission", HEADERCOLOUR, nullptr);
        else
        {
            const int left = mapendtime - gamemillis;
            // 125400 ms left make 125 seconds, shown as "2:05". A limit already passed shows
            // "0:00" and not a negative time.
            const int t = left > 0 ? left / 1000 : 0;
            g.pushlist();
            // Reserves a fixed width that changes only at ten minutes, so the row does not shift
            // with each second.
            g.strut(t / 60 <= 9 || !t ? 3.5f : 4.5f);
            cell(g, HEADERCOLOUR, "%d:%02d", t / 60, t % 60);
            g.poplist();
        }
    }
    if(gameispaused())
    {
        g.separator();
        g.text("paused", HEADERCOLOUR, nullptr);
    }
    g.spring(1);
    g.poplist();
    g.separator();
}

static bool highlighting()
{
    // Marking the own row is pointless when nobody else is listed, so a local game needs a second
    // player for it.
    return highlightscore && (inmultiplayer(false) || clientnet.demoplayback || players.count > 1);
}

static const char *iconof(const gameplayer *d, bool teamband)
{
    const playermodelspec *row = playermodelfor(d);
    if(!row)
        return " ";
    // In a team band the icon tells the side as seen by the local player: blue for the own team,
    // red for any other.
    if(teamband)
        return !strcmp(d->team, player->team) ? row->blueicon : row->redicon;
    return row->icon;
}

static void drawgroup(guibuilder &g, const teamgroup &grp, bool single)
{
    const bool teams = (modeflags(gamemode) & M_TEAM) != 0;
    const bool band = grp.team && teams;
    // A group that stands alone gets a wider band than one that shares its row.
    const int width = single ? 5 : 3;
    const bool net = inmultiplayer(false) || clientnet.demoplayback;
    g.pushlist();
    g.pushlist();
    g.pushlist();
    if(band)
    {
        g.pushlist();
        g.background(!strcmp(player->team, grp.team) ? OWNBAND : OTHERBAND, width, 0);
        g.strut(1);
        g.poplist();
    }
    // An empty first row stands level with the other columns' headings, so the icons line up with
    // the names.
    g.text("", 0, " ");
    // Every column runs through grp.players in this same order. Skipping a player in one of them
    // would shift its rows against the rest.
    for(const gameplayer *d : grp.players)
    {
        if(d == player && highlighting())
        {
            g.pushlist();
            g.background(HIGHLIGHT, width, 0);
        }
        g.text("", 0, iconof(d, band));
        if(d == player && highlighting())
            g.poplist();
    }
    g.poplist();

    if(band)
    {
        // The two lists opened in this block stay open around the columns and are closed by the
        // matching test near the end; both tests must stay the same.
        g.pushlist();
        if(grp.score >= 10000)
            cell(g, HEADERCOLOUR, "%s: WIN", grp.team);
        else
            cell(g, HEADERCOLOUR, "%s: %d", grp.team, grp.score);
        g.pushlist();
    }
    // Where the mode hides frags, the column and the gap after it are left out.
    if(!(currentmodeview && currentmodeview->fragshidden()))
    {
        g.pushlist();
        g.strut(6);
        g.text("frags", HEADERCOLOUR, nullptr);
        for(const gameplayer *d : grp.players)
            cell(g, CELLCOLOUR, "%d", d->frags);
        g.poplist();
        // the header is as wide as the column: without a gap it runs into "name"
        g.space(1);
    }
    g.pushlist();
    g.text("name", HEADERCOLOUR, nullptr);
    g.strut(13);
    for(const gameplayer *d : grp.players)
        cell(g, namecolour(d), "%s ", playerlabel(d));
    g.poplist();
    if(net)
    {
        if(showpj)
        {
            g.pushlist();
            g.strut(6);
            g.text("pj", HEADERCOLOUR, nullptr);
            for(const gameplayer *d : grp.players)
            {
                // A lagging player's update interval says nothing current, so the word stands in
                // its place.
                if(d->lifestate == lifelagged)
                    g.text("LAG", CELLCOLOUR, nullptr);
                else
                    cell(g, CELLCOLOUR, "%d", d->updateinterval);
            }
            g.poplist();
        }
        if(showping)
        {
            g.pushlist();
            g.text("ping", HEADERCOLOUR, nullptr);
            g.strut(6);
            for(const gameplayer *d : grp.players)
            {
                // A bot has no connection, so its row shows the ping of the client that runs it,
                // or its own value when that client is not found.
                const gameplayer *source = d;
                if(d->botrecord || d->botkind)
                    if(const gameplayer *owner = playerbynum(d->ownerclient))
                        source = owner;
                // LAG takes the place of the ping only when the pj column is hidden, since that
                // column already shows it otherwise.
                if(showpj || source->lifestate != lifelagged)
                    cell(g, CELLCOLOUR, "%d", source->ping);
                else
                    g.text("LAG", CELLCOLOUR, nullptr);
            }
            g.poplist();
        }
    }
    // Privileged players see the client numbers even with the setting off.
    if(showclientnum || player->privilege > 0)
    {
        g.space(1);
        g.pushlist();
        g.text("cn", HEADERCOLOUR, nullptr);
        for(const gameplayer *d : grp.players)
            cell(g, CELLCOLOUR, "%d", d->clientnum);
        g.poplist();
    }
    if(band)
    {
        g.poplist();
        g.poplist();
    }
    g.poplist();
    g.poplist();
}

static void drawspectators(guibuilder &g)
{
    if(!showspectators || !spectators.count)
        return;
    // Without client numbers to show, the names are packed three to a line: seven spectators take
    // lines of 3, 3 and 1.
    if(!showclientnum && player->privilege <= 0)
    {
        fixedtext title;
        formattext(title, "%d spectator%s", spectators.count, spectators.count > 1 ? "s" : "");
        g.text(title, HEADERCOLOUR, " ");
        for(int i = 0; i < spectators.count; i += 3)
        {
            g.pushlist();
            g.text("", CELLCOLOUR, "spectator");
            for(int k = i; k < i + 3 && k < spectators.count; k++)
            {
                const gameplayer *d = spectators[k];
                if(k > i)
                    g.space(1);
                // This asks the setting alone, so the own name is marked here even where
                // highlighting() would say no.
                const bool mark = d == player && highlightscore;
                if(mark)
                {
                    g.pushlist();
                    g.background(HIGHLIGHT, 0, 0);
                }
                g.text(playerlabel(d), namecolour(d), nullptr);
                if(mark)
                    g.poplist();
            }
            g.poplist();
        }
        return;
    }
    // With client numbers each spectator gets a row of its own. Names and numbers are two separate
    // columns, so both loops must go through the list in the same order.
    g.pushlist();
    g.pushlist();
    g.text("spectator", HEADERCOLOUR, " ");
    for(const gameplayer *d : spectators)
    {
        const bool mark = d == player && highlightscore;
        if(mark)
        {
            g.pushlist();
            g.background(HIGHLIGHT, 3, 0);
        }
        g.text(playerlabel(d), namecolour(d), "spectator");
        if(mark)
            g.poplist();
    }
    g.poplist();
    g.space(1);
    g.pushlist();
    g.text("cn", HEADERCOLOUR, nullptr);
    for(const gameplayer *d : spectators)
        cell(g, CELLCOLOUR, "%d", d->clientnum);
    g.poplist();
    g.poplist();
}

void drawscoreboard(guibuilder &g)
{
    drawheader(g);
    // Has to run before the groups and spectators are drawn, as it rebuilds both lists from the
    // current players.
    groupplayers();
    for(int i = 0; i < numgroups; i++)
    {
        // Groups stand two to a row: an even index opens the row and an odd one closes it.
        if(!(i & 1))
            g.pushlist();
        drawgroup(g, *groups[i], numgroups == 1);
        // The last group closes the row on either side. With three groups the third opens a row
        // and closes it here, and the break keeps an odd last one from closing it twice.
        if(i + 1 == numgroups)
        {
            g.poplist();
            break;
        }
        if(i & 1)
            g.poplist();
        else
            g.space(2);
    }
    drawspectators(g);
}
