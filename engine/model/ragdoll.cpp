// Ragdolls: the rd* definition commands, the definition check, and the simulation of vertex spheres under gravity, friction, constraints and world collisions.
#include "engine/model/ragdoll.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

// Sections: settings and commands; vector helpers; definition check; states;
// stepping; constraints; clearing models.

static void rdvert(float *x, float *y, float *z, float *radius);
static void rdeye(int32_t *v);
static void rdtri(int32_t *v1, int32_t *v2, int32_t *v3);
static void rdjoint(int32_t *bone, int32_t *tri, int32_t *v1, int32_t *v2, int32_t *v3);
static void rdlimitdist(int32_t *v1, int32_t *v2, float *mindist, float *maxdist);
static void rdlimitrot(int32_t *t1, int32_t *t2, float *maxangle, float *qx, float *qy, float *qz, float *qw);
static void rdanimjoints(int32_t *on);

// Both are in milliseconds. ragdolltimestepmin is also the unit of damping: the friction factors
// below are what a vertex keeps over that many milliseconds, so changing it alters how fast motion
// dies as well as how finely it is stepped.
INTVAR(ragdolltimestepmin, 1, 5, 50);
INTVAR(ragdolltimestepmax, 1, 10, 50);
FLOATVAR(ragdollrotfric, 0, 0.85f, 1);
// In turns per second: applyrotfriction multiplies it by 2 pi and the step, so 0.1 over 5 ms is
// about 0.003 radians. Slower turning than this is undone completely.
FLOATVAR(ragdollrotfricstop, 0, 0.1f, 1);
INTVAR(ragdollconstrain, 1, 5, 100);
FLOATVAR(ragdollbodyfric, 0, 0.95f, 1);
// With a scale of 2, collisions equal to half the vertex count already bring the full
// ragdollbodyfric.
FLOATVAR(ragdollbodyfricscale, 0, 2, 10);
FLOATVAR(ragdollwaterfric, 0, 0.85f, 1);
FLOATVAR(ragdollgroundfric, 0, 0.8f, 1);
FLOATVAR(ragdollairfric, 0, 0.996f, 1);
FLOATVAR(ragdollunstick, 0, 10, 1000);
// Milliseconds from the first contact until the simulation stops, on land and in liquid.
INTVAR(ragdollexpireoffset, 0, 1500, 30000);
INTVAR(ragdollwaterexpireoffset, 0, 3000, 30000);
// The share of the distance to the target that is left after ragdolleyesmoothmillis; 0.5 and 250
// halve the gap every quarter second.
FLOATVAR(ragdolleyesmooth, 0, 0.5f, 1);
INTVAR(ragdolleyesmoothmillis, 1, 250, 10000);

SCRIPTCOMMAND(rdvert, "ffff");
SCRIPTCOMMAND(rdeye, "i");
SCRIPTCOMMAND(rdtri, "iii");
SCRIPTCOMMAND(rdjoint, "iibbb");
SCRIPTCOMMAND(rdlimitdist, "iiff");
SCRIPTCOMMAND(rdlimitrot, "iifffff");
SCRIPTCOMMAND(rdanimjoints, "i");

// The pose cache asks a ragdoll how recent its pose is.
static int32_t statelastmove(const ragdollstate *r)
{
    return r->lastmove;
}
// The flag exists for its initialiser: the comma expression installs the hook during static
// initialisation and then yields true.
static const bool lastmovehooked = (ragdolllastmove = statelastmove, true);

// The skeletal drawing makes a body's ragdoll from its pose, finds it again
// and poses the bones from it through these hooks. The positions are copied
// out of the state's vertices for the view (main thread only).
static dynarray<vec3> viewpositions;

// The view borrows memory. Its positions point into viewpositions, which the next call refills,
// and the rest points at the state's own arrays, so a view must be used before another one is
// taken and before the state is freed.
static void stateview(const ragdollstate *r, ragdollposeview &view)
{
    dynarrayshrink(viewpositions, 0);
    for(int i = 0; i < r->numverts; i++)
        dynarrayadd(viewpositions, r->verts[i].pos);
    view.positions = viewpositions.buf;
    view.numverts = r->numverts;
    view.tris = r->tris;
    view.numtris = r->numtris;
    view.animjointmatrices = r->animjointmatrices;
    view.reljointmatrices = r->reljointmatrices;
}

// A state whose model was cleared has no definition, and drawing must not pose bones from it.
static bool stateposeview(const ragdollstate *r, ragdollposeview &view)
{
    if(!r->definition || r->numverts <= 0)
        return false;
    stateview(r, view);
    return true;
}

// Comparing definitions keeps a ragdoll made for one skeleton from posing another, for instance
// after the body changed its model.
static const ragdollstate *bodystate(dynent *d, const ragdollskeleton *def)
{
    return d->ragdoll && d->ragdoll->definition == def ? d->ragdoll : nullptr;
}

// The order matters: the old ragdoll goes first, the pose fills the view's positions, these are
// copied into the state, and then startragdoll derives old positions, frames and offset from them.
static void startbodystate(dynent *d, skeleton *s, const bonecacheentry &pose, modelpart *p)
{
    // Pairs and relative joints size the state's arrays, so an unprepared definition starts
    // nothing.
    if(!s->ragdoll || !s->ragdoll->loaded)
        return;
    freeragdoll(d);
    ragdollstate *r = new ragdollstate;
    initragdoll(r, s->ragdoll, p && p->model ? p->model->scale : 1);
    if(r->numverts <= 0)
    {
        cleanupragdoll(r);
        delete r;
        return;
    }
    ragdollposeview view;
    stateview(r, view);
    if(s->usematrixskin)
        initragdollmatrix(s, view, pose, p);
    else
        initragdolldualquat(s, view, pose, p);
    // The view held copies, so the posed positions have to be brought back into the vertices.
    for(int i = 0; i < r->numverts; i++)
        r->verts[i].pos = viewpositions[i];
    startragdoll(r, d);
    d->ragdoll = r;
}
static const bool drawhooked = (ragdollposeof = stateposeview, bodyragdoll = bodystate, startbodyragdoll = startbodystate, true);

