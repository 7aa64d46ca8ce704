// The per-format model commands: the one registration of every format's set, and the skin family, dir, pitch, vertex anim and link.
#include "engine/model/formatcommands.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/paths.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"

// Sections: the command sets; helpers; the skin family; dir, pitch, anim
// and link; handlers per format; the registration.

static int registerallformatcommands();
// Runs during static initialization. Registering reads the prefixes in formatcommandsets, which is
// defined further down, so the entries of that table have to stay constants, addresses and
// references that need no code to run first.
static int formatcommandsregistered = registerallformatcommands();

// ---- the command sets ----------------------------------------------------------------------------

formatcommandset formatcommandsets[NUMMODELFORMATS] = {
    {"md2", md2::formatdir, md2::formatloading, nullptr},
    {"md3", md3::formatdir, md3::formatloading, nullptr},
    {"md5", md5::formatdir, md5::formatloading, &md5::adjustments},
    {"obj", obj::formatdir, obj::formatloading, nullptr},
    {"smd", smd::formatdir, smd::formatloading, &smd::adjustments},
    {"iqm", iqm::formatdir, iqm::formatloading, &iqm::adjustments},
};

// The skin family, pitch and anim get their part from here and must test the result. Dir and link
// check the loading model themselves, since they need the record or the whole list of parts rather
// than the last part.
modelpart *formatlastpart(const formatcommandset &f, const char *prefix)
{
    // The order matters: loading is null outside a configuration script, so it has to be tested
    // before parts is touched.
    if(!f.loading || f.loading->parts.empty())
    {
        consoleprint("%snot loading an %s", prefix, f.prefix);
        return nullptr;
    }
    return f.loading->parts.last();
}

// ---- helpers -------------------------------------------------------------------------------------

float modelpercent(int x, float zero)
{
    // Zero is taken as "use the default", so an explicit amount of nothing has to be written as a
    // negative number. With a default of 0.3, 50 gives 0.5, 0 gives 0.3 and -1 gives 0.
    return x > 0 ? x / 100.0f : (x < 0 ? 0.0f : zero);
}

float modelalphatest(float v)
{
    // NaN as well as anything below 0 is no alpha test
    return !(v > 0) ? 0.0f : (v > 1 ? 1.0f : v);
}

float finiteargument(const float *v)
{
    // Infinities go to 0 just like NaN; they are not clamped to a largest value.
    return std::isfinite(*v) ? *v : 0.0f;
}

static bool isbonesformat(int format)
{
    // These are the formats whose meshes and meshgroups may be cast to the skeletal types. A new
    // format with bones has to be listed here, or formatbumpmap will treat its meshes as
    // vertexmesh.
    return format == FORMATMD5 || format == FORMATSMD || format == FORMATIQM;
}

// A float argument that stands for an integer, within int's range.
static int intargument(const float *v)
{
    // NaN and infinity are already 0 after this, so the comparisons below see finite values only.
    // What is left is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    float f = finiteargument(v);
    // 2147483520 is the largest float below 2^31, since floats of that size lie 128 apart. It and
    // everything above become INT_MAX, because converting a float outside int's range is
    // undefined.
    if(f >= 2147483520.0f)
        return INT_MAX;
    // -2^31 is itself a float, so this bound is exact.
    if(f <= -2147483648.0f)
        return INT_MIN;
    return int(f);
}

// Whether a path names a ".." component.
static bool leavesdirectory(const char *path)
{
    // Walks the path one component at a time, splitting at both kinds of slash. "a/../b" is caught
    // at its second component, while "a..b" and "..." pass because their lengths are 4 and 3, not
    // 2.
    for(const char *c = path; *c;)
    {
        size_t n = strcspn(c, "/\\");
        if(n == 2 && c[0] == '.' && c[1] == '.')
            return true;
        // Now c stands on a separator or on the end. Only a separator is stepped over, so the loop
        // can't run past the terminator; doubled slashes just give a component of length 0.
        c += n;
        if(*c)
            c++;
    }
    return false;
}

// ---- the skin family -----------------------------------------------------------------------------

