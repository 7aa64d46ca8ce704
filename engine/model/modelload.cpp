// Model loading shared by the formats: the mesh group cache, default skins and parts, md2's load and the md3 and obj load commands.
#include "engine/model/modelload.h"

#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/model/formatcommands.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/vertmodel.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"

// Finds or reads the mesh files of a model and gives its parts their first skins. The load paths
// build a file name, normalise it and ask sharemeshgroup, which reads a file only when the cache
// has no group of that name. The md2 load and loadvertexdefaultpart try the model's own directory
// and then its parent's, while vertexload adds a part to whichever model its format is loading at
// that moment. A skin that is not found becomes the fallback texture and does not fail the load.
chainedtable<keyedentry<meshgroup *>> meshgroupcache;

// ---- the cache -----------------------------------------------------------------------------------

meshgroup *sharemeshgroup(animatedmodel *m, const char *filename, float limit)
{
    if(!meshgroupcache.buckets)
        chainedtableinit(meshgroupcache, 1024);
    if(!chainedtablefind(meshgroupcache, filename))
    {
        // A failed read is not remembered, so the next request for the file tries again. The limit
        // counts only at this first read: a cached group is returned whatever limit the caller
        // passes.
        meshgroup *g = m->loadmeshgroup(filename, limit);
        if(!g)
            return nullptr;
        keyedentry<meshgroup *> e;
        // The key is the group's own string, because filename is often a caller's local buffer
        // that is gone after the call. The lookup below goes by filename, so loadmeshgroup must
        // give the group that same name.
        e.key = g->name;
        e.value = g;
        chainedtableaccess(meshgroupcache, static_cast<const char *>(g->name), e);
    }
    keyedentry<meshgroup *> *e = chainedtablefind(meshgroupcache, filename);
    return e ? e->value : nullptr;
}

// ---- skins and default parts ---------------------------------------------------------------------

void modelparentname(const char *name, char *parent)
{
    // "a/b/c" gives "a/b", and "a" gives the empty text that callers take as having no parent.
    copytext(parent, name);
    char *slash = strrchr(parent, '/');
    if(slash)
        *slash = '\0';
    else
        parent[0] = '\0';
}

// The first of the two image files found in the model directory, else the fallback.
static textureentry *findskinimage(const char *dir, const char *stem, bool stub)
{
    // The order decides which file wins when a directory holds both.
    static const char *const endings[] = {"jpg", "png"};
    for(const char *ending : endings)
    {
        fixedtext path;
        formattext(path, "%spackages/models/%s/%s.%s", stub ? "<stub>" : "", dir, stem, ending);
        textureentry *t = findtexture(path, 0, true, false);
        if(t != fallbacktexture)
            return t;
    }
    return fallbacktexture;
}

void loadmodelskin(const char *name, const char *parent, textureentry *&tex, textureentry *&masks)
{
    const char *dirs[2] = {name, parent};
    tex = masks = fallbacktexture;
    // The test on tex keeps the parent from replacing a skin already found in the model's own
    // directory.
    for(const char *dir : dirs)
        if(dir && dir[0] && tex == fallbacktexture)
            tex = findskinimage(dir, "skin", false);
    if(tex == fallbacktexture)
        return;
    // The masks are searched from the start again, so a model's own skin can be paired with its
    // parent's masks.
    for(const char *dir : dirs)
        if(dir && dir[0] && masks == fallbacktexture)
            masks = findskinimage(dir, "masks", true);
}

// The group of "packages/models/<dir>/tris.<ending>", normalised.
static meshgroup *sharedefaultgroup(animatedmodel *m, const char *dir, const char *ending, float limit, char *path)
{
    formattext(path, "packages/models/%s/tris.%s", dir, ending);
    normalisepath(path);
    return sharemeshgroup(m, path, limit);
}