// A definition list longer than this is refused when checked: real bodies use
// a few dozen entries, and the rotation pairs grow with the square of the
// triangles. The commands stop appending one past it, so a looping script
// cannot grow a list without bound.
static const int RAGDOLLMAXENTRIES = 256;
// Coordinates, radii and distances past this many model units are refused:
// squared, they would leave the float range.
static const float RAGDOLLMAXUNITS = 1e6f;

// Every state initragdoll made and cleanupragdoll has not freed.
static dynarray<ragdollstate *> livestates;

// Counts the world tests made by probefree; nothing here resets it.
uint64_t ragdollprobecount = 0;

// ---- commands ---------------------------------------------------------------------------------

// The definition the ragdoll commands add to: the last part's skeleton's,
// made on first use. Null, after "not loading a skeletal model" when no
// skeletal model loads; silently when there is no part or meshgroup yet or
// the definition is prepared already.
static ragdollskeleton *loadingragdoll()
{
    if(!loadingmodel || !loadingmodel->skeletal())
    {
        consoleprinttype(CON_ERROR, "not loading a skeletal model");
        return nullptr;
    }
    animatedmodel *m = static_cast<animatedmodel *>(loadingmodel);
    if(m->parts.empty())
        return nullptr;
    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(m->parts.last()->meshes);
    if(!g || !g->skel)
        return nullptr;
    // Even a command that sets a single field, such as rdeye, creates the definition.
    if(!g->skel->ragdoll)
        g->skel->ragdoll = new ragdollskeleton;
    ragdollskeleton *r = g->skel->ragdoll;
    return r->loaded ? nullptr : r;
}

// Follows the same path as loadingragdoll without its null checks, so call it after that has
// returned a definition.
static skeleton *loadingskeleton()
{
    animatedmodel *m = static_cast<animatedmodel *>(loadingmodel);
    return static_cast<skeletalmeshgroup *>(m->parts.last()->meshes)->skel;
}

// The comparison admits a 257th entry on purpose: the list then exceeds the limit and ragdollfault
// refuses the whole definition, where stopping at 256 would silently simulate a truncated one.
template<class T>
static bool roomfor(const dynarray<T> &list)
{
    return list.length() <= RAGDOLLMAXENTRIES;
}

// Vertices are numbered from 0 in the order of these commands, and the other commands refer to
// them by that number. A zero, negative or NaN radius becomes 1.
static void rdvert(float *x, float *y, float *z, float *radius)
{
    ragdollskeleton *r = loadingragdoll();
    if(!r || !roomfor(r->verts))
        return;
    ragdollvertex v;
    v.pos[0] = *x;
    v.pos[1] = *y;
    v.pos[2] = *z;
    v.radius = *radius > 0 ? *radius : 1;
    v.weight = 0;
    dynarrayadd(r->verts, v);
}

static void rdeye(int32_t *v)
{
    ragdollskeleton *r = loadingragdoll();
    if(r)
        r->eye = *v;
}

// Indices are stored unchecked, since the vertices they name may be defined later; ragdollfault
// tests them once the definition is complete.
static void rdtri(int32_t *v1, int32_t *v2, int32_t *v3)
{
    ragdollskeleton *r = loadingragdoll();
    if(!r || !roomfor(r->tris))
        return;
    ragdolltriangle t = {{*v1, *v2, *v3}};
    dynarrayadd(r->tris, t);
}

static void rdjoint(int32_t *bone, int32_t *tri, int32_t *v1, int32_t *v2, int32_t *v3)
{
    ragdollskeleton *r = loadingragdoll();
    if(!r || !roomfor(r->joints))
        return;
    const skeleton *s = loadingskeleton();
    // The bone count is known already, so a joint for a bone this skeleton lacks is skipped here
    // and does not cost the body its whole ragdoll.
    if(*bone < 0 || *bone >= s->numbones)
        return;
    ragdolljoint j;
    memset(&j, 0, sizeof(j));
    j.bone = *bone;
    j.tri = *tri;
    // A negative number stands for an unused corner and passes the check; only numbers past the
    // last vertex are refused.
    j.vert[0] = *v1;
    j.vert[1] = *v2;
    j.vert[2] = *v3;
    j.orient = affineidentity();
    dynarrayadd(r->joints, j);
}

static void rdlimitdist(int32_t *v1, int32_t *v2, float *mindist, float *maxdist)
{
    ragdollskeleton *r = loadingragdoll();
    if(!r || !roomfor(r->distlimits))
        return;
    ragdolldistlimit l;
    l.vert[0] = *v1;
    l.vert[1] = *v2;
    l.mindist = *mindist;
    // Keeps the range from being inverted: 5 and 3 become 5 to 5, a rigid rod.
    l.maxdist = *maxdist > *mindist ? *maxdist : *mindist;
    dynarrayadd(r->distlimits, l);
}

static void rdlimitrot(int32_t *t1, int32_t *t2, float *maxangle, float *qx, float *qy, float *qz, float *qw)
{
    ragdollskeleton *r = loadingragdoll();
    if(!r || !roomfor(r->rotlimits))
        return;
    ragdollrotlimit l;
    l.tri[0] = *t1;
    l.tri[1] = *t2;
    // Scripts give degrees and the solver works in radians: 90 becomes about 1.5708.
    l.maxangle = *maxangle * 0.017453292f;
    // The quaternion is the rest turn between the two triangles; maxangle is measured away from
    // it.
    rotationfromquat(l.middle, makequaternion(*qx, *qy, *qz, *qw));
    dynarrayadd(r->rotlimits, l);
}