// Runs apply on the skin and mesh of every mesh of the loading part that
// the name selects ("*": all of them).
template<class Apply>
static void forselectedmeshes(int format, const char *meshname, Apply apply)
{
    // Prints the "not loading" line itself when there is no part. A name that matches no mesh, by
    // contrast, changes nothing and prints nothing.
    modelpart *p = formatlastpart(formatcommandsets[format], "");
    if(!p || !p->meshes)
        return;
    // Skins and meshes are parallel arrays: skins[i] belongs to meshes[i]. The loop stops at the
    // shorter of the two.
    dynarray<mesh *> &meshes = p->meshes->meshes;
    bool all = !strcmp(meshname, "*");
    // a part whose skins were never made has nothing to write into
    for(int i = 0; i < meshes.length() && i < p->skins.length(); i++)
    {
        // A mesh without a name can be reached only through "*". Meshes that share a name are all
        // changed, as the loop doesn't stop at the first match.
        mesh *m = meshes[i];
        if(all || (m->name && !strcmp(m->name, meshname)))
            apply(p->skins[i], m);
    }
}

// Textures are looked up inside the callback, so a command that selects no mesh loads none. Dir
// has to run before this command, because the file names are joined to the format's directory as
// it stands now.
static void formatskin(int format, const char *meshname, const char *texfile, const char *masksfile, float envmapmax, float envmapmin)
{
    const char *dir = formatcommandsets[format].dir;
    textureentry *tex = nullptr, *masks = nullptr;
    forselectedmeshes(format, meshname, [&](modelskin &s, mesh *) {
        // looked up once, at the first mesh selected
        if(!tex)
        {
            tex = findtexture(joinrelpath(dir, texfile, nullptr, nullptr), 0, true, false);
            if(masksfile[0])
                masks = findtexture(joinrelpath(dir, masksfile, "<stub>", nullptr), 0, true, false);
        }
        s.tex = tex;
        // Without a masks file the skin keeps the masks and the environment map range it had. The
        // two envmap numbers are therefore ignored unless masks are given with them.
        if(masks)
        {
            s.masks = masks;
            s.envmapmax = envmapmax;
            s.envmapmin = envmapmin;
        }
    });
}

static void formatenvmap(int format, const char *meshname, const char *name)
{
    // An empty name gives null, which is then stored, so it takes the environment map off the
    // selected skins. The lookup comes before the selection and happens even if no mesh matches.
    textureentry *map = name[0] ? cubemapbyname(name, true, true, false) : nullptr;
    forselectedmeshes(format, meshname, [&](modelskin &s, mesh *) { s.envmap = map; });
}

// Sets the skin's textures and makes sure the mesh has tangents to go with them. Unlike
// formatskin, it looks its textures up before any mesh is selected.
static void formatbumpmap(int format, const char *meshname, const char *normalfile, const char *skinfile)
{
    const char *dir = formatcommandsets[format].dir;
    textureentry *normalmap = findtexture(joinrelpath(dir, normalfile, "<noff>", nullptr), 0, true, false);
    // An empty skin file stores null below and so clears an unlittex set earlier.
    textureentry *unlit = skinfile[0] ? findtexture(joinrelpath(dir, skinfile, "<noff>", nullptr), 0, true, false) : nullptr;
    bool bones = isbonesformat(format);
    forselectedmeshes(format, meshname, [&](modelskin &s, mesh *m) {
        s.unlittex = unlit;
        s.normalmap = normalmap;
        // The format alone decides which mesh class the pointer is cast to. The casts are
        // unchecked, so this has to agree with the class that the format's loader creates.
        if(bones)
        {
            skeletalmesh *sm = static_cast<skeletalmesh *>(m);
            // Tangents already there are kept, such as those the iqm reader takes from the file,
            // and repeating the command doesn't allocate twice. A mesh without vertices is left
            // without an array.
            if(!sm->bumpverts && sm->numverts > 0)
            {
                sm->bumpverts = static_cast<bumpvertex *>(memalloc(sizeof(bumpvertex) * size_t(sm->numverts)));
                buildtangents(sm->bumpverts, sm->verts, sm->numverts, sm->tris, sm->numtris, true);
            }
        }
        else
        {
            vertexmesh *vm = static_cast<vertexmesh *>(m);
            if(!vm->bumpverts)
                calctangents(vm, true);
        }
    });
}

