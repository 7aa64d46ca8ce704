// The game server's command-line options; serverdesc and serverpass live with the server settings.
#include "engine/gameseam.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include <cstdlib>

#include "engine/script/ident.h"
#include "engine/script/value.h"

// Turns the server's command-line arguments into settings, each option being a dash, one letter
// and its value in the same argument, as in "-o1".
INTVAR(publicserver, 0, 0, 2);
STRINGVAR(adminpass, "");

void gameoptions(const dynarray<const char *> &args)
{
    for(const char *arg : args)
    {
        // In the switch, continue moves on to the next argument, while break drops to the error
        // line, which an argument without a dash or a lone "-" reaches too.
        if(arg[0] == '-')
            switch(arg[1])
            {
            case 'n':
                setsvarbyname("serverdesc", arg + 2, false);
                continue;
            case 'o':
                publicserver = parsedecimaltext(arg + 2);
                continue;
            case 'p':
                setsvarbyname("adminpass", arg + 2, false);
                continue;
            case 'y':
                setsvarbyname("serverpass", arg + 2, false);
                continue;
            default:
                break;
            }
        consoleprinttype(CON_ERROR, "unknown command-line option: %s", arg);
    }
}
