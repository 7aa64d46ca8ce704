// The animated-model base: parts and their destruction, skin setters, boxes and ray trees over the part tree, links at tags, and scripted loads.
#include "engine/model/animmodel.h"

#include <cstring>

#include "base/memory.h"
#include "engine/model/modelskin.h"
#include "engine/physics/alphamask.h"
#include "engine/physics/bih.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"

// Walks below a part stop at this depth, the matrix stack's size: deeper
// trees are not drawn either.
static const int MAXPARTDEPTH = 64;

// ---- meshes and meshgroups ---------------------------------------------------------------

mesh::~mesh()
{
    memfree(name);
}

void mesh::setshader(shaderrecord *s)
{
    meshsetshader(s);
}

meshgroup::~meshgroup()
{
    memfree(name);
    // The meshes are deleted while the array still holds their pointers; dynarrayfree then
    // releases the array itself.
    dynarraydeletecontents(meshes);
    dynarrayfree(meshes);
    // Each group deletes its successor, so deleting the head of a chain deletes the whole chain. A
    // group to be deleted alone must have next set to null first.
    delete next;
}

// ---- parts -------------------------------------------------------------------------------------

modelpart::modelpart(animatedmodel *owner) : model(owner) {}

// Neither meshes nor the parts named by the links are deleted here, because this part owns
// neither.
modelpart::~modelpart()
{
    // The loop variable is a reference to the pointer, so the reset to null below reaches the
    // member and not a copy.
    for(dynarray<animspec> *&list : anims)
    {
        if(!list)
            continue;
        // numanims is also the length addanim allocates, so the two must stay equal. The storage
        // of each list is released before the array that holds the lists.
        for(int i = 0; i < numanims; i++)
            dynarrayfree(list[i]);
        delete[] list;
        list = nullptr;
    }
    dynarrayfree(skins);
    dynarrayfree(links);
}

// Parts may share a meshgroup, so one sweep over a model's parts can call cleanup on the same
// group more than once.
void modelpart::cleanup()
{
    if(meshes)
        meshes->cleanup();
}

// Only frame and range are written; the other fields of info keep what the caller put there.
void modelpart::getdefaultanim(animstate &info, int, uint32_t, dynent *)
{
    info.frame = 0;
    info.range = 1;
}

void modelpart::addanim(int animpart, int num, int frame, int range, float speed, int priority)
{
    // Numbers out of range are dropped without a message. The limit of 3 is the size of anims, and
    // valid animation numbers run from 0 to numanims - 1.
    if(animpart < 0 || animpart >= 3 || num < 0 || num >= numanims)
        return;
    // The first variant of an animation part allocates lists for all numanims numbers at once.
    // Until then the pointer stays null, which readers of anims must allow for.
    if(!anims[animpart])
        anims[animpart] = new dynarray<animspec>[numanims];
    animspec entry = {frame, range, speed, priority};
    // Variants keep the order in which they were added, and nothing filters duplicates: the same
    // call made twice leaves two entries.
    dynarrayadd(anims[animpart][num], entry);
}

// ---- the animated base -------------------------------------------------------------------------

animatedmodel::animatedmodel(const char *name) : modelname(dupstring(name ? name : "")) {}

animatedmodel::~animatedmodel()
{
    memfree(modelname);
    // A modelpart's destructor follows no link, so a part can be deleted while another part of
    // this model still points to it.
    for(int i = parts.count - 1; i >= 0; i--)
        delete parts[i];
    dynarrayfree(parts);
}

// The new part only joins the list. The box and ray tree walks start at parts[0], so a later part
// counts there only once it is linked into that tree.
modelpart *animatedmodel::addpart()
{
    modelpart *p = new modelpart(this);
    dynarrayadd(parts, p);
    return p;
}

