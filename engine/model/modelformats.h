// The key-frame and bone model bases and the six format classes md2, md3, md5, obj, smd and iqm.
#pragma once

#include "base/fixedtext.h"
#include "engine/model/animmodel.h"
#include "engine/model/skelmodel.h"

// Every format class keeps the directory its commands read files from
// (`formatdir`) and the model whose script is running (`formatloading`,
// null outside a load). The format readers fill the meshgroups, shared
// through the meshgroup cache (modelload.h); until a format's reader
// exists its loadmeshgroup answers null and its default parts cannot be
// made. Main thread only.

struct skeleton;
struct boneadjustment;

// ---- bases -----------------------------------------------------------------------------------------

class vertexmodel : public animatedmodel
{
public:
    explicit vertexmodel(const char *name) : animatedmodel(name) {}
};

class skeletalmodel : public animatedmodel
{
public:
    explicit skeletalmodel(const char *name) : animatedmodel(name) {}
    bool skeletal() const override { return true; }
    modelpart *addpart() override;
    // 2 for a model of the same format whose first part's meshgroup shares
    // this model's skeleton, else 0.
    int linktype(animatedmodel *other) override;
};

struct animpartmask;

// A part of a bone model, with the mask of the bones each animation part
// moves: built by the load commands, shared with equal masks once loaded.
class skeletalpart : public modelpart
{
public:
    animpartmask *buildingmask = nullptr; // owned until shared
    const uint8_t *partmask = nullptr;    // the shared mask's bytes
    explicit skeletalpart(animatedmodel *owner) : modelpart(owner) {}
    ~skeletalpart() override;
    // A fresh building mask for the meshgroup's bones (every bone in part 0).
    void initanimparts();
};

// A part of an md2 model, whose file names its own animations.
class md2part : public modelpart
{
public:
    explicit md2part(animatedmodel *owner) : modelpart(owner) {}
    // The classic md2 frame layout: each animation number's frames, and
    // for the moves a speed from the body's top speed.
    void getdefaultanim(animstate &info, int anim, uint32_t varseed, dynent *d) override;
};


// ---- formats ------------------------------------------------------------------------------------------

class md2 : public vertexmodel
{
public:
    static fixedtext formatdir;
    static animatedmodel *formatloading;
    explicit md2(const char *name) : vertexmodel(name) {}
    bool load() override;
    int type() const override { return 0; }
    meshgroup *loadmeshgroup(const char *filename, float) override;
    int linktype(animatedmodel *) override { return 1; }
};

class md3 : public vertexmodel
{
public:
    static fixedtext formatdir;
    static animatedmodel *formatloading;
    explicit md3(const char *name) : vertexmodel(name) {}
    bool load() override;
    int type() const override { return 1; }
    meshgroup *loadmeshgroup(const char *filename, float) override;
    bool loaddefaultparts() override;
};

class md5 : public skeletalmodel
{
public:
    static fixedtext formatdir;
    static animatedmodel *formatloading;
    static dynarray<boneadjustment> adjustments;
    explicit md5(const char *name) : skeletalmodel(name) {}
    bool load() override;
    int type() const override { return 2; }
    meshgroup *loadmeshgroup(const char *filename, float limit) override;
    bool loaddefaultparts() override;
};

class obj : public vertexmodel
{
public:
    static fixedtext formatdir;
    static animatedmodel *formatloading;
    explicit obj(const char *name) : vertexmodel(name) {}
    bool load() override;
    int type() const override { return 3; }
    meshgroup *loadmeshgroup(const char *filename, float limit) override;
    bool loaddefaultparts() override;
};

class smd : public skeletalmodel
{
public:
    static fixedtext formatdir;
    static animatedmodel *formatloading;
    static dynarray<boneadjustment> adjustments;
    explicit smd(const char *name) : skeletalmodel(name) {}
    bool load() override;
    int type() const override { return 4; }
    meshgroup *loadmeshgroup(const char *filename, float limit) override;
    bool loaddefaultparts() override;
};

class iqm : public skeletalmodel
{
public:
    static fixedtext formatdir;
    static animatedmodel *formatloading;
    static dynarray<boneadjustment> adjustments;
    explicit iqm(const char *name) : skeletalmodel(name) {}
    bool load() override;
    int type() const override { return 5; }
    meshgroup *loadmeshgroup(const char *filename, float limit) override;
    bool loaddefaultparts() override;
};