static void rdanimjoints(int32_t *on)
{
    ragdollskeleton *r = loadingragdoll();
    if(r)
        r->animjoints = *on != 0;
}

// ---- vector helpers ---------------------------------------------------------------------------

static vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static float veclen(const vec3 &v)
{
    return sqrtf(vecdot(v, v));
}

static bool vecfinite(const vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

static vec3 vecfromfloats(const float *f)
{
    return makevec3(f[0], f[1], f[2]);
}

// n must have unit length. For v (1, 0, -2) and n (0, 0, 1) the dot product is -2, so the result
// is (1, 0, 2).
static vec3 reflectvec(const vec3 &v, const vec3 &n)
{
    return vecsub(v, vecscale(n, 2 * vecdot(v, n)));
}

// a, b and c are the rows of the matrix, so each result component is one row's dot product.
static vec3 rotatevec(const rotationmatrix &m, const vec3 &v)
{
    return makevec3(vecdot(m.a, v), vecdot(m.b, v), vecdot(m.c, v));
}

// For a pure rotation the transpose is also the inverse, which is how the constraint code uses it.
static rotationmatrix transposed(const rotationmatrix &m)
{
    rotationmatrix t;
    t.a = makevec3(m.a.x, m.b.x, m.c.x);
    t.b = makevec3(m.a.y, m.b.y, m.c.y);
    t.c = makevec3(m.a.z, m.b.z, m.c.z);
    return t;
}

// a b
static rotationmatrix multiplied(const rotationmatrix &a, const rotationmatrix &b)
{
    // The rows of the transpose are b's columns, which turns each entry of the product into a
    // plain dot product.
    const rotationmatrix bt = transposed(b);
    rotationmatrix m;
    m.a = rotatevec(bt, a.a);
    m.b = rotatevec(bt, a.b);
    m.c = rotatevec(bt, a.c);
    return m;
}

static rotationmatrix identityrotation()
{
    rotationmatrix m;
    m.a = makevec3(1, 0, 0);
    m.b = makevec3(0, 1, 0);
    m.c = makevec3(0, 0, 1);
    return m;
}

// ---- definition check -------------------------------------------------------------------------

static bool matrixisfinite(const rotationmatrix &m)
{
    return vecfinite(m.a) && vecfinite(m.b) && vecfinite(m.c);
}

// NaN fails both comparisons, so it is refused without a separate test.
static bool inbounds(float f)
{
    return f >= -RAGDOLLMAXUNITS && f <= RAGDOLLMAXUNITS;
}

static bool within(int32_t i, int n)
{
    return i >= 0 && i < n;
}

// The reason a definition cannot be simulated, or null.
static const char *ragdollfault(const ragdollskeleton &r, int numbones, int &at)
{
    // On a fault, at is left at the index of the offending entry for the error message, or at the
    // eye number itself for a bad eye. It stays 0 when a list is too long.
    const int nv = r.verts.length(), nt = r.tris.length();
    at = 0;
    if(nv > RAGDOLLMAXENTRIES || nt > RAGDOLLMAXENTRIES || r.joints.length() > RAGDOLLMAXENTRIES ||
       r.distlimits.length() > RAGDOLLMAXENTRIES || r.rotlimits.length() > RAGDOLLMAXENTRIES)
        return "too many entries";
    for(at = 0; at < nv; at++)
    {
        const float *p = r.verts[at].pos;
        if(!inbounds(p[0]) || !inbounds(p[1]) || !inbounds(p[2]) || !inbounds(r.verts[at].radius))
            return "vertex is out of bounds";
    }
    at = r.eye;
    // -1 means that no vertex is the eye, and ragdolleye then uses the centre.
    if(r.eye != -1 && !within(r.eye, nv))
        return "eye names no vertex";
    for(at = 0; at < nt; at++)
        for(int32_t v : r.tris[at].vert)
            if(!within(v, nv))
                return "triangle names no vertex";
    for(at = 0; at < r.joints.length(); at++)
    {
        const ragdolljoint &j = r.joints[at];
        if(!within(j.bone, numbones))
            return "joint names no bone";
        if(!within(j.tri, nt))
            return "joint names no triangle";
        // Only the upper end is tested, because negative numbers mark unused corners.
        for(int32_t v : j.vert)
            if(v >= nv)
                return "joint names no vertex";
    }
    for(at = 0; at < r.distlimits.length(); at++)
    {
        const ragdolldistlimit &l = r.distlimits[at];
        if(!within(l.vert[0], nv) || !within(l.vert[1], nv))
            return "distance limit names no vertex";
        if(!inbounds(l.mindist) || !inbounds(l.maxdist))
            return "distance limit is out of bounds";
    }
    for(at = 0; at < r.rotlimits.length(); at++)
    {
        const ragdollrotlimit &l = r.rotlimits[at];
        if(!within(l.tri[0], nt) || !within(l.tri[1], nt))
            return "rotation limit names no triangle";
        if(!inbounds(l.maxangle) || !matrixisfinite(l.middle))
            return "rotation limit is out of bounds";
    }
    return nullptr;
}

// Run this before the definition is simulated: the stepping code indexes vertices, triangles and
// pairs without checks of its own. A faulty definition is deleted and the skeleton carries on
// without a ragdoll.
bool checkragdollskeleton(skeleton *s)
{
    if(!s->ragdoll)
        return true;
    int at = 0;
    const char *fault = ragdollfault(*s->ragdoll, s->numbones, at);
    if(!fault)
        return true;
    consoleprinttype(CON_ERROR, "ragdoll of %s dropped: %s (%d)", s->name ? s->name : "a model", fault, at);
    delete s->ragdoll;
    s->ragdoll = nullptr;
    return false;
}

// Releases the lists and leaves the record itself to the caller.
void freeragdollskeleton(ragdollskeleton *r)
{
    dynarrayfree(r->verts);
    dynarrayfree(r->tris);
    dynarrayfree(r->joints);
    dynarrayfree(r->reljoints);
    dynarrayfree(r->pairs);
    dynarrayfree(r->distlimits);
    dynarrayfree(r->rotlimits);
}

// ---- states -----------------------------------------------------------------------------------

template<class T>
static T *allocarray(int n)
{
    // An empty list gets null and no allocation. The memory is zeroed and no constructor runs, so
    // T has to be plain data for which zero bytes are a valid start.
    if(n <= 0)
        return nullptr;
    T *a = static_cast<T *>(memalloc(sizeof(T) * size_t(n)));
    memset(static_cast<void *>(a), 0, sizeof(T) * size_t(n));
    return a;
}

void initragdoll(ragdollstate *r, const ragdollskeleton *definition, float scale)
{
    // The definition is borrowed, not copied, so it has to outlive the state or be detached from
    // it first, as freemodelragdolls does.
    r->definition = definition;
    r->timestep = 0;
    r->scale = scale;
    r->created = r->lastmove = gamemillis;
    r->expiry = 0;
    r->collisions = 0;
    r->floating = 0;
    // Any nonzero value makes moveragdoll call unstickragdoll; the first call replaces it with the
    // real count.
    r->unsticks = INT_MAX;
    r->offset = r->centre = makevec3(0, 0, 0);
    r->radius = 0;
    // The record's address serves as a seed, so that bodies floating side by side do not bob in
    // step.
    r->phaseid = uint32_t(reinterpret_cast<uintptr_t>(r));
    r->numverts = definition->verts.length();
    r->numtris = definition->tris.length();
    r->numrotfrictions = definition->pairs.length();
    r->verts = allocarray<ragdollvert>(r->numverts);
    // Each vertex counts as stuck until a probe finds its place free, as a pose may start partly
    // inside a wall.
    for(int i = 0; i < r->numverts; i++)
        r->verts[i].stuck = true;
    r->tris = allocarray<rotationmatrix>(r->numtris);
    r->rotfrictions = allocarray<rotationmatrix>(r->numrotfrictions);
    r->animjointmatrices = definition->animjoints ? allocarray<affinematrix>(definition->joints.length()) : nullptr;
    r->reljointmatrices = allocarray<affinematrix>(definition->reljoints.length());
    dynarrayadd(livestates, r);
}

// Frees what the state holds but not the record. Null pointers and zero counts are left behind
// because a state can come through twice: from freemodelragdolls, and then again from freeragdoll.
void cleanupragdoll(ragdollstate *r)
{
    for(int i = 0; i < livestates.length(); i++)
        if(livestates[i] == r)
        {
            dynarrayremove(livestates, i);
            break;
        }
    memfree(r->verts);
    memfree(r->tris);
    memfree(r->rotfrictions);
    memfree(r->animjointmatrices);
    memfree(r->reljointmatrices);
    r->verts = nullptr;
    r->tris = nullptr;
    r->rotfrictions = nullptr;
    r->animjointmatrices = r->reljointmatrices = nullptr;
    r->numverts = r->numtris = r->numrotfrictions = 0;
    if(!livestates.length())
        dynarrayfree(livestates);
}

void freeragdoll(dynent *d)
{
    if(!d->ragdoll)
        return;
    cleanupragdoll(d->ragdoll);
    delete d->ragdoll;
    d->ragdoll = nullptr;
}

// Builds one orthonormal frame per triangle: the first edge, the normal, and their cross product.
// Corners (0,0,0), (2,0,0), (0,3,0) give the rows (1,0,0), (0,1,0), (0,0,1). Call it again
// whenever positions have changed and frames are about to be read.
void calcragdolltris(ragdollstate *r)
{
    const ragdollskeleton &def = *r->definition;
    for(int i = 0; i < r->numtris; i++)
    {
        const ragdolltriangle &t = def.tris[i];
        const vec3 &p0 = r->verts[t.vert[0]].pos, &p1 = r->verts[t.vert[1]].pos, &p2 = r->verts[t.vert[2]].pos;
        vec3 u = vecsub(p1, p0);
        const float ulen = veclen(u);
        vec3 n = veccross(u, vecsub(p2, p0));
        const float nlen = veclen(n);
        // coinciding or collinear corners span no frame
        if(!(ulen > 1e-9f) || !(nlen > 1e-9f) || !std::isfinite(ulen * nlen))
        {
            // The negated tests above also catch NaN, so a broken triangle gets a harmless frame
            // and does not spread NaN to its neighbours through the rotation code.
            r->tris[i] = identityrotation();
            continue;
        }
        u = vecscale(u, 1 / ulen);
        n = vecscale(n, 1 / nlen);
        rotationmatrix &m = r->tris[i];
        m.a = u;
        m.b = veccross(n, u);
        m.c = n;
    }
}

// The centre is the plain mean of the vertices, and the radius reaches the farthest vertex point
// without adding that vertex's own sphere.
void calcragdollbounds(ragdollstate *r)
{
    vec3 c = makevec3(0, 0, 0);
    for(int i = 0; i < r->numverts; i++)
        c = vecadd(c, r->verts[i].pos);
    if(r->numverts)
        c = vecscale(c, 1.0f / r->numverts);
    float radius = 0;
    for(int i = 0; i < r->numverts; i++)
    {
        const float dist = veclen(vecsub(r->verts[i].pos, c));
        if(dist > radius)
            radius = dist;
    }
    r->centre = c;
    r->radius = radius;
}

static vec3 ragdolleye(const ragdollstate *r)
{
    const int eye = r->definition ? r->definition->eye : -1;
    return eye >= 0 && eye < r->numverts ? r->verts[eye].pos : r->centre;
}

void startragdoll(ragdollstate *r, dynent *d)
{
    const float t0 = ragdolltimestepmin / 1000.0f;
    // Velocity is not stored but implied by pos minus oldpos. Placing oldpos one step back along
    // the body's motion hands its speed over: 100 units a second over 5 ms is half a unit.
    const vec3 motion = vecscale(vecadd(vecfromfloats(d->velocity), vecfromfloats(d->fallvelocity)), t0);
    for(int i = 0; i < r->numverts; i++)
        r->verts[i].oldpos = vecsub(r->verts[i].pos, motion);
    // Must match the interval used for oldpos, since the first moveragdoll rescales the implied
    // velocity by it.
    r->timestep = t0;
    calcragdolltris(r);
    calcragdollbounds(r);
    // Remembers where the origin lay relative to the eye vertex, so stepragdoll can let the body
    // follow that vertex. The lift by half the body's height is part of the offset.
    r->offset = vecsub(vecfromfloats(d->origin), ragdolleye(r));
    r->offset.z += (d->eyelevel + d->headroom) * 0.5f;
}

// ---- the probe --------------------------------------------------------------------------------

// One small body tests every vertex sphere against the world.
static dynent *ragdollprobe()
{
    // Made on first use and reused for each later test, so probing is not reentrant.
    static dynent *probe = nullptr;
    if(!probe)
    {
        probe = new dynent;
        probe->bodytype = bodybouncer;
        // an upright box: the world's fast whole-cell test
        probe->collisionkind = shapebox;
        probe->radius = probe->xextent = probe->yextent = probe->eyelevel = probe->headroom = 1;
    }
    return probe;
}

// True when a sphere of the vertex's radius at p, having moved by motion,
// meets nothing; otherwise hitwall holds the normal.
static bool probefree(const ragdollstate *r, int i, const vec3 &p, const vec3 &motion)
{
    dynent *probe = ragdollprobe();
    probe->origin[0] = p.x;
    probe->origin[1] = p.y;
    probe->origin[2] = p.z;
    const float radius = r->definition->verts[i].radius;
    // The five sizes are set together in both places, so comparing the radius alone tells whether
    // they are all current.
    if(probe->radius != radius)
        probe->radius = probe->xextent = probe->yextent = probe->eyelevel = probe->headroom = radius;
    ragdollprobecount++;
    // hitwall is shared and belongs to the latest test, so callers read it before they probe
    // again.
    return collidebody(probe, motion, 0, false);
}

// ---- constraints ------------------------------------------------------------------------------

// The turn between two triangles' frames relative to middle: false when no
// axis can be found, and the pair stays as it is.
static bool relativerotation(const rotationmatrix &f1, const rotationmatrix &middle, const rotationmatrix &f2, float &angle,
                             vec3 &axis)
{
    // q is the identity exactly when f1 times the inverse of f2 equals middle, the form
    // calcrotfrictions stores. Any other q is the deviation, whose angle and axis are wanted.
    const rotationmatrix q = multiplied(multiplied(transposed(f1), middle), f2);
    const float m[3][3] = {{q.a.x, q.a.y, q.a.z}, {q.b.x, q.b.y, q.b.z}, {q.c.x, q.c.y, q.c.z}};
    // The trace of a rotation is 1 + 2 cos(angle), so this is the cosine. A quarter turn has trace
    // 1, giving x = 0 and an angle of pi / 2.
    const float x = (m[0][0] + m[1][1] + m[2][2] - 1) / 2;
    if(!std::isfinite(x))
        return false;
    bool halfturn = false;
    // Rounding can push the cosine slightly outside -1 to 1, where acosf would return NaN; both
    // ends are handled apart.
    if(x >= 1)
    {
        angle = 0;
        axis = makevec3(0, 0, 1);
        return true;
    }
    if(x < -1)
    {
        angle = float(M_PI);
        halfturn = true;
    }
    else
    {
        angle = acosf(x);
        if(angle <= 0)
        {
            axis = makevec3(0, 0, 1);
            return true;
        }
        halfturn = angle >= float(M_PI);
    }
    if(!halfturn)
    {
        // The antisymmetric part of the matrix points along the axis with length 2 sin(angle), so
        // it fades out near a half turn and needs the other method there.
        axis = makevec3(m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]);
        const float len = veclen(axis);
        if(!(len > 1e-9f))
            return false;
        axis = vecscale(axis, 1 / len);
        return true;
    }
    // At a half turn the axis comes from the diagonal. Starting from its largest entry keeps the
    // root and the divisions well away from zero. A half turn about x has diagonal 1, -1, -1:
    // under is 4, s is 2 and the axis is (1, 0, 0).
    float under = 0;
    int k = 0;
    if(m[0][0] >= m[1][1] && m[0][0] >= m[2][2])
        under = m[0][0] + 1 - m[1][1] - m[2][2];
    else if(m[1][1] >= m[2][2])
    {
        under = m[1][1] + 1 - m[0][0] - m[2][2];
        k = 1;
    }
    else
    {
        under = m[2][2] + 1 - m[0][0] - m[1][1];
        k = 2;
    }
    if(!(under > 0))
        return false;
    const float s = sqrtf(under);
    if(!(s > 1e-9f))
        return false;
    if(k == 0)
        axis = makevec3(s / 2, m[0][1] / s, m[0][2] / s);
    else if(k == 1)
        axis = makevec3(m[0][1] / s, s / 2, m[1][2] / s);
    else
        axis = makevec3(m[0][2] / s, m[1][2] / s, s / 2);
    return true;
}

