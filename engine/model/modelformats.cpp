// The six model formats: their loads through their scripts, default parts from the default files, and how models attach to them.
#include "engine/model/modelformats.h"

#include <cstring>

#include "base/memory.h"
#include "engine/model/modelload.h"
#include "engine/model/modelskin.h"
#include "engine/model/vertmodel.h"
#include "engine/script/console.h"
#include "engine/texture/texture.h"

fixedtext md2::formatdir = "";
animatedmodel *md2::formatloading = nullptr;
fixedtext md3::formatdir = "";
animatedmodel *md3::formatloading = nullptr;
fixedtext md5::formatdir = "";
animatedmodel *md5::formatloading = nullptr;
fixedtext obj::formatdir = "";
animatedmodel *obj::formatloading = nullptr;
fixedtext smd::formatdir = "";
animatedmodel *smd::formatloading = nullptr;
fixedtext iqm::formatdir = "";
animatedmodel *iqm::formatloading = nullptr;

// ---- bases -----------------------------------------------------------------------------------------

skeletalpart::~skeletalpart()
{
    memfree(partmask);
}

int skeletalmodel::linktype(animatedmodel *other)
{
    if(other->type() != type() || parts.empty() || other->parts.empty())
        return 0;
    // the meshgroups of a bone format are all skeletal meshgroups
    skeletalmeshgroup *mine = static_cast<skeletalmeshgroup *>(parts[0]->meshes);
    skeletalmeshgroup *theirs = static_cast<skeletalmeshgroup *>(other->parts[0]->meshes);
    return mine && theirs && mine->skel && mine->skel == theirs->skel ? 2 : 0;
}

// ---- default parts --------------------------------------------------------------------------------

// A skin image of the model's directory, "skin" or "masks" with the
// usual image endings; the fallback when there is none.
static textureentry *modelimage(const char *dir, const char *stem)
{
    static const char *const endings[] = {".png", ".jpg"};
    for(const char *ending : endings)
    {
        fixedtext path;
        formattext(path, "%s/%s%s", dir, stem, ending);
        textureentry *t = findtexture(path, 0, true, false);
        if(t != fallbacktexture)
            return t;
    }
    return fallbacktexture;
}

// The part of the format's default file "tris.<ending>" in the model's
// directory, else in its parent's; false when neither can be read.
static bool adddefaultpart(animatedmodel *m, const char *ending)
{
    fixedtext dir, path;
    formattext(dir, "packages/models/%s", m->name());
    formattext(path, "%s/tris.%s", dir, ending);
    meshgroup *g = m->loadmeshgroup(path, 2);
    if(!g)
    {
        char *slash = strrchr(dir, '/');
        if(slash && slash > dir + 15)
        {
            *slash = '\0';
            formattext(path, "%s/tris.%s", dir, ending);
            g = m->loadmeshgroup(path, 2);
            formattext(dir, "packages/models/%s", m->name());
        }
    }
    if(!g)
        return false;
    modelpart *p = m->addpart();
    p->meshes = g;
    textureentry *skin = modelimage(dir, "skin");
    if(skin == fallbacktexture)
        consoleprinttype(CON_ERROR, "could not load model skin for %s", path);
    initskins(p, skin, modelimage(dir, "masks"), 0);
    return true;
}

bool md3::loaddefaultparts()
{
    return loadvertexdefaultpart(this, "md3", 2);
}

bool obj::loaddefaultparts()
{
    // no smoothing: per-vertex sums of the faces' normals
    return loadvertexdefaultpart(this, "obj", 2);
}

bool md5::loaddefaultparts()
{
    return adddefaultpart(this, "md5mesh");
}

bool smd::loaddefaultparts()
{
    return adddefaultpart(this, "smd");
}

bool iqm::loaddefaultparts()
{
    return adddefaultpart(this, "iqm");
}

// ---- loads ---------------------------------------------------------------------------------------

meshgroup *md2::loadmeshgroup(const char *filename, float)
{
    return loadmd2meshgroup(filename);
}

meshgroup *md3::loadmeshgroup(const char *filename, float)
{
    return loadmd3meshgroup(filename);
}

meshgroup *obj::loadmeshgroup(const char *filename, float limit)
{
    return loadobjmeshgroup(filename, limit);
}

bool md3::load()
{
    return loadscriptedmodel(this, formatdir, formatloading, "md3", true);
}

bool obj::load()
{
    return loadscriptedmodel(this, formatdir, formatloading, "obj", true);
}

bool md5::load()
{
    return loadscriptedmodel(this, formatdir, formatloading, "md5", false);
}

bool smd::load()
{
    return loadscriptedmodel(this, formatdir, formatloading, "smd", false);
}

bool iqm::load()
{
    return loadscriptedmodel(this, formatdir, formatloading, "iqm", false);
}
