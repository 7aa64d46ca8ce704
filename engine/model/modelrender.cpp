// Drawing a model: its placement, light and transparency, the part tree with pitch and links, and tag attachments linked in for one draw.
#include "engine/model/modelrender.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/model/modelskin.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/envmaps.h"

// Draws an animated model by walking its parts with a matrix stack kept beside GL's own.
// animatedmodel::render sets the root placement and the shared modelgl state, then hands over to
// renderwithattachments, which links attached models into the root part, draws, and unlinks them
// again. renderpart poses one part, draws its meshes and calls itself for the parts linked to it,
// one stack entry deeper. With animnorender the same walk runs without these matrix and light
// calls to GL, and still reports tag positions. Blending, depth offset and the environment map
// unit are switched on here and left on in modelgl for the models that follow.
static const float RAD = 0.017453292f;

// The entries from 0 to top are in use; each holds the complete placement of a part, not a step
// relative to its parent.
modelmatrixstack modelmatrices;

static vec3 cameraposition()
{
    return makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]);
}

// A pointer, so that the eye position used for the shaders' camera parameter can be replaced; by
// default it is the camera body's origin.
vec3 (*modelcamerapos)() = cameraposition;

static void activeunit(int unit)
{
    if(glActiveTextureARB_)
        glActiveTextureARB_(GLenum(GL_TEXTURE0_ARB + unit));
}

// Pushes a copy of the top entry; false when the stack is full.
static bool pushmodelmatrix()
{
    if(modelmatrices.top + 1 >= MODELMATRIXSTACK)
        return false;
    modelmatrices.matrices[modelmatrices.top + 1] = modelmatrices.matrices[modelmatrices.top];
    modelmatrices.top++;
    return true;
}

static matrix4x4 &topmatrix()
{
    return modelmatrices.matrices[modelmatrices.top];
}

// ---- parts ---------------------------------------------------------------------------------------

// The frames of the part's animation parts into list; false when an
// animation cannot be shown.
static bool partframes(modelpart *part, int anim, int basetime, int basetime2, dynent *d, partanimframes *list)
{
    // The caller's list has room for three entries, so the count is held between 1 and 3.
    int count = std::min(std::max(part->numanimparts, 1), 3);
    for(int i = 0; i < count; i++)
    {
        animstate info;
        // The player has three transition slots, and a part uses them only if all its animation
        // parts fit. With index 2 and two animation parts, 2 + 2 exceeds 3, so both get -1 and
        // play without blending.
        int index = d && part->index >= 0 && part->index + count <= 3 ? part->index + i : -1;
        int blendtime = animationinterpolationtime;
        if(!calcanim(part, i, anim, basetime, basetime2, d, index, info, blendtime))
            return false;
        partanimframes &f = list[i];
        f.owner = part;
        setanimframes(f.cur, info);
        // The previous frames start as a copy of the current ones with a full weight, which means
        // no blend.
        f.prev = f.cur;
        f.interp = 1;
        if(index >= 0)
        {
            const animtransition &a = d->animtransitions[index];
            int delta = gamemillis - a.lastswitch;
            if(a.prev.range > 0 && delta < blendtime)
            {
                setanimframes(f.prev, a.prev);
                // interp runs from 0 to 1 over blendtime: 60 ms after a switch with a blendtime of
                // 150 it is 0.4. The max covers a switch time that lies ahead of the game clock.
                f.interp = std::max(float(delta), 0.0f) / float(blendtime);
            }
        }
    }
    return true;
}

// The part's pitch in degrees after its scale, offset, limits and the
// animations that take none.
static float partpitch(const modelpart *part, float pitch, const partanimframes &f)
{
    // A pitch of 40 with scale 0.5 and offset 10 gives 30, and limits of -20 and 20 then cut it to
    // 20. Both limits at zero mean no limits.
    float p = pitch * part->pitchscale + part->pitchoffset;
    if(part->pitchmin != 0 || part->pitchmax != 0)
        p = std::min(std::max(p, part->pitchmin), part->pitchmax);
    // a broken pitch from a model script or the game turns nothing
    if(!std::isfinite(p))
        return 0;
    // Pitch fades along with the animation blend: out when the new animation takes none, in when
    // only the old one took none, and it stays 0 when neither takes it.
    bool prevnopitch = f.interp < 1 && (f.prev.anim & animnopitch);
    if(f.cur.anim & animnopitch)
        p *= prevnopitch ? 0 : 1 - f.interp;
    else if(prevnopitch)
        p *= f.interp;
    return p;
}