// ---- dir, pitch, anim and link -------------------------------------------------------------------

static void formatdir(int format, const char *dir)
{
    // A reference, not a copy: f.dir is the format's own static text, and the write at the end has
    // to reach it.
    formatcommandset &f = formatcommandsets[format];
    if(!f.loading)
    {
        consoleprint("not loading an %s", f.prefix);
        return;
    }
    // md2 reads its files before its script runs
    if(format == FORMATMD2)
        return;
    // a map package's script may not reach out of the model tree
    if(leavesdirectory(dir))
    {
        // The old directory stays in force after a refusal, so later commands of the script still
        // read from there.
        consoleprinttype(CON_ERROR, "model directory %s leaves packages/models", dir);
        return;
    }
    // A script that says "foo/bar" gets "packages/models/foo/bar". Commands that come later in the
    // script build their file names on this, so changing it in mid-script affects only what
    // follows.
    formattext(f.dir, "packages/models/%s", dir);
}

// Scale and offset as given; a range of exactly (0, 0) becomes a full turn
// of the scaled pitch either side of the offset.
static void setpitchvalues(float &pitchscale, float &pitchoffset, float &pitchmin, float &pitchmax, float scale, float offset, float lo,
                           float hi)
{
    // Shared by parts and bones, which carry the same four fields.
    pitchscale = scale;
    pitchoffset = offset;
    if(lo == 0 && hi == 0)
    {
        // With scale 0.5 and offset 10 the range is 10 - 180 to 10 + 180, that is -170 to 190. The
        // absolute value keeps the minimum below the maximum when the scale is negative. A scale
        // of 0 shrinks the range to the offset alone.
        pitchmin = offset - 360 * fabsf(scale);
        pitchmax = offset + 360 * fabsf(scale);
    }
    else
    {
        pitchmin = lo;
        pitchmax = hi;
    }
}

// Serves both kinds of format. Without a bone name the values go to the part; with one they go to
// that bone's record in the skeleton, and the part's own values stay as they are.
static void formatpitch(int format, const char *bone, float scale, float offset, float lo, float hi)
{
    modelpart *p = formatlastpart(formatcommandsets[format], "");
    if(!p)
        return;
    if(!bone || !bone[0])
    {
        setpitchvalues(p->pitchscale, p->pitchoffset, p->pitchmin, p->pitchmax, scale, offset, lo, hi);
        return;
    }
    // The cast holds only for the bone formats. The vertex handlers pass a null bone and have
    // returned by now, and that must stay so.
    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(p->meshes);
    // A part without a meshgroup or skeleton counts as a bone not found, so g and g->skel are
    // known to be set below.
    int b = g && g->skel ? findbone(g->skel, bone) : -1;
    if(b < 0)
    {
        consoleprint("could not find bone %s to pitch", bone);
        return;
    }
    bonerecord &r = g->skel->bones[b];
    setpitchvalues(r.pitchscale, r.pitchoffset, r.pitchmin, r.pitchmax, scale, offset, lo, hi);
}

// md2anim and md3anim: frames of the part's own meshgroup, to its first animation part.
static void formatvertexanim(int format, const char *pattern, int frame, int range, float speed, int priority)
{
    formatcommandset &f = formatcommandsets[format];
    modelpart *p = formatlastpart(f, "");
    if(!p)
        return;
    dynarray<int32_t> anims;
    // One pattern can match several animations, and each of them gets the same frames. The array
    // is filled here and freed at the end, so any new return in between has to free it too.
    matchanimnames(pattern, anims);
    if(anims.empty())
        consoleprint("could not find animation %s", pattern);
    else if(p->meshes)
        for(int num : anims)
        {
            // The signs are tested before animrangevalid is asked. Frame and range are the same
            // for every match, so a bad range prints its line once for each matched animation and
            // adds none.
            if(range <= 0 || frame < 0 || !animrangevalid(p->meshes, frame, range))
            {
                consoleprint("invalid frame %d, range %d in model %s", frame, range, f.loading->name());
                continue;
            }
            p->addanim(0, num, frame, range, speed, priority);
        }
    dynarrayfree(anims);
}

