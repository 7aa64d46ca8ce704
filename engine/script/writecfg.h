// Writing the saved configuration: a script that rebuilds the settings, binds, persistent aliases and completions.
#pragma once

class bytestream;

// Writes the configuration to the named file (the empty name means
// "config.cfg") in the home directory. The file is written beside the old one
// and renamed over it only once it is complete, so a failed write (full
// disk, crash) leaves the previous configuration in place. False after
// reporting "could not write \"%s\"" (type 4) when it failed, or when
// overriding code names a file outside the home directory.
bool writecfg(const char *name);

// Called while the configuration is written, right after the player's name
// lines, for the lines of rooms above the script (null: none). The renderer
// (frame/crosshair.cpp) sets it to write its crosshair slots.
extern void (*writingconfigurationhook)(bytestream *f);
