// The model base, the model registry and its loading, map-model slots, the preload queue and the animation-name table.
#include "engine/model/model.h"

#include <cstring>

#include "base/memory.h"
#include "engine/core/loading.h"
#include "engine/core/startup.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/animmodel.h"
#include "engine/model/modelregistry.h"
#include "engine/model/ragdoll.h"
#include "engine/physics/bih.h"
#include "engine/physics/collide.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/texture.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"

static void mmodel(const char *name);
static void mapmodel(int32_t *, int32_t *, int32_t *, const char *name, const char *);
static void mapmodelreset(int32_t *n);
static void mapmodelname(int32_t *n);
static void nummapmodels();
static void clearmodel(const char *name);
static void findanims(const char *pattern);
static void reclaimmodelshaders();

INTVARP(matskel, 0, 1, 1);
// Lit models; the texture-unit count turns it off on a fixed-function path
// with a single unit.
INTVARFP(lightmodels, 0, 1, 1, reclaimmodelshaders);
INTVARFP(envmapmodels, 0, 1, 1, reclaimmodelshaders);
INTVARFP(glowmodels, 0, 1, 1, reclaimmodelshaders);
INTVARFP(bumpmodels, 0, 1, 1, reclaimmodelshaders);
SCRIPTCOMMAND(mmodel, "s");
SCRIPTCOMMAND(mapmodel, "iiiss");
SCRIPTCOMMAND(mapmodelreset, "i");
SCRIPTCOMMAND(mapmodelname, "i");
SCRIPTCOMMAND(nummapmodels, "");
SCRIPTCOMMAND(clearmodel, "s");
SCRIPTCOMMAND(findanims, "s");

// ---- for the program: the registry, the slots and the queue ------------------------------------

modelfactory modelfactories[NUMMODELFACTORIES] = {
    {0, newmd2model}, {1, newmd3model}, {2, newmd5model}, {3, newobjmodel}, {4, newsmdmodel}, {5, newiqmmodel},
};
chainedtable<keyedentry<model *>> modelregistry;
model *loadingmodel = nullptr;
float loadprogress = 0;
dynarray<mapmodelslot> mapmodelslots;
static dynarray<char *> preloadqueue;

const char *const animnames[numanims] = {
    "dead",     "dying",    "idle",     "forward",  "backward", "left",      "right",     "hold 1",    "hold 2",    "hold 3",
    "hold 4",   "hold 5",   "hold 6",   "hold 7",   "attack 1", "attack 2",  "attack 3",  "attack 4",  "attack 5",  "attack 6",
    "attack 7", "pain",     "jump",     "sink",     "swim",     "edit",      "lag",       "taunt",     "win",       "lose",
    "gun idle", "gun shoot", "vwep idle", "vwep shoot", "shield", "powerup", "mapmodel", "trigger",
};

// ---- the model base --------------------------------------------------------------------------

model::~model()
{
    freebihtree(bih);
}

bihtree *model::keepbih(const bihtrilists &lists)
{
    if(bih || bihrefused)
        return bih;
    bih = newbihtree(lists, name());
    bihrefused = !bih;
    return bih;
}

void model::preloadbih()
{
    if(!bih)
        setbih();
}

void model::boundbox(int frame, float *centre, float *radius)
{
    if(frame)
        calcbb(frame, centre, radius);
    else
    {
        if(bbradius[0] == 0 && bbradius[1] == 0 && bbradius[2] == 0)
            calcbb(0, bbcenter, bbradius);
        for(int k = 0; k < 3; k++)
        {
            centre[k] = bbcenter[k];
            radius[k] = bbradius[k];
        }
    }
    for(int k = 0; k < 3; k++)
        radius[k] += bbextend[k];
}

void model::collisionbox(int frame, float *centre, float *radius)
{
    boundbox(frame, centre, radius);
    if(collidexyradius != 0)
    {
        centre[0] = centre[1] = 0;
        radius[0] = radius[1] = collidexyradius;
    }
    if(collideheight != 0)
        centre[2] = radius[2] = collideheight / 2;
}

