// The map editor's global state.
#include "engine/edit/edit.h"

bool editmode = false;
selection sel = {};
