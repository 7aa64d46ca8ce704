// The map editor's state that the rest of the client reads.
#pragma once

// Set while the local player is in edit mode.
extern bool editmode;