// Accumulates both triangles turned against each other by angle about the
// axis, each about its own centre; the one with the longer levers turns less.
static void rotateragdolltris(ragdollstate *r, int tri1, int tri2, float angle, const vec3 &axis)
{
    // Nothing moves here: each corner's proposed place is added to newpos and counted in weight,
    // and a later pass takes the mean. The axis must have unit length.
    const ragdollskeleton &def = *r->definition;
    const int tris[2] = {tri1, tri2};
    vec3 centres[2], levers[2][3];
    float lengths[2] = {0, 0};
    for(int k = 0; k < 2; k++)
    {
        const ragdolltriangle &t = def.tris[tris[k]];
        vec3 c = makevec3(0, 0, 0);
        for(int32_t v : t.vert)
            c = vecadd(c, r->verts[v].pos);
        centres[k] = vecscale(c, 1.0f / 3);
        for(int j = 0; j < 3; j++)
        {
            // The cross product is the direction in which the corner starts to move, and its
            // length is the corner's distance from the axis.
            levers[k][j] = veccross(axis, vecsub(r->verts[t.vert[j]].pos, centres[k]));
            lengths[k] += veclen(levers[k][j]);
        }
    }
    // The tiny term avoids dividing by zero when all corners lie on the axis.
    const float a = angle / (lengths[0] + lengths[1] + 1e-9f);
    // The two turns differ by angle in total. With lever sums 6 and 2 and an angle of 0.4, a is
    // 0.05, so the triangles turn by 0.1 and -0.3.
    const float turns[2] = {lengths[1] * a, -lengths[0] * a};
    for(int k = 0; k < 2; k++)
    {
        const float s = sinf(turns[k]), c = 1 - cosf(turns[k]);
        const ragdolltriangle &t = def.tris[tris[k]];
        for(int j = 0; j < 3; j++)
        {
            ragdollvert &v = r->verts[t.vert[j]];
            const vec3 &w = levers[k][j];
            // Rodrigues' formula written as an offset from the current place: w times sine, plus
            // axis cross w times one minus cosine.
            v.newpos = vecadd(v.newpos, vecadd(v.pos, vecadd(vecscale(w, s), vecscale(veccross(axis, w), c))));
            v.weight += 1;
        }
    }
}

