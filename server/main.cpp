// The dedicated server program's entry point: the log, the network library, the command line and the way into the server loop.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <enet/enet.h>

#include "base/dynarray.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/serverlog.h"

// The program's clocks; the dedicated loop advances them from ENet's clock.
int32_t realmillis = 0;
int32_t gamemillis = 0;

// Every argument the engine's options did not take, in command-line order;
// pointers into the argument vector, not copies.
static dynarray<const char *> gameoptionargs;

static void freegameoptionargs()
{
    dynarrayfree(gameoptionargs);
}

// Passwords given on the command line must not stay readable in the process
// list once they are set; "server-init.cfg" is the better place for them.
static void blankpasswords(char **argv, int argc)
{
    for(int i = 1; i < argc; i++)
        if(argv[i][0] == '-' && (argv[i][1] == 'p' || argv[i][1] == 'y'))
            memset(argv[i] + 2, 0, strlen(argv[i] + 2));
}

int main(int argc, char **argv)
{
    // a log reader that goes away (a pipe to a closed pager or logger) must
    // not end every game: the log's writes fail instead
    signal(SIGPIPE, SIG_IGN);
    startlogfile(nullptr);
    if(enet_initialize() < 0)
        fatalerror("Unable to initialise network module");
    atexit(enet_deinitialize);
    atexit(freegameoptionargs);
    enet_time_set(0);

    for(int i = 1; i < argc; i++)
    {
        if(argv[i][0] == '-' && hostoption(argv[i]))
            continue;
        dynarrayadd(gameoptionargs, (const char *)argv[i]);
    }
    gameoptions(gameoptionargs.buf, gameoptionargs.count);
    // the game options have copied what they keep
    dynarrayfree(gameoptionargs);
    blankpasswords(argv, argc);

    startserver(true, true);
    return EXIT_FAILURE;
}