affinematrix animatedmodel::orientation() const
{
    affinematrix m = affineidentity();
    // The factor turns degrees into radians: 90 becomes about 1.5708. A zero angle is skipped, so
    // a model without offsets keeps the exact identity.
    if(offsetyaw != 0)
        affinerotatez(m, offsetyaw * 0.017453292f);
    if(offsetpitch != 0)
        affinerotatey(m, -offsetpitch * 0.017453292f);
    return m;
}

// m with the part's translation added to its translation column, then
// every entry scaled by the model's scale.
static affinematrix partmatrix(const modelpart *p, const affinematrix &m)
{
    // The translation is added before the scaling and so is scaled too: with m's w at 0, a
    // translate of 4 and a scale of 0.25, the result is 1.
    affinematrix t = m;
    t.a.w += p->translate[0];
    t.b.w += p->translate[1];
    t.c.w += p->translate[2];
    float s = p->model->scale;
    affinerow *rows[3] = {&t.a, &t.b, &t.c};
    for(affinerow *r : rows)
    {
        r->x *= s;
        r->y *= s;
        r->z *= s;
        r->w *= s;
    }
    return t;
}

// The tag's transform after m, moved by the link's offset in the tag's frame.
static affinematrix linkmatrix(modelpart *p, int frame, const partlink &l, const affinematrix &m)
{
    // A meshgroup that does not override tagtransform writes nothing to n, so the link then starts
    // from the identity.
    affinematrix n = affineidentity();
    p->meshes->tagtransform(p, frame, l.tag, m, n);
    float s = p->model->scale;
    const float *t = l.translate;
    // Each row's dot product turns the offset into the tag's axes. With a scale of 0.25, a row of
    // (0, 1, 0) and an offset of (8, 4, 0), w grows by 0.25 * 4 = 1. Only w changes, so the three
    // lines do not depend on each other.
    n.a.w += s * (n.a.x * t[0] + n.a.y * t[1] + n.a.z * t[2]);
    n.b.w += s * (n.b.x * t[0] + n.b.y * t[1] + n.b.z * t[2]);
    n.c.w += s * (n.c.x * t[0] + n.c.y * t[1] + n.c.z * t[2]);
    return n;
}

static void partcalcbb(modelpart *p, int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m, int depth)
{
    if(depth >= MAXPARTDEPTH)
        return;
    // t serves this part's own meshes only; the links below start from m.
    affinematrix t = partmatrix(p, m);
    if(p->meshes)
        for(mesh *x : p->meshes->meshes)
            x->calcbb(frame, bbmin, bbmax, t);
    // Position-only links have a null part and add nothing to the box. Hung parts are measured at
    // the same frame number as their parent.
    for(const partlink &l : p->links)
        if(l.part && p->meshes)
            partcalcbb(l.part, frame, bbmin, bbmax, linkmatrix(p, frame, l, m), depth + 1);
}

void animatedmodel::calcbb(int frame, float *centre, float *radius)
{
    // Without parts, centre and radius are left unwritten, so the caller must not count on them
    // being set.
    if(parts.empty())
        return;
    // The box starts inside out, so that the first vertex sets both ends whatever its coordinates.
    vec3 bbmin = makevec3(1e16f, 1e16f, 1e16f), bbmax = makevec3(-1e16f, -1e16f, -1e16f);
    partcalcbb(parts[0], frame, bbmin, bbmax, orientation(), 0);
    // radius receives half extents per axis, not one length: a box from -2 to 6 gives a half of 4
    // and a centre of 2.
    vec3 half = vecscale(vecsub(bbmax, bbmin), 0.5f);
    vec3 c = vecadd(bbmin, half);
    centre[0] = c.x;
    centre[1] = c.y;
    centre[2] = c.z;
    radius[0] = half.x;
    radius[1] = half.y;
    radius[2] = half.z;
}

// The texture that masks a skin's triangles in the ray tree: its diffuse
// texture when that has alpha.
static textureentry *alphatextureof(modelpart *p, int i)
{
    // There may be fewer skins than meshes; a mesh without a skin gets null and is solid
    // everywhere.
    if(i >= p->skins.count)
        return nullptr;
    textureentry *t = p->skins[i].tex;
    return t && (t->type & TEX_ALPHA) ? t : nullptr;
}