// Records how each pair stands before the step moves anything; applyrotfriction later measures the
// step's turning against it. It relies on frames left current by startragdoll or the previous
// step.
static void calcrotfrictions(ragdollstate *r)
{
    const ragdollskeleton &def = *r->definition;
    for(int i = 0; i < r->numrotfrictions; i++)
    {
        const ragdolltrianglepair &p = def.pairs[i];
        r->rotfrictions[i] = multiplied(r->tris[p.tri[0]], transposed(r->tris[p.tri[1]]));
    }
}

static void applyrotfriction(ragdollstate *r, float t)
{
    calcragdolltris(r);
    const ragdollskeleton &def = *r->definition;
    const float stop = 2 * float(M_PI) * ragdollrotfricstop * t;
    // Raising the factor to the step length makes damping independent of step size: 0.85 per 5 ms
    // becomes 0.7225 over 10 ms.
    const float keep = powf(ragdollrotfric, t * 1000 / ragdolltimestepmin);
    for(int i = 0; i < r->numrotfrictions; i++)
    {
        const ragdolltrianglepair &p = def.pairs[i];
        float angle = 0;
        vec3 axis;
        if(!relativerotation(r->tris[p.tri[0]], r->rotfrictions[i], r->tris[p.tri[1]], angle, axis))
            continue;
        // The negative sign turns the pair back. Fast turning loses the share 1 - keep, and
        // turning below the stop speed is cancelled whole, so that limbs come to rest.
        rotateragdolltris(r, p.tri[0], p.tri[1], angle * (fabsf(angle) >= stop ? -(1 - keep) : -1), axis);
    }
    for(int i = 0; i < r->numverts; i++)
    {
        ragdollvert &v = r->verts[i];
        // No world test is made here; moveragdoll probes the resulting positions straight
        // afterwards. Zero weight means that no pair touched the vertex.
        if(v.weight != 0)
            v.pos = vecscale(v.newpos, 1 / v.weight);
        v.newpos = makevec3(0, 0, 0);
        v.weight = 0;
    }
}

