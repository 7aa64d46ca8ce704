// The client's edit-mode state; the editor toggles it.
#include "engine/core/editmode.h"

bool editmodeon = false;