static void partgentris(modelpart *p, int frame, bihtrilists &lists, const affinematrix &m, int depth)
{
    if(depth >= MAXPARTDEPTH)
        return;
    affinematrix t = partmatrix(p, m);
    // An index is used because mesh i takes its mask from skin i.
    if(p->meshes)
        for(int i = 0; i < p->meshes->meshes.count; i++)
            p->meshes->meshes[i]->gentris(frame, alphatextureof(p, i), lists, t);
    for(const partlink &l : p->links)
        if(l.part && p->meshes)
            partgentris(l.part, frame, lists, linkmatrix(p, frame, l, m), depth + 1);
}

bihtree *animatedmodel::setbih()
{
    // The tree is built once. After a refusal, later calls return here and do not gather the
    // triangles again.
    if(bih || bihrefused)
        return bih;
    bihtrilists lists = {};
    // The tree is built from frame 0 whatever animation is playing. A model without parts hands
    // keepbih empty lists.
    if(!parts.empty())
        partgentris(parts[0], 0, lists, orientation(), 0);
    bihtree *tree = keepbih(lists);
    freebihtrilists(lists);
    return tree;
}

void animatedmodel::preloadbih()
{
    // Masks are made only for a model that has a tree or can get one now.
    if(!bih && !setbih())
        return;
    // This covers the skins of all parts, including parts not linked below the first. A texture
    // that already has a mask is skipped.
    for(modelpart *p : parts)
        for(modelskin &s : p->skins)
            if(s.tex && (s.tex->type & TEX_ALPHA) && !s.tex->alphamask)
                texturealphamask(s.tex);
}

bool animatedmodel::envmapped()
{
    for(modelpart *p : parts)
        for(const modelskin &s : p->skins)
            if(skinenvmapped(s))
                return true;
    return false;
}

void animatedmodel::preloadshaders()
{
    for(modelpart *p : parts)
        for(modelskin &s : p->skins)
            preloadskinshader(s);
}

void animatedmodel::preloadmeshes()
{
    for(modelpart *p : parts)
        if(p->meshes)
            p->meshes->preload(p);
}

// Parts, skins and the loaded flag survive, so the model itself need not be loaded again.
void animatedmodel::cleanup()
{
    for(modelpart *p : parts)
        p->cleanup();
    modelgl.light0setup = false;
}

void animatedmodel::startrender()
{
    startmodelbatch();
}

void animatedmodel::endrender()
{
    endmodelbatch();
}

// ---- skin setters -----------------------------------------------------------------------------

void animatedmodel::makepartsforskins()
{
    // a model without parts gets them here; when that fails there are no
    // skins to write into, which is no error
    if(parts.empty())
        loaddefaultparts();
}

// The code argument sees the current skin as s. Braces do not shield commas from the preprocessor,
// so a block passed here must have no comma outside parentheses. Values reach only the skins that
// exist at the time of the call; skins added later do not get them.
#define FORALLSKINS(code)                                                                                                              \
    do                                                                                                                                 \
    {                                                                                                                                  \
        makepartsforskins();                                                                                                           \
        for(modelpart *p : parts)                                                                                                      \
            for(modelskin &s : p->skins)                                                                                               \
            {                                                                                                                          \
                code;                                                                                                                  \
            }                                                                                                                          \
    } while(0)

void animatedmodel::setshader(shaderrecord *shader)
{
    FORALLSKINS(s.shader = shader);
}

// Range and texture are set independently. An envmapmax of 0 keeps the stored range, envmapmin
// included, and a null envmap keeps the stored texture, so (0, 0, t) changes the texture alone.
void animatedmodel::setenvmap(float envmapmin, float envmapmax, textureentry *envmap)
{
    FORALLSKINS({
        if(envmapmax != 0)
        {
            s.envmapmin = envmapmin;
            s.envmapmax = envmapmax;
        }
        if(envmap)
            s.envmap = envmap;
    });
}

