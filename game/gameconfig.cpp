// The game's part of the saved configuration, the names of the configuration files and the key file run at start.
#include "base/stream.h"
#include "engine/gameseam.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "game/player.h"

void writenamecfg(bytestream *f)
{
    f->writeformatted("name %s\n", quotetext(player->name));
}

const char *configfilename()
{
    return "config.cfg";
}

const char *defaultsfilename()
{
    return "data/defaults.cfg";
}

const char *autoexecfilename()
{
    return "autoexec.cfg";
}

const char *restorefilename()
{
    return "restore.cfg";
}

const char *serversfilename()
{
    return "servers.cfg";
}

// Keys stay private: the file is run, never echoed.
void execauthfile()
{
    runcfgfile("auth.cfg", false);
}