// ---- finding and loading ----------------------------------------------------------------------

static model *findregistered(const char *name)
{
    keyedentry<model *> *e = chainedtablefind(modelregistry, name);
    return e ? e->value : nullptr;
}

bool addmodeltoregistry(model *m)
{
    if(!modelregistry.buckets)
        chainedtableinit(modelregistry, 1024);
    if(findregistered(m->name()))
        return false;
    keyedentry<model *> e;
    e.key = m->name();
    e.value = m;
    chainedtableaccess(modelregistry, e.key, e);
    return true;
}

// Tries every format in order; the first whose load succeeds is registered.
static model *loadnewmodel(const char *name)
{
    for(const modelfactory &f : modelfactories)
    {
        model *m = f.make ? f.make(name) : nullptr;
        if(!m)
            continue;
        loadingmodel = m;
        bool ok = m->load();
        loadingmodel = nullptr;
        if(!ok)
        {
            delete m;
            continue;
        }
        // a model whose name differs from what was asked for, or is taken
        // already, would leave a key that no lookup finds again
        if(strcmp(m->name(), name) || !addmodeltoregistry(m))
        {
            delete m;
            return nullptr;
        }
        m->preloadshaders();
        return m;
    }
    return nullptr;
}

model *loadmodelorslot(const char *name, int slot, bool showprogress)
{
    if(!name)
    {
        mapmodelslot *s = mapmodelentry(slot);
        if(!s)
            return nullptr;
        if(s->m)
            return s->m;
        name = s->name;
    }
    model *m = findregistered(name);
    if(!m)
    {
        // the lightmap workers look models up while they run: nothing loads then
        if(!name[0] || loadingmodel || activelightworkers > 1)
            return nullptr;
        // a model's script may add or cut map-model slots, moving the list
        // that the name may come from: the load reads a copy, and the slot
        // is found again afterwards
        char *loadname = dupstring(name);
        if(showprogress)
        {
            fixedtext caption;
            formattext(caption, "packages/models/%s", loadname);
            drawprogress(loadprogress, caption, 0, true);
        }
        m = loadnewmodel(loadname);
        memfree(loadname);
        if(!m)
            return nullptr;
    }
    // the cache is written on the main thread only, as loads are
    mapmodelslot *s = mapmodelentry(slot);
    if(s && !s->m && activelightworkers <= 1)
        s->m = m;
    return m;
}

bool mapchangerefused()
{
    if(!loadingmodel)
        return false;
    consoleprinttype(CON_ERROR, "cannot change the map while a model loads");
    return true;
}

model *loadmodelbyname(const char *name, bool showprogress)
{
    return name ? loadmodelorslot(name, -1, showprogress) : nullptr;
}

mapmodelslot *mapmodelentry(int slot)
{
    return slot >= 0 && slot < mapmodelslots.count ? &mapmodelslots[slot] : nullptr;
}

mapmodelslot *mapmodelslotname(int slot)
{
    return mapmodelentry(slot);
}

// ---- preloading --------------------------------------------------------------------------------

void queuemodelpreload(const char *name)
{
    if(!name || !name[0] || findregistered(name))
        return;
    dynarrayadd(preloadqueue, dupstring(name));
}

void loadqueuedmodels(bool messages)
{
    const int n = preloadqueue.count;
    for(int i = 0; i < n; i++)
    {
        const char *name = preloadqueue[i];
        loadprogress = float(i + 1) / float(n);
        model *m = loadmodelbyname(name, messages);
        if(m)
            m->preloadmeshes();
        else if(messages)
            consoleprinttype(CON_WARN, "could not load model: %s", name);
    }
    while(preloadqueue.count)
        memfree(dynarraypop(preloadqueue));
    dynarrayfree(preloadqueue);
    loadprogress = 0;
}