void animatedmodel::setspec(float amount)
{
    FORALLSKINS(s.specular = amount);
}

void animatedmodel::setambient(float ambient)
{
    FORALLSKINS(s.ambient = ambient);
}

// All three values are overwritten, zeros included, unlike in setenvmap.
void animatedmodel::setglow(float glow, float glowdelta, float glowpulse)
{
    FORALLSKINS({
        s.glow = glow;
        s.glowdelta = glowdelta;
        s.glowpulse = glowpulse;
    });
}

void animatedmodel::setglare(float specglare, float glowglare)
{
    FORALLSKINS({
        s.specglare = specglare;
        s.glowglare = glowglare;
    });
}

void animatedmodel::setalphatest(float alphatest)
{
    FORALLSKINS(s.alphatest = alphatest);
}

void animatedmodel::setalphablend(bool alphablend)
{
    FORALLSKINS(s.alphablend = alphablend);
}

void animatedmodel::setfullbright(float fullbright)
{
    FORALLSKINS(s.fullbright = fullbright);
}

void animatedmodel::setcullface(bool cullface)
{
    FORALLSKINS(s.cullface = cullface);
}

#undef FORALLSKINS

// ---- links ---------------------------------------------------------------------------------------

void storelink(partlink &l, const affinematrix &m, const modelpart *p)
{
    float s = p->model->scale;
    float *v = l.matrix.v;
    const affinerow *rows[3] = {&m.a, &m.b, &m.c};
    // Row r of m is spread over the columns: for r = 1, m.b.x goes to v[1], m.b.y to v[5] and
    // m.b.z to v[9]. The zeros land in v[3], v[7] and v[11], the bottom row.
    for(int r = 0; r < 3; r++)
    {
        v[r] = rows[r]->x;
        v[4 + r] = rows[r]->y;
        v[8 + r] = rows[r]->z;
        v[3 + 4 * r] = 0;
    }
    // Only the position is scaled, after the part's translation is added: (10 + 2) * 0.25 gives 3.
    // The axes above stay unscaled.
    v[12] = (m.a.w + p->translate[0]) * s;
    v[13] = (m.b.w + p->translate[1]) * s;
    v[14] = (m.c.w + p->translate[2]) * s;
    v[15] = 1;
}

// Whether target is root or lies in the tree below it.
static bool parttreeholds(const modelpart *root, const modelpart *target, int depth)
{
    if(root == target)
        return true;
    if(depth >= MAXPARTDEPTH)
        return true; // too deep to tell: treat as a cycle, so nothing links
    for(const partlink &l : root->links)
        if(l.part && parttreeholds(l.part, target, depth + 1))
            return true;
    return false;
}

static bool linkhere(modelpart *part, modelpart *hung, const char *tag, const vec3 &translate, int anim, int basetime, float *pos)
{
    if(!part->meshes)
        return false;
    int i = part->meshes->findtag(tag);
    if(i < 0)
        return false;
    // Nothing checks for an existing link, so hanging the same part twice makes two links, and
    // unlinkpart must be called once for each.
    partlink l;
    memset(&l, 0, sizeof(l));
    l.part = hung;
    l.tag = i;
    l.anim = anim;
    l.basetime = basetime;
    l.translate[0] = translate.x;
    l.translate[1] = translate.y;
    l.translate[2] = translate.z;
    l.pos = pos;
    // A placeholder until storelink writes the real transform.
    l.matrix = matrixidentity();
    dynarrayadd(part->links, l);
    return true;
}