// The group of the model's default file, else of its parent's; first holds
// the first path tried.
static meshgroup *findefaultgroup(animatedmodel *m, const char *parent, const char *ending, float limit, char *first)
{
    // The path stays that of the model's own file even when the parent's is used, so the message
    // in setdefaultskins names the model asked for.
    meshgroup *g = sharedefaultgroup(m, m->name(), ending, limit, first);
    if(!g && parent[0])
    {
        fixedtext path;
        g = sharedefaultgroup(m, parent, ending, limit, path);
    }
    return g;
}

// Skins found by loadmodelskin for every mesh of the part.
static void setdefaultskins(modelpart *p, const char *name, const char *parent, const char *firstpath)
{
    textureentry *tex = fallbacktexture, *masks = fallbacktexture;
    loadmodelskin(name, parent, tex, masks);
    if(tex == fallbacktexture)
        consoleprint("could not load model skin for %s", firstpath);
    initskins(p, tex, masks, 0);
}

bool loadvertexdefaultpart(animatedmodel *m, const char *ending, float limit)
{
    fixedtext parent, first;
    modelparentname(m->name(), parent);
    // The group is fetched before addpart, so a model without the file is not left with an empty
    // part.
    meshgroup *g = findefaultgroup(m, parent, ending, limit, first);
    if(!g)
        return false;
    modelpart *p = m->addpart();
    p->meshes = g;
    setdefaultskins(p, m->name(), parent, first);
    return true;
}

// ---- md2 ---------------------------------------------------------------------------------------------

bool md2::load()
{
    if(loaded)
        return true;
    modelpart *p = new md2part(this);
    dynarrayadd(parts, p);
    p->index = 0;
    fixedtext parent, first;
    modelparentname(name(), parent);
    p->meshes = findefaultgroup(this, parent, "md2", 2, first);
    if(!p->meshes)
        return false;
    setdefaultskins(p, name(), parent, first);

    // aliases the model's script makes are not the user's to save
    identflagword &= ~IDF_PERSIST;
    formatloading = this;
    fixedtext script;
    formattext(script, "packages/models/%s/md2.cfg", name());
    if(!runcfgfile(script, false) && parent[0])
    {
        formattext(script, "packages/models/%s/md2.cfg", static_cast<const char *>(parent));
        runcfgfile(script, false);
    }
    formatloading = nullptr;
    identflagword |= IDF_PERSIST;

    // These steps follow the script so that they act on the values it leaves: a scale of 1 becomes
    // 0.25 and a y offset of 8 becomes -8. The loaded test at the top keeps a second call from
    // applying them again.
    scale /= 4;
    translate[1] = -translate[1];
    memcpy(parts[0]->translate, translate, sizeof(translate));
    for(modelpart *q : parts)
        if(q->meshes)
            q->meshes->shared++;
    loaded = true;
    return true;
}

// ---- the md3 and obj load commands ---------------------------------------------------------------

void vertexload(int format, const char *file, float angle)
{
    const formatcommandset &f = formatcommandsets[format];
    animatedmodel *m = f.loading;
    if(!m)
    {
        consoleprint("not loading an %s", f.prefix);
        return;
    }
    fixedtext path;
    formattext(path, "%s/%s", static_cast<const char *>(f.dir), file);
    normalisepath(path);
    modelpart *p = m->addpart();
    p->index = m->parts.count - 1;
    // only the first part answers to the body's pitch
    if(p->index)
        p->pitchscale = p->pitchoffset = p->pitchmin = p->pitchmax = 0;
    // The limit is a cosine: 60 degrees gives 0.5, and 180 or more gives -1. An angle of 0 or less
    // gives 2, which no cosine reaches.
    float limit = angle <= 0 ? 2 : cosf(fminf(angle, 180.0f) * 0.017453292f);
    p->meshes = sharemeshgroup(m, path, limit);
    // On failure the part stays in the model without meshes; renderpart skips the mesh draw of
    // such a part.
    if(!p->meshes)
    {
        consoleprint("could not load %s", static_cast<const char *>(path));
        return;
    }
    initskins(p, fallbacktexture, fallbacktexture, 0);
}