void renderpart(modelpart *part, int anim, int basetime, int basetime2, float pitch, const vec3 &axis, const vec3 &forward, dynent *d,
                partanimframes *list)
{
    animatedmodel *m = part->model;
    // a placement, scale or offset that is not finite would put NaN into
    // GL; nothing of such a part is drawn
    if(!matrixfinite(topmatrix()) || !std::isfinite(m->scale) || !std::isfinite(part->translate[0]) ||
       !std::isfinite(part->translate[1]) || !std::isfinite(part->translate[2]))
        return;
    // With animreuse the list must already hold frames from an earlier call. This and the checks
    // above come before anything is pushed, so returning here leaves both matrix stacks balanced.
    if(!(anim & animreuse) && !partframes(part, anim, basetime, basetime2, d, list))
        return;

    // The world axis is brought into the part's own space before the pitch is applied. A turn
    // about an axis leaves that axis in place, so rdir stays right afterwards.
    vec3 rdir = matrixinverserotate(topmatrix(), axis);
    float p = partpitch(part, pitch, list[0]);
    if(p != 0)
    {
        // the pitch needs a stack entry: a part nested too deep is not drawn
        if(!pushmodelmatrix())
            return;
        matrixrotate(topmatrix(), p * RAD, rdir);
    }
    const matrix4x4 &top = topmatrix();
    // The forward direction does change with the pitch, so it is taken from the pitched matrix.
    vec3 rforward = matrixinverserotate(top, forward);
    bool shaders = renderpath != 0;

    if(!(anim & animnorender))
    {
        glPushMatrix();
        glMultMatrixf(top.v);
        // Scaling comes before the offset, so translate counts in unscaled model units.
        if(m->scale != 1)
            glScalef(m->scale, m->scale, m->scale);
        if(part->translate[0] != 0 || part->translate[1] != 0 || part->translate[2] != 0)
            glTranslatef(part->translate[0], part->translate[1], part->translate[2]);
        // The environment map unit gets this part's placement as its texture matrix; render puts
        // the identity back once the whole model is drawn.
        if(shaders && modelgl.envmapunitindex >= 0)
        {
            activeunit(modelgl.envmapunitindex);
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(top.v);
            glMatrixMode(GL_MODELVIEW);
            activeunit(0);
        }
    }
    if(!(anim & (animnorender | animnoskin)) && shaders)
    {
        vec3 ld = matrixinverserotate(top, makevec3(modelgl.lightdir[0], modelgl.lightdir[1], modelgl.lightdir[2]));
        putenvparam("lightdir", SHPARAM_VERTEX, 0, ld.x, ld.y, ld.z, 0);
        putenvparam("lightdir", SHPARAM_PIXEL, 0, ld.x, ld.y, ld.z, 0);
        // Undoes the drawing order to get the eye in mesh coordinates: placement, then scale, then
        // offset. An eye at x = 10 with scale 2 and offset 1 becomes 10 / 2 - 1 = 4. A zero scale
        // is kept from dividing.
        vec3 cam = vecscale(matrixinverseplace(top, modelcamerapos()), m->scale != 0 ? 1 / m->scale : 0);
        cam = vecsub(cam, makevec3(part->translate[0], part->translate[1], part->translate[2]));
        putenvparam("camera", SHPARAM_VERTEX, 1, cam.x, cam.y, cam.z, 1);
    }

    if(part->meshes)
        part->meshes->render(list, pitch, rdir, rforward, d, part);

    // The GL matrix goes back before the links are drawn, because each linked part multiplies in
    // its complete placement and would otherwise get this one twice.
    if(!(anim & animnorender))
        glPopMatrix();

    if(!(anim & animreuse))
        for(int i = 0; i < part->links.count; i++)
        {
            partlink &l = part->links[i];
            matrix4x4 &lm = l.matrix;
            float s = m->scale;
            // Moves the link by its offset along its own axes, scaled like the model. The result
            // is added into the link's matrix in place, so that matrix must be set anew for each
            // draw or the offsets would pile up.
            for(int k = 0; k < 3; k++)
                lm.v[12 + k] += s * (lm.v[k] * l.translate[0] + lm.v[4 + k] * l.translate[1] + lm.v[8 + k] * l.translate[2]);
            // A full stack drops this link and what hangs from it, while the other links are still
            // tried.
            if(modelmatrices.top + 1 >= MODELMATRIXSTACK)
                continue;
            modelmatrices.matrices[modelmatrices.top + 1] = matrix4x4();
            matrixmultiply(modelmatrices.matrices[modelmatrices.top + 1], topmatrix(), lm);
            modelmatrices.top++;
            if(!matrixfinite(topmatrix()))
            {
                modelmatrices.top--;
                continue;
            }
            // The entry now holds the tag's world placement, so its last column is the position
            // asked for. It is written for links without a part too.
            if(l.pos)
            {
                const matrix4x4 &t = topmatrix();
                l.pos[0] = t.v[12];
                l.pos[1] = t.v[13];
                l.pos[2] = t.v[14];
            }
            if(l.part)
            {
                partanimframes sub[3];
                memset(sub, 0, sizeof(sub));
                // A negative link animation means that the part follows its parent's animation and
                // times. Otherwise it plays its own and takes only the flag bits from the parent.
                if(l.anim < 0)
                    renderpart(l.part, anim, basetime, basetime2, pitch, axis, forward, d, sub);
                else
                    renderpart(l.part, l.anim | (anim & animflags), l.basetime, 0, pitch, axis, forward, d, sub);
            }
            modelmatrices.top--;
        }

    // p has not changed since the push, so this test matches it exactly.
    if(p != 0)
        modelmatrices.top--;
}

