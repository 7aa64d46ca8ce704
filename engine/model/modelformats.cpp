// The six model formats: their loads through their scripts, default parts from the default files, and how models attach to them.
#include "engine/model/modelformats.h"

#include <cstring>

#include "base/memory.h"
#include "engine/physics/physics.h"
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

dynarray<boneadjustment> md5::adjustments;
dynarray<boneadjustment> smd::adjustments;
dynarray<boneadjustment> iqm::adjustments;

skeletalpart::~skeletalpart()
{
    memfree(buildingmask);
}

void skeletalpart::initanimparts()
{
    memfree(buildingmask);
    buildingmask = nullptr;
    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(meshes);
    if(g && g->skel)
        buildingmask = newanimpartmask(g->skel->numbones);
}

modelpart *skeletalmodel::addpart()
{
    modelpart *p = new skeletalpart(this);
    dynarrayadd(parts, p);
    return p;
}

void md2part::getdefaultanim(animstate &info, int anim, uint32_t varseed, dynent *d)
{
    // first frame and frame count of the ranges the animation numbers use
    static const int32_t ranges[18][2] = {{0, 40},  {40, 6},   {46, 8},  {54, 4},   {58, 4},  {62, 4},
                                          {66, 1},  {67, 1},   {72, 12}, {84, 11},  {95, 17}, {112, 11},
                                          {178, 6}, {184, 6},  {190, 8}, {183, 1},  {189, 1}, {197, 1}};
    // animation number -> range: "dead" and "dying" step back by the seed
    static const int8_t table[32] = {-17, -14, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 2,
                                     2, 2, 2, 2, 2, 3, 7, 0, 1, -1, 8, 10, 11, 9, -2, -3};
    int n = anim & 0x7F;
    info.frame = 0;
    info.range = 1;
    if(n >= 32)
        return;
    int entry = table[n];
    if(n == 0 || n == 1)
        entry = -table[n] - int(varseed % 3);
    switch(entry)
    {
    case -1: // "edit"
        info.frame = 162;
        return;
    case -2: // "gun idle"
        info.frame = 6;
        return;
    case -3: // "gun shoot"
        info.frame = 7;
        info.range = 18;
        return;
    default:
        break;
    }
    info.frame = ranges[entry][0];
    info.range = ranges[entry][1];
    if(entry == 1 && d && d->topspeed > 0)
        info.speed = 5500.0f / d->topspeed;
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

// The part of a bone format's default file "<base>.<ending>" in the model's
// directory (base: the model name after its last slash), shared through the
// meshgroup cache, with the directory's skins; false when it cannot be read.
static skeletalpart *adddefaultpart(animatedmodel *m, const char *ending)
{
    fixedtext dir, path;
    formattext(dir, "packages/models/%s", m->name());
    const char *base = strrchr(m->name(), '/');
    base = base ? base + 1 : m->name();
    formattext(path, "%s/%s.%s", static_cast<const char *>(dir), base, ending);
    meshgroup *g = sharemeshgroup(m, path, 2);
    if(!g)
        return nullptr;
    skeletalpart *p = static_cast<skeletalpart *>(m->addpart());
    p->meshes = g;
    p->pitchscale = p->pitchoffset = p->pitchmin = p->pitchmax = 0;
    p->initanimparts();
    textureentry *skin = modelimage(dir, "skin");
    if(skin == fallbacktexture)
        consoleprinttype(CON_ERROR, "could not load model skin for %s", static_cast<const char *>(path));
    initskins(p, skin, modelimage(dir, "masks"), 0);
    return p;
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
    dynarrayshrink(adjustments, 0);
    skeletalpart *p = adddefaultpart(this, "md5mesh");
    if(!p)
        return false;
    // the mesh's animation of the same name, when there is one
    fixedtext anim;
    copytext(anim, p->meshes->name);
    size_t len = strlen(anim);
    copytext(anim + len - 4, "anim");
    readmd5anim(static_cast<skeletalmeshgroup *>(p->meshes), anim);
    return true;
}

bool smd::loaddefaultparts()
{
    dynarrayshrink(adjustments, 0);
    return adddefaultpart(this, "smd") != nullptr;
}

bool iqm::loaddefaultparts()
{
    dynarrayshrink(adjustments, 0);
    return adddefaultpart(this, "iqm") != nullptr;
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

meshgroup *smd::loadmeshgroup(const char *filename, float)
{
    return loadsmdmeshgroup(filename, nullptr);
}

meshgroup *iqm::loadmeshgroup(const char *filename, float)
{
    return loadiqmmeshgroup(filename, nullptr);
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
    if(loaded)
        return true;
    dynarrayshrink(adjustments, 0);
    if(!loadscriptedmodel(this, formatdir, formatloading, "md5", false))
        return false;
    prepareskeletalparts(this);
    return true;
}

bool smd::load()
{
    if(loaded)
        return true;
    dynarrayshrink(adjustments, 0);
    if(!loadscriptedmodel(this, formatdir, formatloading, "smd", false))
        return false;
    prepareskeletalparts(this);
    return true;
}

bool iqm::load()
{
    if(loaded)
        return true;
    dynarrayshrink(adjustments, 0);
    if(!loadscriptedmodel(this, formatdir, formatloading, "iqm", false))
        return false;
    prepareskeletalparts(this);
    return true;
}
