// Map files: their names and backups, loading and saving the world, the map's CRC and the entities-only reader servers use.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

struct mapentity;
struct textureentry;
class bytestream;

// A map is one gzip stream "packages/<path>.ogz": a 40-byte header ("OCTA",
// version 33), then the map settings, the game's identifier and data, the
// editor's recently used textures, the entities, the vslots, the octree and,
// for a full save, the lightmap pages, visibility sets and the blend map.
// Every version from 1 to 33 is read, older content turned into the
// current model as it is read; saves always write version 33.
//
// Maps come from other players in cooperative editing: every count and
// length is checked against the data. A file whose header is bad changes
// nothing; one damaged after its header is not loaded (the world is left an
// empty unnamed map). A loaded world is what its next save stores: faces a
// file gives in a form the writer would not use are settled on loading, so
// the save loads back the same and saves to the same bytes. Main thread only.

enum
{
    MAPVERSION = 33
};

// File names of the current map, set by setmapfilenames.
extern fixedtext mapfilename;    // "packages/<path>.ogz"
extern fixedtext backupfilename; // "packages/<path>.BAK", or "_<millis>.BAK" with savebak 2
extern fixedtext mapcfgfilename; // "packages/<package>/<name>.cfg"
extern fixedtext mapshotfilename; // "packages/<path>.jpg"

// Script variables.
extern int32_t savebak; // 0 no backups, 1 one per map, 2 one per save
extern int32_t dbgvars;
extern char *maptitle;

// vslot numbers in the order the editor used them; kept in map files.
extern dynarray<uint16_t> recenttextures;

// ---- names ----------------------------------------------------------------------

// From a map name (and an optional configuration name): the package ("base"
// for a plain name), the map path ("base/<name>" for a plain name) and the
// configuration's base name, each without ".ogz". Outputs are fixedtexts.
void splitmapname(const char *name, const char *cfgname, char *package, char *mappath, char *cfgbase);
void setmapfilenames(const char *name, const char *cfgname);

// ---- loading and saving ------------------------------------------------------------

// Reads the map file of that name and makes it the world; cfgname, when
// given, chooses the configuration and the name the game is told. False,
// with a console error, when the file is missing, its header is bad (the
// world is unchanged) or it is damaged after the header.
bool loadmap(const char *name, const char *cfgname);
// Run by loadmap once the map's entities are read and its models loaded,
// before the entities are linked: the sound module loads the samples the
// sound entities name. Set by the sound module (shell/sound.cpp).
extern void (*mapentitiesloadedhook)();
// Run by loadmap once the map's entities and vslots are read and its
// settings have run: the models the map names load, the game's own
// (preloadgame) between the map models and the queued ones. Set by the
// models (model/models.cpp); unset, only the game's preload runs.
extern void (*mapmodelsneeded)();
// The picture the loading background shows for a map file (mapshotfilename),
// null for none. Set by the textures (texture/texture.cpp); unset, none.
extern const textureentry *(*mapshotquery)(const char *filename);
// Writes the world to the map file of that name ("" the current map, else
// "untitled"). The new file replaces the old one only when every write
// succeeded; the backup is made then. With nolightmaps no lightmaps or
// visibility sets are stored and empty entity slots are kept.
bool savemapfile(const char *name, bool nolightmaps);

// CRC-32 of the decompressed map file loaded last; 0 after resetmapstate.
uint32_t loadedmapcrc();
void clearmapcrc();

// ---- entities --------------------------------------------------------------------------

// Renumbers the engine's entity types of a map older than version 24 and
// turns old yaws.
void fixoldentity(mapentity *e, int version);
// Appends the entities of a map file (at most MAXENTS) without building a
// world and, with crc, gives the CRC-32 of the whole decompressed file.
// False for a missing file (silently), a bad header, or a file that ends
// inside its entities. Also built into the dedicated server.
bool readmapents(const char *name, dynarray<mapentity> &ents, uint32_t *crc);
// Whether the stream begins as a map file does: a gzip member whose first
// bytes are a header the readers accept. Quiet; the stream is read from its
// start and left there. Also built into the dedicated server.
bool ismapfilestart(bytestream *file);
