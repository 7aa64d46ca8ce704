// The mesh group cache shared by every model format, and the skins of a model's default files.
#pragma once

#include "base/chainedtable.h"
#include "engine/model/animmodel.h"

// `meshgroupcache` maps a mesh file name to the meshgroup read from it,
// for all formats at once: every model that names the file shares the one
// group, whose shared count counts the loaded parts using it. Entries are
// never removed, so a group read for a model that then failed to load is
// found again by the next. The table is made on first use. Main thread only.

struct textureentry;

extern chainedtable<keyedentry<meshgroup *>> meshgroupcache;

// The cached group of that file, else the one m's loadmeshgroup reads from
// it with the limit (read by obj only), stored under its own name; null
// when the file cannot be read.
meshgroup *sharemeshgroup(animatedmodel *m, const char *filename, float limit);
// The skin texture "skin.jpg" or "skin.png" of "packages/models/<name>",
// then of "packages/models/<parent>" (skipped when empty); when one is
// found, the masks "masks.jpg" or "masks.png" (as stubs) in the same order.
// Both are the fallback texture when not found.
void loadmodelskin(const char *name, const char *parent, textureentry *&tex, textureentry *&masks);
// The load name up to its last slash, empty when it has none.
void modelparentname(const char *name, char *parent);
// The plain part of a vertex format's default file "tris.<ending>" of the
// model's directory, else of its parent's, with the skins found there;
// false when neither file can be read.
bool loadvertexdefaultpart(animatedmodel *m, const char *ending, float limit);