static void constrainragdolldist(ragdollstate *r)
{
    const ragdollskeleton &def = *r->definition;
    for(const ragdolldistlimit &l : def.distlimits)
    {
        ragdollvert &v1 = r->verts[l.vert[0]], &v2 = r->verts[l.vert[1]];
        vec3 d = vecsub(v2.pos, v1.pos);
        // Limits are in model units and positions in world units, hence the division by scale.
        const float dist = veclen(d) / r->scale;
        if(l.mindist <= dist && dist <= l.maxdist)
            continue;
        const float h = 0.5f * (dist < l.mindist ? l.mindist : l.maxdist);
        // h is half the wanted distance in model units, and dividing by the model distance leaves
        // d in world units. At scale 2, ends 30 apart measure 15; with a maximum of 10, h is 5 and
        // d shrinks to length 10, so the ends land 20 apart. Coinciding ends have no direction and
        // are parted along z.
        d = dist > 0.0001f ? vecscale(d, h / dist) : makevec3(0, 0, h * r->scale);
        const vec3 mid = vecscale(vecadd(v1.pos, v2.pos), 0.5f);
        v1.newpos = vecadd(v1.newpos, vecsub(mid, d));
        v1.weight += 1;
        v2.newpos = vecadd(v2.newpos, vecadd(mid, d));
        v2.weight += 1;
    }
}

static void constrainragdollrot(ragdollstate *r)
{
    const ragdollskeleton &def = *r->definition;
    for(const ragdollrotlimit &l : def.rotlimits)
    {
        float angle = 0;
        vec3 axis;
        if(!relativerotation(r->tris[l.tri[0]], l.middle, r->tris[l.tri[1]], angle, axis))
            continue;
        const float excess = l.maxangle - fabsf(angle);
        // Each correction aims 0.001 radians beyond the limit. For a limit of 1.0 and an angle of
        // 1.2, excess is -0.2 and the pair is turned back by 0.199.
        if(excess < 0)
            rotateragdolltris(r, l.tri[0], l.tri[1], excess + 0.001f, axis);
    }
}