// Uses part indices instead of the last part, so both parts must have been loaded before the link
// command runs.
static void formatlink(int format, int parent, int child, const char *tag, float x, float y, float z)
{
    formatcommandset &f = formatcommandsets[format];
    if(!f.loading)
    {
        consoleprint("not loading an %s", f.prefix);
        return;
    }
    int count = f.loading->parts.length();
    // With three parts the valid indices are 0 to 2. Both ends are checked because the numbers
    // come straight from the script.
    if(parent < 0 || parent >= count || child < 0 || child >= count)
    {
        consoleprint("no models loaded to link");
        return;
    }
    if(!linkattag(f.loading->parts[parent], f.loading->parts[child], tag, makevec3(x, y, z), -1, 0, nullptr))
        consoleprint("could not link model %s", f.loading->name());
}

// ---- handlers per format -------------------------------------------------------------------------
//
// One instance per format, so that each registered command has its own
// handler; every float argument that is not finite counts as 0.

namespace
{

template<int F>
void cmddir(const char *dir)
{
    formatdir(F, dir);
}

template<int F>
void cmdskin(const char *meshname, const char *tex, const char *masks, float *envmapmax, float *envmapmin)
{
    formatskin(F, meshname, tex, masks, finiteargument(envmapmax), finiteargument(envmapmin));
}

template<int F>
void cmdspecular(const char *meshname, int *percent)
{
    // 0 means full strength here: 50 gives 0.5, 0 gives 1 and -1 gives 0.
    float amount = modelpercent(*percent, 1.0f);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.specular = amount; });
}

template<int F>
void cmdambient(const char *meshname, int *percent)
{
    float ambient = modelpercent(*percent, 0.3f);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.ambient = ambient; });
}

template<int F>
void cmdglow(const char *meshname, int *percent, int *delta, float *pulse)
{
    // glowdelta is the distance from glow to the second level, not the level itself. With percent
    // 100 and delta 300, glow is 1 and glowdelta is 2; with both 0, glow is 3 and glowdelta is -3.
    float glow = modelpercent(*percent, 3.0f), glowdelta = *delta / 100.0f - glow;
    // A pulse of 500 is stored as 0.5. Zero and negative values turn into 0.
    float p = finiteargument(pulse), glowpulse = p > 0 ? p / 1000.0f : 0.0f;
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) {
        s.glow = glow;
        s.glowdelta = glowdelta;
        s.glowpulse = glowpulse;
    });
}

template<int F>
void cmdglare(const char *meshname, float *specglare, float *glowglare)
{
    float sg = finiteargument(specglare), gg = finiteargument(glowglare);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) {
        s.specglare = sg;
        s.glowglare = gg;
    });
}

template<int F>
void cmdalphatest(const char *meshname, float *cutoff)
{
    // The raw value goes in because modelalphatest deals with NaN and clamps the rest to 0..1
    // itself.
    float alphatest = modelalphatest(*cutoff);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.alphatest = alphatest; });
}

template<int F>
void cmdalphablend(const char *meshname, int *on)
{
    bool alphablend = *on != 0;
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.alphablend = alphablend; });
}

template<int F>
void cmdcullface(const char *meshname, int *on)
{
    bool cullface = *on != 0;
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.cullface = cullface; });
}

template<int F>
void cmdenvmap(const char *meshname, const char *name)
{
    formatenvmap(F, meshname, name);
}

template<int F>
void cmdbumpmap(const char *meshname, const char *normalmap, const char *skin)
{
    formatbumpmap(F, meshname, normalmap, skin);
}

template<int F>
void cmdfullbright(const char *meshname, float *amount)
{
    float fullbright = finiteargument(amount);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.fullbright = fullbright; });
}

template<int F>
void cmdshader(const char *meshname, const char *name)
{
    // Found once, before the meshes are walked, so the selected skins all get the same shader
    // pointer.
    shaderrecord *shader = findshader(name);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) { s.shader = shader; });
}

template<int F>
void cmdscroll(const char *meshname, float *u, float *v)
{
    float su = finiteargument(u), sv = finiteargument(v);
    forselectedmeshes(F, meshname, [&](modelskin &s, mesh *) {
        s.scrollu = su;
        s.scrollv = sv;
    });
}

