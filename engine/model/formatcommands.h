// The per-format model commands: what each format's command set acts on, and the handlers that live beside the formats' loading code.
#pragma once

#include "base/dynarray.h"
#include "base/fixedtext.h"

// Every format (md2, md3, md5, obj, smd, iqm, in the order of their type
// ids and of their registration) has one `formatcommandset`: its command
// prefix, the directory its commands read files from (`formatdir`), the
// model whose configuration script runs (`formatloading`, null at other
// times) and, for the bone formats, the bone adjustments its animation
// readers apply. The records refer to the format classes' own statics.
// All commands act on the last part of the loading model. Main thread only.

class animatedmodel;
class modelpart;
struct boneadjustment;

enum
{
    FORMATMD2 = 0,
    FORMATMD3,
    FORMATMD5,
    FORMATOBJ,
    FORMATSMD,
    FORMATIQM,
    NUMMODELFORMATS
};

struct formatcommandset
{
    const char *prefix;
    fixedtext &dir;
    animatedmodel *&loading;
    dynarray<boneadjustment> *adjustments; // null for the vertex formats
};

extern formatcommandset formatcommandsets[NUMMODELFORMATS];

// The last part of the loading model of the format; null, after the
// information line "<prefix>not loading an <format>", when none is loading
// or it has no part yet.
modelpart *formatlastpart(const formatcommandset &f, const char *prefix);

// ---- argument conversions, shared with the model-wide commands -----------------------------------

// An integer percentage: x / 100 when positive, 0 when negative, zero when 0.
float modelpercent(int x, float zero);
// An alpha-test cut-off clamped to 0..1 (NaN gives 0).
float modelalphatest(float v);
// The float argument, or 0 when it is not finite.
float finiteargument(const float *v);

// ---- vertex formats (modelload.cpp) --------------------------------------------------------------

// md3load and objload: adds a part and reads its meshgroup from the file
// in the format's directory, smoothing within angle (degrees).
void vertexload(int format, const char *file, float angle);

// ---- bone formats (skelcommands.cpp) -------------------------------------------------------------

void skelload(int format, const char *file, const char *skel, float angle);
void skeltag(int format, const char *bone, const char *tag, float tx, float ty, float tz, float rx, float ry, float rz);
void skelanim(int format, const char *pattern, const char *file, float speed, int priority, int startoffset, int endoffset);
void skelanimpart(int format, const char *list);
void skelpitchtarget(int format, const char *bone, const char *file, int offset, float pitchmin, float pitchmax);
void skelpitchcorrect(int format, const char *bone, const char *target, float scale, float pitchmin, float pitchmax);
void skeladjust(int format, const char *bone, float yaw, float pitch, float roll, float tx, float ty, float tz);