static void applyragdollconstraints(ragdollstate *r)
{
    for(int i = 0; i < r->numverts; i++)
    {
        ragdollvert &v = r->verts[i];
        if(v.weight != 0)
        {
            // Several limits may pull on one vertex; the mean of their proposals is the
            // compromise, and further rounds bring it closer.
            const vec3 target = vecscale(v.newpos, 1 / v.weight);
            if(probefree(r, i, target, vecsub(target, v.pos)))
                v.pos = target;
            else
            {
                // A blocked vertex stays where it is and gets ground friction in the next step.
                v.collided = true;
                const vec3 moved = vecsub(target, v.oldpos);
                // Only motion into the wall is turned round. Setting oldpos behind pos by the
                // reflected move makes the implied velocity point away from the wall.
                if(vecdot(moved, hitwall) < 0)
                    v.oldpos = vecsub(v.pos, reflectvec(moved, hitwall));
            }
        }
        v.newpos = makevec3(0, 0, 0);
        // Both sums must be back at zero before the next constraint pass starts adding.
        v.weight = 0;
    }
}

static void constrainragdoll(ragdollstate *r)
{
    // Satisfying one limit can break another, so the passes repeat. Distances are applied first,
    // and the frames are rebuilt from the moved vertices before the rotation limits read them.
    // World tests, and so the cost, grow with the number of rounds.
    for(int round = 0; round < ragdollconstrain; round++)
    {
        constrainragdolldist(r);
        applyragdollconstraints(r);
        calcragdolltris(r);
        constrainragdollrot(r);
        applyragdollconstraints(r);
    }
}

static void unstickragdoll(ragdollstate *r, float distance)
{
    vec3 sum = makevec3(0, 0, 0);
    int stuck = 0;
    for(int i = 0; i < r->numverts; i++)
    {
        ragdollvert &v = r->verts[i];
        if(v.stuck)
        {
            // Zero motion asks whether the sphere is free where it stands. Once free, a vertex is
            // not marked stuck again.
            if(!probefree(r, i, v.pos, makevec3(0, 0, 0)))
            {
                stuck++;
                continue;
            }
            v.stuck = false;
        }
        sum = vecadd(sum, v.pos);
    }
    // Staying at 0 ends the attempts, because moveragdoll looks at this count. That happens when
    // no vertex is stuck, and also when all are, as there is then no free vertex to pull towards.
    r->unsticks = 0;
    if(!r->numverts || stuck == r->numverts)
        return;
    // Stuck vertices are drawn towards the mean of the free ones, which lies on the open side more
    // often than their own surroundings do.
    const vec3 c = vecscale(sum, 1.0f / (r->numverts - stuck));
    for(int i = 0; i < r->numverts; i++)
    {
        ragdollvert &v = r->verts[i];
        if(!v.stuck)
            continue;
        vec3 d = vecsub(c, v.pos);
        const float len = veclen(d);
        if(len > 1e-6f)
            d = vecscale(d, distance / len);
        // Moves without a probe, since the vertex is inside something anyway; the next step tests
        // it again.
        v.pos = vecadd(v.pos, d);
        r->unsticks++;
    }
}

// ---- stepping ---------------------------------------------------------------------------------

static bool isliquid(int m)
{
    return m == MAT_WATER || m == MAT_LAVA;
}

static int volumeat(const vec3 &p)
{
    const float point[3] = {p.x, p.y, p.z};
    // Drops the other bits of the material, so that isliquid can compare for equality.
    return materialat(point) & 0x1c;
}

// Whether the ragdoll lies in water or lava; keeps the body's liquid and
// reports entering and leaving it.
static bool ragdollwater(ragdollstate *r, dynent *d)
{
    // Samples half a radius above the centre, so a body has to be well under before it counts as
    // in liquid.
    int m = volumeat(makevec3(r->centre.x, r->centre.y, r->centre.z + r->radius / 2));
    bool water = isliquid(m);
    if(d->liquid && !water)
    {
        // Leaving needs the centre to be dry as well. Entry and exit thus use different heights,
        // and a body bobbing at the surface does not trigger the sounds over and over.
        m = volumeat(r->centre);
        if(!isliquid(m))
        {
            // The sound needs the liquid being left, so it comes before the field is cleared.
            motionsound(d, true, 0, 1, d->liquid);
            d->liquid = 0;
        }
        else
        {
            d->liquid = m;
            water = true;
        }
    }
    else if(!d->liquid)
    {
        if(water)
        {
            motionsound(d, true, 0, -1, m);
            d->liquid = m;
        }
    }
    else
        d->liquid = m;
    return water;
}