// ---- attachments -------------------------------------------------------------------------------

// The attachment's model as an animated one with a part, when it is loaded.
static animatedmodel *attachedmodel(const tagattachment &a)
{
    // The kind of model must be checked before the cast. Callers may use parts[0] without a
    // further test, because a model with no parts is refused.
    if(!a.attached || !isanimatedmodel(a.attached))
        return nullptr;
    // every model of the six formats derives from the animated base
    animatedmodel *m = static_cast<animatedmodel *>(a.attached);
    return m->loaded && !m->parts.empty() ? m : nullptr;
}

void renderwithattachments(animatedmodel *m, int anim, int basetime, int basetime2, float pitch, const vec3 &axis, const vec3 &forward,
                           dynent *d, tagattachment *a)
{
    if(m->parts.empty())
        return;
    modelpart *root = m->parts[0];
    const vec3 zero = makevec3(0, 0, 0);
    int count = 0;
    if(a)
    {
        // Attachments take the animation slots after the model's own parts. If the model uses slot
        // 0 only, attachments of one animation part get 1, 2 and 3, and the last no longer fits
        // the three slots partframes accepts.
        int next = m->parts.last()->index + m->parts.last()->numanimparts;
        for(; a[count].tag; count++)
        {
            tagattachment &t = a[count];
            if(animatedmodel *other = attachedmodel(t))
            {
                modelpart *p = other->parts[0];
                switch(m->linktype(other))
                {
                case 0:
                    // A linked attachment is drawn by renderpart as a child of the root. An index
                    // of -1 records that the tag was not linked, so the cleanup does not unlink
                    // it.
                    p->index = linkattag(root, p, t.tag, zero, t.anim, t.basetime, t.pos) ? next : -1;
                    next += p->numanimparts;
                    break;
                case 1:
                    p->index = next;
                    next += p->numanimparts;
                    break;
                default:
                    break;
                }
            }
            else if(t.pos)
                linkattag(root, nullptr, t.tag, zero, 0, 0, t.pos);
        }
    }

    partanimframes frames[3];
    // The root's draw fills these frames, and attachments of type 2 reuse them below, so the root
    // must be drawn first.
    memset(frames, 0, sizeof(frames));
    renderpart(root, anim, basetime, basetime2, pitch, axis, forward, d, frames);

    // Links are taken off in the reverse of the order in which they were added.
    for(int i = count - 1; i >= 0; i--)
    {
        tagattachment &t = a[i];
        if(animatedmodel *other = attachedmodel(t))
        {
            modelpart *p = other->parts[0];
            switch(m->linktype(other))
            {
            case 1:
            {
                partanimframes sub[3];
                memset(sub, 0, sizeof(sub));
                renderpart(p, anim, basetime, basetime2, pitch, axis, forward, d, sub);
                // The index goes back to the first slot, since the attached model may next be
                // drawn by itself.
                p->index = 0;
                break;
            }
            case 2:
                // Drawn in the root's place with the root's frames, so it moves exactly with the
                // body; animreuse also keeps it from drawing its own links.
                renderpart(p, anim | animreuse, basetime, basetime2, pitch, axis, forward, d, frames);
                break;
            default:
                if(p->index >= 0)
                    unlinkpart(root, p);
                p->index = 0;
                break;
            }
        }
        else if(t.pos)
            unlinkpart(root, nullptr);
    }
}

// ---- the model's draw ----------------------------------------------------------------------------

