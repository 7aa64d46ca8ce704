// The identifier of the game the server runs.
#include "engine/hosting/gameident.h"

const char *gameidstring()
{
    return "fps";
}
