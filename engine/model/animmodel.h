// The animated-model base of every model format: parts, their shared meshgroups and meshes, skins, and parts hung from each other at tags.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/model/model.h"
#include "engine/model/modelanim.h"
#include "engine/model/modelmath.h"

// An `animatedmodel` is a list of parts. Each part draws one `meshgroup`
// (the meshes of one file, shared between parts through the meshgroup
// cache, which owns it) with one `modelskin` per mesh, and hangs further
// parts or positions from the tags of its meshgroup through `partlink`s.
// The links form a tree under the first part: a link that would make a
// part its own ancestor is refused. A model owns its parts and name; a part
// owns its links, skins and animation lists; a meshgroup owns its meshes,
// name and `next`; a mesh owns its name. Main thread only.

struct modelskin;
class animatedmodel;
class meshgroup;

// ---- meshes and meshgroups ---------------------------------------------------------------

class mesh
{
public:
    meshgroup *group = nullptr; // the owner
    char *name = nullptr;       // owned, or null
    bool noclip = false;        // its triangles only cast shadows

    virtual ~mesh();
    // Widens bbmin and bbmax by the mesh's vertices at that frame turned by m.
    virtual void calcbb(int, vec3 &, vec3 &, const affinematrix &) {}
    // Appends the mesh's triangles at that frame, turned by m, to the lists;
    // tex is the texture that masks them (null: solid everywhere).
    virtual void gentris(int, textureentry *, bihtrilists &, const affinematrix &) {}
    // Binds the shader for drawing the mesh.
    virtual void setshader(shaderrecord *s);
};

class meshgroup
{
public:
    meshgroup *next = nullptr; // owned
    int32_t shared = 0;        // loaded parts that use the group
    char *name = nullptr;      // owned: the file name
    dynarray<mesh *> meshes;   // owned

    virtual ~meshgroup();
    // The index of the named tag, -1 when the group has none.
    virtual int findtag(const char *) { return -1; }
    // out = the tag's transform at that frame applied after in.
    virtual void tagtransform(modelpart *, int, int, const affinematrix &, affinematrix &) {}
    virtual int totalframes() const { return 1; }
    virtual void cleanup() {}
    virtual void preload(modelpart *) {}
    // Draws the part's meshes with the frames of as (one record per
    // animation part) and writes the part's link matrices.
    virtual void render(const partanimframes *, float, const vec3 &, const vec3 &, dynent *, modelpart *) {}
};

// ---- parts -------------------------------------------------------------------------------------

// A part or a position hung at a tag of its owning part. matrix is the
// tag's transform relative to the owner, written by the meshgroup at
// every draw.
struct partlink
{
    modelpart *part; // null for a position-only link
    int32_t tag;
    int32_t anim;    // -1: the parent's code and base times
    int32_t basetime;
    float translate[3];
    float *pos;      // receives the tag position every draw, or null
    matrix4x4 matrix;
};

class modelpart
{
public:
    animatedmodel *model;
    int32_t index = 0;           // first of the body's transition records used; -1 an attachment without its tag
    meshgroup *meshes = nullptr; // shared, not owned
    dynarray<partlink> links;
    dynarray<modelskin> skins;   // skin i for mesh i
    dynarray<animspec> *anims[3] = {nullptr, nullptr, nullptr}; // each null or numanims lists
    int32_t numanimparts = 1;
    float pitchscale = 1, pitchoffset = 0, pitchmin = 0, pitchmax = 0;
    float translate[3] = {0, 0, 0};

    explicit modelpart(animatedmodel *owner);
    virtual ~modelpart();
    virtual void cleanup();
    // The frames of an animation without a defined variant: frame 0, range 1.
    virtual void getdefaultanim(animstate &info, int anim, uint32_t varseed, dynent *d);

    // Appends a variant of an animation number to an animation part.
    void addanim(int animpart, int num, int frame, int range, float speed, int priority);
};

// ---- the animated base -------------------------------------------------------------------------

class animatedmodel : public ::model
{
public:
    bool loaded = false;
    char *modelname;                // owned copy of the constructor's name
    dynarray<modelpart *> parts;    // owned

    explicit animatedmodel(const char *name);
    ~animatedmodel() override;
    void calcbb(int frame, float *centre, float *radius) override;
    void render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, dynent *d, tagattachment *a,
                const vec3 &color, const vec3 &dir, float transparent) override;
    const char *name() const override { return modelname; }
    bihtree *setbih() override;
    bool envmapped() override;
    void setshader(shaderrecord *s) override;
    void setenvmap(float envmapmin, float envmapmax, textureentry *envmap) override;
    void setspec(float amount) override;
    void setambient(float ambient) override;
    void setglow(float glow, float glowdelta, float glowpulse) override;
    void setglare(float specglare, float glowglare) override;
    void setalphatest(float alphatest) override;
    void setalphablend(bool alphablend) override;
    void setfullbright(float fullbright) override;
    void setcullface(bool cullface) override;
    void preloadbih() override;
    void preloadshaders() override;
    void preloadmeshes() override;
    void cleanup() override;
    void startrender() override;
    void endrender() override;
    // A new meshgroup read from the file; null when it cannot be read.
    virtual meshgroup *loadmeshgroup(const char *, float) { return nullptr; }
    // How a model attached to this one is drawn: 0 hung at its tag, 1 with
    // this model's code and placement, 2 with this model's bones.
    virtual int linktype(animatedmodel *) { return 0; }
    // Adds the format's default part or parts; false when they cannot be made.
    virtual bool loaddefaultparts() { return true; }

    // A new part appended to the list, owned by the model.
    virtual modelpart *addpart();

protected:
    // Gives the model its default parts when a skin setter finds none.
    void makepartsforskins();
    // The turn of offsetyaw and offsetpitch, the start of the box and tree walks.
    affinematrix orientation() const;
};

// ---- links ---------------------------------------------------------------------------------------

// Hangs hung (null: a position only) at the named tag of part, or of the
// first part below it that has the tag (depth first, in link order).
// False when no part of the tree has the tag, or when hung is part or one
// of its ancestors (the link would close a cycle).
bool linkattag(modelpart *part, modelpart *hung, const char *tag, const vec3 &translate, int anim, int basetime, float *pos);
// The search below part that linkattag falls back to.
bool linkpart(modelpart *part, modelpart *hung, const char *tag, const vec3 &translate, int anim, int basetime, float *pos);
// Removes the last link to hung (null: the last position-only link) from
// part, else from the first part below it that has one; false when none.
bool unlinkpart(modelpart *part, modelpart *hung);
// Writes the link's matrix: m in column order, with the part's move added
// and the model's scale applied.
void storelink(partlink &l, const affinematrix &m, const modelpart *p);

// Loads a model through its format's script "packages/models/<name>/<format>.cfg":
// runs it with new aliases not persistent while formatloading is the
// model, falls back to the default parts when it made none, quarters the
// scale, negates translate's y when flipy is set, copies translate into
// the first part and counts the meshgroups as shared. True at once when
// loaded; false when a scripted part has no meshgroup or the default parts
// cannot be made.
bool loadscriptedmodel(animatedmodel *m, char *formatdir, animatedmodel *&formatloading, const char *format, bool flipy);