void animatedmodel::render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, dynent *d, tagattachment *a,
                           const vec3 &color, const vec3 &dir, float transparent)
{
    if(!loaded)
        return;
    modelmatrices.top = 0;
    matrix4x4 &root = modelmatrices.matrices[0];
    root = matrixidentity();
    // A turn about -y lifts the forward direction for a positive pitch.
    vec3 axis = makevec3(0, -1, 0), forward = makevec3(1, 0, 0);
    // a running ragdoll's pose is in world space already
    if(!(d && d->ragdoll && !(anim & animragdoll)))
    {
        matrixtranslate(root, o);
        // The spin is in degrees per second: 90 after 2000 ms with a yaw of 10 gives 190. Axis and
        // forward are turned by this yaw but not by offsetyaw below, which therefore turns the
        // mesh without tilting the pitch axis. At a yaw of 90, forward is (0, 1, 0) and the axis
        // (1, 0, 0).
        matrixrotatez(root, (spinyaw * float(gamemillis) / 1000 + yaw) * RAD);
        axis = matrixrotatevector(root, axis);
        forward = matrixrotatevector(root, forward);
        pitch = spinpitch * float(gamemillis) / 1000 + offsetpitch + pitch;
        if(offsetyaw != 0)
            matrixrotatez(root, offsetyaw * RAD);
    }
    else
        pitch = 0;

    // Leaves before any drawing state is touched, and without marking d as drawn.
    if(anim & animnorender)
    {
        renderwithattachments(this, anim, basetime, basetime2, pitch, axis, forward, d, a);
        return;
    }

    bool shaders = renderpath != 0;
    if(!(anim & animnoskin) && !shaders && lightmodels)
    {
        // The last value of 0 makes it a directional light. GL transforms it by the matrix current
        // at this call, so it is set before a part pushes its own.
        GLfloat pos[4] = {dir.x * 1000, dir.y * 1000, dir.z * 1000, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, pos);
    }
    modelgl.transparency = transparent;
    modelgl.lightdir[0] = dir.x;
    modelgl.lightdir[1] = dir.y;
    modelgl.lightdir[2] = dir.z;
    modelgl.lightcolor[0] = color.x;
    modelgl.lightcolor[1] = color.y;
    modelgl.lightcolor[2] = color.z;
    bool envmap = envmapped();
    // One environment-mapped attachment is enough to need the unit, even when the body has no such
    // skin.
    for(int i = 0; !envmap && a && a[i].tag; i++)
        envmap = a[i].attached && a[i].attached->envmapped();
    if(envmap)
        modelgl.envmapunitindex = 2;
    if(modelgl.envmapunitindex >= 0)
        modelgl.modelenvmap = envmapbyindex(nearestenvmap(&o.x));

    if(depthoffset && !modelgl.depthoffset)
    {
        enablepolyoffset(GL_POLYGON_OFFSET_FILL);
        modelgl.depthoffset = true;
    }
    if(modelgl.envmapunitindex >= 0)
    {
        if(shaders)
            putenvparam("lightdirworld", SHPARAM_PIXEL, 1, dir.x, dir.y, dir.z, 0);
        else
        {
            activeunit(modelgl.envmapunitindex);
            combinetexunit(modelgl.envmapunitindex, "T , P @ Pa",
                           glcaps.hastexenvcrossbar || glcaps.hastexenvcombine4 ? "Ca * $1a" : "= Ca");
            setenvmatrix();
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(view.envmatrix);
            glMatrixMode(GL_MODELVIEW);
            activeunit(0);
        }
    }

    if(transparent < 1)
    {
        if(anim & animghost)
        {
            // A ghost shows only where it lies behind what is already drawn, and leaves the depth
            // buffer unchanged.
            glDepthFunc(GL_GREATER);
            glDepthMask(GL_FALSE);
        }
        else if(alphadepth)
        {
            // This first pass writes depth alone. The second passes only at the nearest surface,
            // so the inside and far side of the model do not blend through; that needs GL_LEQUAL,
            // as the depths are equal.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            renderwithattachments(this, anim | animnoskin, basetime, basetime2, pitch, axis, forward, d, a);
            // While alphamasking is set, the alpha channel stays protected from writes.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, alphamasking ? GL_FALSE : GL_TRUE);
            glDepthFunc(GL_LEQUAL);
        }
        if(!modelgl.blending)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            modelgl.blending = true;
        }
    }

    renderwithattachments(this, anim, basetime, basetime2, pitch, axis, forward, d, a);

    if(modelgl.envmapunitindex >= 0)
    {
        activeunit(modelgl.envmapunitindex);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        activeunit(0);
    }
    if(transparent < 1)
    {
        // Undoes both the ghost's and the depth pass's settings.
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }
    if(d)
        d->lastrender = gamemillis;
}