void loadmapmodels(bool messages, bool collide)
{
    // each slot number once, in the order of first use
    dynarray<int32_t> used;
    for(liveentity *e : gameentities())
        if(e && e->type == ENT_MAPMODEL && e->attr2 >= 0 && dynarrayfind(used, int32_t(e->attr2)) < 0)
            dynarrayadd(used, int32_t(e->attr2));
    for(int k = 0; k < used.count; k++)
    {
        loadprogress = float(k + 1) / float(used.count);
        mapmodelslot *s = mapmodelentry(used[k]);
        if(!s)
        {
            if(messages)
                consoleprinttype(CON_WARN, "could not find map model: %d", used[k]);
            continue;
        }
        if(!s->name[0])
            continue;
        fixedtext name;
        copytext(name, s->name);
        if(!loadmodelorslot(nullptr, used[k], messages))
        {
            if(messages)
                consoleprinttype(CON_WARN, "could not load model: %s", name);
            continue;
        }
        // the load may have moved or cut the slot list
        s = mapmodelentry(used[k]);
        if(!s || !s->m)
            continue;
        if(collide)
            s->m->preloadbih();
        s->m->preloadmeshes();
    }
    loadprogress = 0;
    dynarrayfree(used);
}

// ---- whole registry ----------------------------------------------------------------------------

void deleteallmodels()
{
    chainedtableeach(modelregistry, [](keyedentry<model *> &e) {
        freemodelragdolls(e.value);
        delete e.value;
        e.value = nullptr;
    });
}

void cleanupallmodels()
{
    chainedtableeach(modelregistry, [](keyedentry<model *> &e) {
        if(e.value)
            e.value->cleanup();
    });
}

void preloadallmodelshaders()
{
    chainedtableeach(modelregistry, [](keyedentry<model *> &e) {
        if(e.value)
            e.value->preloadshaders();
    });
}

// The four switches change which shaders skins pick: re-claim them now,
// but not during start-up, when no model is loaded yet.
static void reclaimmodelshaders()
{
    if(startupphase == 0)
        preloadallmodelshaders();
}

// ---- map-model slot commands -------------------------------------------------------------------

static void mmodel(const char *name)
{
    mapmodelslot s;
    copytext(s.name, name);
    s.m = nullptr;
    dynarrayadd(mapmodelslots, s);
}

static void mapmodel(int32_t *, int32_t *, int32_t *, const char *name, const char *)
{
    mmodel(name);
}

static void mapmodelreset(int32_t *n)
{
    if(!(identflagword & IDF_OVERRIDDEN) && !editallowed())
        return;
    int keep = *n < 0 ? 0 : *n;
    if(keep < mapmodelslots.count)
        dynarrayshrink(mapmodelslots, keep);
}

static void mapmodelname(int32_t *n)
{
    mapmodelslot *s = mapmodelentry(*n);
    returntextcopy(s ? s->name : "");
}

static void nummapmodels()
{
    returnint(mapmodelslots.count);
}

static void clearmodel(const char *name)
{
    // a model's script runs inside a lookup whose caller may hold (or have
    // queued for drawing) the model named here
    if(loadingmodel)
    {
        consoleprinttype(CON_ERROR, "cannot clear a model while a model loads");
        return;
    }
    model *m = findregistered(name);
    if(!m)
    {
        consoleprinttype(CON_INFO, "model %s is not loaded", name);
        return;
    }
    for(mapmodelslot &s : mapmodelslots)
        if(s.m == m)
            s.m = nullptr;
    // ragdolls point into the model's skeletons
    freemodelragdolls(m);
    // the key is the model's own name: remove it before the model goes
    chainedtableremove(modelregistry, m->name());
    m->cleanup();
    delete m;
    consoleprinttype(CON_INFO, "cleared model %s", name);
}

// ---- animation names ---------------------------------------------------------------------------

static bool iswhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool matchanim(const char *name, const char *pattern)
{
    for(;; pattern++)
    {
        const char *s = name;
        char c = 0;
        for(;; pattern++)
        {
            c = *pattern;
            if(!c || c == '|')
                break;
            if(c == '*')
            {
                if(!*s || iswhite(*s))
                    break;
                while(*s && !iswhite(*s))
                    s++;
            }
            else if(c != *s)
                break;
            else
                s++;
        }
        if(!*s && (!c || c == '|'))
            return true;
        // skip what is left of the failed alternative
        while(*pattern && *pattern != '|')
            pattern++;
        if(!*pattern)
            return false;
    }
}

