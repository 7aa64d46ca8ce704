// The game rules' side of the master server link: authentication verdicts and challenges, and global bans.
#include <cstdio>
#include <cstring>

#include "engine/hosting/rulesseam.h"
#include "game/rules/auth.h"
#include "game/rules/bans.h"

void readmasterline(char *line, int commandlength)
{
    unsigned int id = 0;
    char text[256] = "";
    if(sscanf(line, "failauth %u", &id) == 1)
        authrefused(id);
    else if(sscanf(line, "succauth %u", &id) == 1)
        authaccepted(id);
    else if(sscanf(line, "chalauth %u %255s", &id, text) == 2)
        forwardchallenge(id, text);
    else if(commandlength == 10 && !strncmp(line, "cleargbans", 10))
        clearglobalbans();
    else if(sscanf(line, "addgban %100s", text) == 1)
        addglobalban(text);
}