template<int F>
void cmdnoclip(const char *meshname, int *on)
{
    bool noclip = *on != 0;
    // This flag sits on the mesh and not on the skin, so it goes with the meshgroup rather than
    // the part. A mesh is still reached only if the part has a skin at its index.
    forselectedmeshes(F, meshname, [&](modelskin &, mesh *m) { m->noclip = noclip; });
}

template<int F>
void cmdlink(int *parent, int *child, const char *tag, float *x, float *y, float *z)
{
    formatlink(F, *parent, *child, tag, finiteargument(x), finiteargument(y), finiteargument(z));
}

template<int F>
void cmdvertexload(const char *file, float *angle)
{
    vertexload(F, file, finiteargument(angle));
}

template<int F>
void cmdvertexpitch(float *scale, float *offset, float *lo, float *hi)
{
    // The null bone sends the values to the part and keeps formatpitch away from its skeletal
    // cast.
    formatpitch(F, nullptr, finiteargument(scale), finiteargument(offset), finiteargument(lo), finiteargument(hi));
}

template<int F>
void cmdvertexanim(const char *anim, int *frame, int *range, float *speed, float *priority)
{
    // The priority arrives as a float here, as the last "f" of the signature says, and is cut to
    // an int within range. The skeletal anim command takes an int directly.
    formatvertexanim(F, anim, *frame, *range, finiteargument(speed), intargument(priority));
}

template<int F>
void cmdskelload(const char *file, const char *skel, float *angle)
{
    skelload(F, file, skel, finiteargument(angle));
}

template<int F>
void cmdskeltag(const char *bone, const char *tag, float *tx, float *ty, float *tz, float *rx, float *ry, float *rz)
{
    skeltag(F, bone, tag, finiteargument(tx), finiteargument(ty), finiteargument(tz), finiteargument(rx), finiteargument(ry),
            finiteargument(rz));
}

template<int F>
void cmdskelpitch(const char *bone, float *scale, float *offset, float *lo, float *hi)
{
    formatpitch(F, bone, finiteargument(scale), finiteargument(offset), finiteargument(lo), finiteargument(hi));
}

template<int F>
void cmdskelpitchtarget(const char *bone, const char *file, int *offset, float *lo, float *hi)
{
    skelpitchtarget(F, bone, file, *offset, finiteargument(lo), finiteargument(hi));
}

template<int F>
void cmdskelpitchcorrect(const char *bone, const char *target, float *scale, float *lo, float *hi)
{
    skelpitchcorrect(F, bone, target, finiteargument(scale), finiteargument(lo), finiteargument(hi));
}

template<int F>
void cmdskelanim(const char *anim, const char *file, float *speed, int *priority, int *start, int *end)
{
    // Takes the priority before the start and end offsets, in the order of the letters "iii" in
    // its signature.
    skelanim(F, anim, file, finiteargument(speed), *priority, *start, *end);
}

template<int F>
void cmdskelanimpart(const char *list)
{
    skelanimpart(F, list);
}

template<int F>
void cmdskeladjust(const char *bone, float *yaw, float *pitch, float *roll, float *tx, float *ty, float *tz)
{
    skeladjust(F, bone, finiteargument(yaw), finiteargument(pitch), finiteargument(roll), finiteargument(tx), finiteargument(ty),
               finiteargument(tz));
}

// ---- the registration ----------------------------------------------------------------------------

// Registers the format's prefix followed by the word; the name lives on
// the heap for the program's life, as the identifier keeps it.
template<class... A>
void registerformatcommand(int format, const char *word, void (*handler)(A...), const char *signature)
{
    // The name is built in a local buffer that ends with this call, hence the copy handed to
    // registercommand. "md5" and "pitch" give the command "md5pitch".
    fixedtext name;
    formattext(name, "%s%s", formatcommandsets[format].prefix, word);
    registercommand(dupstring(name), handler, signature);
}