void matchanimnames(const char *pattern, dynarray<int32_t> &out)
{
    for(int i = 0; i < numanims; i++)
        if(matchanim(animnames[i], pattern))
            dynarrayadd(out, int32_t(i));
}

static void findanims(const char *pattern)
{
    dynarray<int32_t> anims;
    matchanimnames(pattern, anims);
    dynarray<char> text;
    for(int i = 0; i < anims.count; i++)
    {
        fixedtext number;
        formattext(number, i ? " %d" : "%d", anims[i]);
        dynarrayput(text, (const char *)number, int(strlen(number)));
    }
    dynarrayadd(text, '\0');
    returntextcopy(text.buf);
    dynarrayfree(text);
    dynarrayfree(anims);
}

bool animrangevalid(meshgroup *group, int first, int count)
{
    // in 64 bits: slot commands may give ranges near the int limits
    return int64_t(first) + int64_t(count) <= int64_t(group->totalframes());
}

// ---- what the physics and the world ask of models ---------------------------------------------

static const bihtree *raytreeofmapmodel(const liveentity *e, int mode)
{
    int slot = e->attr2;
    if(slot < 0 || slot >= mapmodelslots.count)
        return nullptr;
    model *m = mapmodelslots[slot].m;
    if(!m)
        m = loadmodelorslot(nullptr, slot, 0);
    if(!m)
        return nullptr;
    if(mode & rayshadow)
    {
        if(!m->shadow || (e->entflags & ENTF_NOSHADOW))
            return nullptr;
    }
    else if((mode & (rayentities | rayentityboxes)) != (rayentities | rayentityboxes))
    {
        if(!m->collide || (e->entflags & ENTF_NOCOLLIDE))
            return nullptr;
    }
    const bihtree *tree = m->bih;
    if(!tree)
    {
        // trees are built on the main thread only
        if(activelightworkers > 1)
            return nullptr;
        tree = m->setbih();
    }
    return tree;
}

static bool collisionvolumeofmapmodel(int slot, vec3 &centre, vec3 &half, bool &ellipse)
{
    model *m = loadmodelorslot(nullptr, slot, 0);
    if(!m || !m->collide)
        return false;
    float c[3], r[3];
    m->collisionbox(0, c, r);
    centre = makevec3(c[0], c[1], c[2]);
    half = makevec3(r[0], r[1], r[2]);
    ellipse = m->ellipsecollide;
    return true;
}

static bool boxofmodel(const char *name, int slot, bool collision, float *centre, float *radius)
{
    model *m = loadmodelorslot(name, slot, 0);
    if(!m)
        return false;
    if(centre)
    {
        if(collision)
            m->collisionbox(0, centre, radius);
        else
            m->boundbox(0, centre, radius);
    }
    return true;
}

// the fixed path cannot light models with a single texture unit
static void texunitscounted()
{
    if(!renderpath && maxtmus <= 1)
        lightmodels = 0;
}
static const bool texunitshooked = (texunitscountedhook = texunitscounted, true);

// the threads' rays may load nothing: every mapmodel and its tree comes first
static void loadmapmodeltrees()
{
    loadmapmodels(false, true);
}

static const bool mapmodelqueryhooked = (mapmodelraytree = raytreeofmapmodel, mapmodelcollisionvolume = collisionvolumeofmapmodel, modelboxquery = boxofmodel,
                                         threadedraysstarting = loadmapmodeltrees, true);

// a loaded map's models; the game names its own between the two
static void loadmapsmodels()
{
    loadmapmodels(true, false);
    preloadgame();
    loadqueuedmodels(true);
}

static const bool mapmodelshooked = (mapmodelsneeded = loadmapsmodels, true);
