// The in-process game server's start-up, per-frame slice, clocks and options, and the log file.
#include "engine/hosting/serverhost.h"

#include <cstdlib>
#include <unistd.h>

#include "base/paths.h"
#include "engine/hosting/serverlog.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"

INTVAR(maxclients, 0, 8, 128);
INTVAR(serverport, 0, 28785, 65535);
INTVAR(serveruprate, 0, 0, 0x7FFFFFFF);
STRINGVAR(serverip, "");
STRINGVAR(mastername, "");
INTVAR(updatemaster, 0, 1, 1);

int totalsecs = 0;
static int lastsecsmillis = 0;

void startlogfile(const char *name)
{
    closelogfile();
    initlog();
    if(name && name[0])
        setlogfile(resolvepath(name, "w"));
}

void stoplogfile()
{
    closelogfile();
}

void countseconds()
{
    int whole = (realmillis - lastsecsmillis) / 1000;
    if(whole <= 0)
        return;
    totalsecs += whole;
    lastsecsmillis += whole * 1000;
}

void serverframe(bool, int)
{
    // no remote clients can join yet: the slice has no host to service
}

void startserver(bool listen, bool dedicated)
{
    runcfgfile("server-init.cfg", false);
    if(!listen)
        return;
    if(dedicated)
    {
        serverlog("dedicated server started, waiting for clients...");
        for(;;)
        {
            // the dedicated loop keeps the clocks and waits, as the real loop will
            usleep(5000);
            realmillis += 5;
            countseconds();
            serverframe(true, 5);
        }
    }
    consoleprint("listen server started");
}

bool hostoption(const char *arg)
{
    if(arg[0] != '-' || !arg[1])
        return false;
    const char *value = arg + 2;
    switch(arg[1])
    {
    case 'c':
        maxclients = parsedecimaltext(value);
        return true;
    case 'i':
        setsvarbyname("serverip", value, false);
        return true;
    case 'j':
        serverport = parsedecimaltext(value);
        return true;
    case 'm':
        setsvarbyname("mastername", value, false);
        updatemaster = value[0] ? 1 : 0;
        return true;
    case 'u':
        serveruprate = parsedecimaltext(value);
        return true;
    default:
        return false;
    }
}

void closeserverhost()
{
}
