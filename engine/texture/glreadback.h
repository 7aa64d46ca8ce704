// Pictures read back from GL into files: screenshots of the frame and DDS files of textures the driver compressed.
#pragma once

// Both need the current GL context and run on the main thread. Their names
// come from scripts that maps can run, so they are refused when absolute or
// holding a ".." part; files are written through a temporary file.

// Writes the window's frame to the file `screenshotpath` names for name (may
// be empty); false when the name is refused or the file cannot be written.
bool screenshot(const char *name);
// Loads source compressed by the driver ("<compress>" prefix) and writes all
// its levels as a DDS file to destination (or the source name ending in
// ".dds"); false, after an error line, when S3TC is missing, the texture
// cannot be loaded or compressed or the file cannot be written.
bool gendds(const char *source, const char *destination);