static bool linkbelow(modelpart *part, modelpart *hung, const char *tag, const vec3 &translate, int anim, int basetime, float *pos,
                      int depth)
{
    if(depth >= MAXPARTDEPTH)
        return false;
    // A child's whole subtree is searched before its next sibling. If the tag exists both below
    // the first child and on the second, the one below the first wins.
    for(int i = 0; i < part->links.count; i++)
    {
        modelpart *p = part->links[i].part;
        if(!p)
            continue;
        if(linkhere(p, hung, tag, translate, anim, basetime, pos) || linkbelow(p, hung, tag, translate, anim, basetime, pos, depth + 1))
            return true;
    }
    return false;
}

bool linkpart(modelpart *part, modelpart *hung, const char *tag, const vec3 &translate, int anim, int basetime, float *pos)
{
    // The cycle test is repeated here because callers can reach this function without linkattag. A
    // null hung has no tree below it and needs no test.
    if(hung && parttreeholds(hung, part, 0))
        return false;
    return linkbelow(part, hung, tag, translate, anim, basetime, pos, 0);
}

bool linkattag(modelpart *part, modelpart *hung, const char *tag, const vec3 &translate, int anim, int basetime, float *pos)
{
    // a part hung below itself would make every walk over the tree endless
    if(hung && parttreeholds(hung, part, 0))
        return false;
    return linkhere(part, hung, tag, translate, anim, basetime, pos) || linkbelow(part, hung, tag, translate, anim, basetime, pos, 0);
}

static bool unlinkbelow(modelpart *part, modelpart *hung, int depth)
{
    // The newest link goes first: with links to A, B, A, index 2 is removed. The array is changed
    // only just before returning, so the loop never runs on over shifted entries. The hung part
    // itself is not deleted.
    for(int i = part->links.count - 1; i >= 0; i--)
        if(part->links[i].part == hung)
        {
            dynarrayremove(part->links, i);
            return true;
        }
    if(depth >= MAXPARTDEPTH)
        return false;
    for(int i = 0; i < part->links.count; i++)
        if(part->links[i].part && unlinkbelow(part->links[i].part, hung, depth + 1))
            return true;
    return false;
}

bool unlinkpart(modelpart *part, modelpart *hung)
{
    return unlinkbelow(part, hung, 0);
}

// ---- scripted loads ---------------------------------------------------------------------------

bool loadscriptedmodel(animatedmodel *m, char *formatdir, animatedmodel *&formatloading, const char *format, bool flipy)
{
    // This guard also keeps the scaling below from being applied twice: a scale of 1 becomes 0.25,
    // and a second pass would make it 0.0625.
    if(m->loaded)
        return true;
    formattext(formatdir, "packages/models/%s", m->name());
    fixedtext script;
    formattext(script, "packages/models/%s/%s.cfg", m->name(), format);
    // aliases the model's script makes are not the user's to save
    identflagword &= ~IDF_PERSIST;
    // Set only while the script runs, and cleared before any of the returns below, so no failure
    // leaves it pointing at this model.
    formatloading = m;
    bool ran = runcfgfile(script, false);
    identflagword |= IDF_PERSIST;
    formatloading = nullptr;
    // A script that ran but added no part is handled like one that failed: both fall back to the
    // default parts.
    if(ran && !m->parts.empty())
    {
        for(modelpart *p : m->parts)
            if(!p->meshes)
                return false;
    }
    else if(!m->loaddefaultparts())
        return false;
    // the scale and offset of a script are in the format's units
    m->scale *= 0.25f;
    if(flipy)
        m->translate[1] = -m->translate[1];
    // This must follow the scripted load and the flip, since it copies the final offset into the
    // root of the part tree. It replaces any translate the first part already had.
    if(!m->parts.empty())
        memcpy(m->parts[0]->translate, m->translate, sizeof(m->translate));
    // The count is per part, so a group used by two parts of this model gains 2. Failed loads
    // return earlier and leave the counts alone.
    for(modelpart *p : m->parts)
        if(p->meshes)
            p->meshes->shared++;
    // Set last, so a load that failed is attempted again on the next call.
    m->loaded = true;
    return true;
}