// dir .. link, which every format but md2 has.
template<int F>
void registercommonformatcommands()
{
    // The signature letters have to line up with the handler's parameters: s for const char *, i
    // for int * and f for float *. When a handler's parameters change, its string must change with
    // them.
    registerformatcommand(F, "dir", cmddir<F>, "s");
    registerformatcommand(F, "skin", cmdskin<F>, "sssff");
    registerformatcommand(F, "spec", cmdspecular<F>, "si");
    registerformatcommand(F, "ambient", cmdambient<F>, "si");
    registerformatcommand(F, "glow", cmdglow<F>, "siif");
    registerformatcommand(F, "glare", cmdglare<F>, "sff");
    registerformatcommand(F, "alphatest", cmdalphatest<F>, "sf");
    registerformatcommand(F, "alphablend", cmdalphablend<F>, "si");
    registerformatcommand(F, "cullface", cmdcullface<F>, "si");
    registerformatcommand(F, "envmap", cmdenvmap<F>, "ss");
    registerformatcommand(F, "bumpmap", cmdbumpmap<F>, "sss");
    registerformatcommand(F, "fullbright", cmdfullbright<F>, "sf");
    registerformatcommand(F, "shader", cmdshader<F>, "ss");
    registerformatcommand(F, "scroll", cmdscroll<F>, "sff");
    registerformatcommand(F, "noclip", cmdnoclip<F>, "si");
    registerformatcommand(F, "link", cmdlink<F>, "iisfff");
}

// Declared first so that the specializations below can come before the general definition, which
// then serves the bone formats.
template<int F>
void registerformatcommands();

template<>
void registerformatcommands<FORMATMD2>()
{
    // The md2 dir command is accepted but leaves the directory alone, as formatdir returns early
    // for this format.
    registerformatcommand(FORMATMD2, "dir", cmddir<FORMATMD2>, "s");
    registerformatcommand(FORMATMD2, "pitch", cmdvertexpitch<FORMATMD2>, "ffff");
    registerformatcommand(FORMATMD2, "anim", cmdvertexanim<FORMATMD2>, "siiff");
}

template<>
void registerformatcommands<FORMATMD3>()
{
    registercommonformatcommands<FORMATMD3>();
    registerformatcommand(FORMATMD3, "load", cmdvertexload<FORMATMD3>, "sf");
    registerformatcommand(FORMATMD3, "pitch", cmdvertexpitch<FORMATMD3>, "ffff");
    registerformatcommand(FORMATMD3, "anim", cmdvertexanim<FORMATMD3>, "siiff");
}

// Obj gets load and pitch but no anim command.
template<>
void registerformatcommands<FORMATOBJ>()
{
    registercommonformatcommands<FORMATOBJ>();
    registerformatcommand(FORMATOBJ, "load", cmdvertexload<FORMATOBJ>, "sf");
    registerformatcommand(FORMATOBJ, "pitch", cmdvertexpitch<FORMATOBJ>, "ffff");
}

// md5, smd and iqm.
template<int F>
void registerformatcommands()
{
    registercommonformatcommands<F>();
    registerformatcommand(F, "load", cmdskelload<F>, "ssf");
    registerformatcommand(F, "tag", cmdskeltag<F>, "ssffffff");
    registerformatcommand(F, "pitch", cmdskelpitch<F>, "sffff");
    registerformatcommand(F, "pitchtarget", cmdskelpitchtarget<F>, "ssiff");
    registerformatcommand(F, "pitchcorrect", cmdskelpitchcorrect<F>, "ssfff");
    registerformatcommand(F, "anim", cmdskelanim<F>, "ssfiii");
    registerformatcommand(F, "animpart", cmdskelanimpart<F>, "s");
    registerformatcommand(F, "adjust", cmdskeladjust<F>, "sffffff");
}

} // namespace

// Each format must be listed here to have commands at all; an entry in formatcommandsets alone
// registers nothing. The return value exists only to initialize formatcommandsregistered.
static int registerallformatcommands()
{
    registerformatcommands<FORMATMD2>();
    registerformatcommands<FORMATMD3>();
    registerformatcommands<FORMATMD5>();
    registerformatcommands<FORMATOBJ>();
    registerformatcommands<FORMATSMD>();
    registerformatcommands<FORMATIQM>();
    return 0;
}