void moveragdoll(ragdollstate *r, dynent *d, float t)
{
    // Past its expiry the ragdoll keeps its last pose and costs no more probes.
    if(!r->definition || (r->expiry && r->expiry < gamemillis))
        return;
    const bool water = ragdollwater(r, d);
    // Has to come before the vertices move, or there would be no earlier pose to measure turning
    // against.
    calcrotfrictions(r);

    // pos minus oldpos was covered in the previous step's time. Going from a 5 ms to a 10 ms step
    // doubles it, so the speed stays the same.
    const float ratio = r->timestep != 0 ? t / r->timestep : 1;
    // Uses the previous step's collisions, which is why the counter is cleared only after this.
    // The more of the body touches something, the closer the air factor moves to ragdollbodyfric.
    const float c = r->numverts ? fminf(1, r->collisions * ragdollbodyfricscale / r->numverts) : 0;
    const float air = ragdollairfric + c * (ragdollbodyfric - ragdollairfric);
    r->collisions = 0;
    const float base = water ? ragdollwaterfric : 1;
    const float power = t * 1000 / ragdolltimestepmin;
    const uint32_t seed = r->phaseid * 1103515245u + 12345u;
    for(int i = 0; i < r->numverts; i++)
    {
        ragdollvert &v = r->verts[i];
        vec3 dir = vecsub(v.pos, v.oldpos);
        // Gravity is 200 units per second squared: over 10 ms it adds 0.02 units of downward
        // travel.
        dir.z -= 200 * t * t;
        if(water)
        {
            const uint32_t s = seed + uint32_t(i) * 1103515245u;
            const int phase = int((s >> 16) % 360);
            // A slow swell with a period of 20 seconds of game time; the hashed phase shifts it
            // per vertex and per body.
            dir.z += 0.25f * t * sinf(phase * float(M_PI) / 180 + gamemillis * float(M_PI) / 10000);
        }
        const float f = v.collided ? ragdollgroundfric : air;
        // The factors are per ragdolltimestepmin, so the power fits them to the step: 0.996 per 5
        // ms is about 0.992 over 10 ms.
        const float k = powf(base * f, power) * ratio;
        // Must precede the move, as the old place is both the next step's velocity and the spot a
        // blocked vertex returns to.
        v.oldpos = v.pos;
        v.pos = vecadd(v.pos, vecscale(dir, k));
    }

    // Runs before the world tests, so that positions shifted by rotation friction are probed too.
    applyrotfriction(r, t);

    for(int i = 0; i < r->numverts; i++)
    {
        ragdollvert &v = r->verts[i];
        // Height 0 is a floor of its own, apart from the world's geometry. Matching oldpos to pos
        // removes the vertex's whole motion.
        if(v.pos.z < 0)
        {
            v.pos.z = 0;
            v.oldpos = v.pos;
            r->collisions++;
        }
        const vec3 moved = vecsub(v.pos, v.oldpos);
        v.collided = !probefree(r, i, v.pos, moved);
        if(v.collided)
        {
            // Puts the vertex back and moves oldpos behind it by the reflected move, so it bounces
            // off in the next step, damped by ground friction.
            v.pos = v.oldpos;
            v.oldpos = vecsub(v.oldpos, reflectvec(moved, hitwall));
            r->collisions++;
        }
    }

    if(r->unsticks && ragdollunstick)
        unstickragdoll(r, ragdollunstick * t);

    // Set after the ratio above has used the previous value.
    r->timestep = t;

    // The countdown starts at the first contact and later contacts do not extend it. Two steps in
    // a row without a contact cancel it, so a body that falls again goes on being simulated.
    if(r->collisions)
    {
        r->floating = 0;
        if(!r->expiry)
            r->expiry = gamemillis + (water ? ragdollwaterexpireoffset : ragdollexpireoffset);
    }
    else if(++r->floating > 1 && gamemillis < r->expiry)
        r->expiry = 0;

    constrainragdoll(r);
    // The last constraint pass moved vertices after the frames were built; the next step's
    // calcrotfrictions needs them current.
    calcragdolltris(r);
    calcragdollbounds(r);
}

void stepragdoll(dynent *d)
{
    if(!framemillis || !d->ragdoll)
        return;
    ragdollstate *r = d->ragdoll;
    if(!r->definition)
    {
        // its model was cleared
        freeragdoll(d);
        return;
    }
    if(!r->expiry || r->expiry > gamemillis)
    {
        const int32_t start = r->lastmove;
        // The first step of a frame may be as short as ragdolltimestepmin, while further ones need
        // a whole ragdolltimestepmax. With 5 and 10, 17 ms elapsed give one step of 10, and the
        // remaining 7 stay in lastmove for the next frame.
        while(r->lastmove + (r->lastmove == start ? ragdolltimestepmin : ragdolltimestepmax) <= gamemillis)
        {
            const int32_t step = gamemillis - r->lastmove < ragdolltimestepmax ? gamemillis - r->lastmove : ragdolltimestepmax;
            moveragdoll(r, d, step / 1000.0f);
            r->lastmove += step;
        }
    }
    // Done outside the expiry test, so the origin still glides to its target after the simulation
    // has stopped.
    const vec3 target = vecadd(r->offset, ragdolleye(r));
    // Scaling the exponent by frame time makes the smoothing independent of frame rate: two frames
    // of 125 ms keep 0.707 each, the same 0.5 as one of 250 ms.
    const float k = powf(ragdolleyesmooth, float(framemillis) / ragdolleyesmoothmillis);
    d->origin[0] = k * d->origin[0] + (1 - k) * target.x;
    d->origin[1] = k * d->origin[1] + (1 - k) * target.y;
    d->origin[2] = k * d->origin[2] + (1 - k) * target.z;
}

// ---- clearing models --------------------------------------------------------------------------

static bool ofmodel(const animatedmodel *m, const ragdollskeleton *def)
{
    // A model can have several parts with different skeletons, so each one's definition is
    // compared.
    for(const modelpart *p : m->parts)
    {
        const skeletalmeshgroup *g = static_cast<const skeletalmeshgroup *>(p->meshes);
        if(g && g->skel && g->skel->ragdoll == def)
            return true;
    }
    return false;
}

// Call this while the model's parts and skeletons still exist, since both the walk in ofmodel and
// the states' definition pointers depend on them.
void freemodelragdolls(model *m)
{
    if(!m || !m->skeletal())
        return;
    const animatedmodel *am = static_cast<const animatedmodel *>(m);
    // The index advances only past states that are kept: cleanupragdoll removes the entry, and the
    // next one takes its place.
    for(int i = 0; i < livestates.length();)
    {
        ragdollstate *r = livestates[i];
        if(!r->definition || !ofmodel(am, r->definition))
        {
            i++;
            continue;
        }
        // unlists it; the record stays with its body until freed
        cleanupragdoll(r);
        // The null definition marks the record as dead for drawing and stepping, and for the loop
        // below.
        r->definition = nullptr;
    }
    // Frees the records of listed bodies at once; one that is not reached here is freed by
    // stepragdoll when it is next stepped.
    for(int i = 0; i < dynentcount(); i++)
    {
        dynent *d = dynentat(i);
        if(d && d->ragdoll && !d->ragdoll->definition)
            freeragdoll(d);
    }
}
