// CPU skinning of a 20000-vertex mesh with 1, 2 and 4 weights, matrices against dual quaternions, beside one plain 3x4 matrix loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/memory.h"
#include "engine/model/skelmodel.h"

namespace
{

const int numverts = 20000, numbones = 32;

// The constructor's order matters: blends are added while the vertices are made, then sorted, and
// blendbones runs last because it reads the finished pose.
struct skinscene
{
    skeletalmeshgroup group;
    skeletalmesh *mesh = nullptr;
    bonecacheentry pose;
    blendcacheentry blended;
    std::vector<uint8_t> out;

    // The arrays below hold four entries, so weights must be 1 to 4. The fixed seed gives every
    // scene with the same weight count the same mesh and pose, which makes the two skinning forms
    // comparable.
    explicit skinscene(int weights)
    {
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> u(-1, 1), w(0.1f, 1);
        shareskeleton(&group, nullptr);
        skeleton *s = group.skel;
        s->bones = new bonerecord[numbones];
        s->numbones = numbones;
        s->numframes = 1;
        s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * numbones));
        mesh = new skeletalmesh;
        mesh->group = &group;
        mesh->numverts = numverts;
        mesh->verts = meshalloc<skeletalvertex>(numverts);
        // The global qualifier is needed because the member mesh hides the type of that name
        // inside this struct.
        dynarrayadd(group.meshes, static_cast<::mesh *>(mesh));
        for(int i = 0; i < numverts; i++)
        {
            skeletalvertex &v = mesh->verts[i];
            v.pos[0] = u(rng) * 10, v.pos[1] = u(rng) * 10, v.pos[2] = u(rng) * 10;
            v.norm[2] = 1;
            int bones[4];
            float ws[4];
            for(int k = 0; k < weights; k++)
            {
                // Seven vertices in a row share their bones, and the steps of 3 keep one vertex's
                // bones distinct. Vertex 700 with four weights gets bones 4, 7, 10 and 13, since
                // 700 / 7 = 100 and 100 % 32 = 4.
                bones[k] = (i / 7 + k * 3) % numbones;
                // Each weight is at least 0.1, so no influence vanishes; the weights are not
                // scaled to sum to one here.
                ws[k] = w(rng);
            }
            int size = 0;
            v.blend = addblendcombination(&group, bones, ws, weights, size);
        }
        sortblendcombinations(&group);
        prepareskeleton(s);
        s->usegpuskin = false;
        s->usematrixskin = true;
        buildskeletalbuffers(&group, true, false, group.skincache[0]);
        pose.bdata = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * numbones));
        pose.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * numbones));
        for(int b = 0; b < numbones; b++)
        {
            quaternion q = makequaternion(u(rng), u(rng), u(rng), u(rng));
            quatnormalize(q);
            dualquatfromrotation(pose.bdata[b], q, makevec3(u(rng), u(rng), u(rng)));
            // The matrix is derived from the same unit dual quaternion, so both forms describe one
            // pose and differ only in the skinning arithmetic.
            affinefromdualquat(pose.mdata[b], pose.bdata[b]);
        }
        blendbones(&group, pose, blended);
        // 32 bytes are eight floats a vertex, the stride onematrix also steps by; the buffer comes
        // to 640000 bytes.
        out.resize(size_t(numverts) * 32);
    }
    ~skinscene()
    {
        memfree(pose.bdata);
        memfree(pose.mdata);
        memfree(blended.bdata);
        memfree(blended.mdata);
    }
};

void skinmatrices(benchmark::State &state)
{
    // Built before the timed loop, so the setup does not count.
    skinscene scene(int(state.range(0)));
    for(auto _ : state)
    {
        skinwithmatrices(scene.mesh, scene.pose.mdata, scene.blended.mdata, numbones, true, false, scene.out.data());
        benchmark::DoNotOptimize(scene.out.data());
    }
    state.SetItemsProcessed(state.iterations() * numverts);
}
BENCHMARK(skinmatrices)->Arg(1)->Arg(2)->Arg(4);

void skindualquaternions(benchmark::State &state)
{
    skinscene scene(int(state.range(0)));
    for(auto _ : state)
    {
        skinwithdualquaternions(scene.mesh, scene.pose.bdata, scene.blended.bdata, numbones, true, false, scene.out.data());
        benchmark::DoNotOptimize(scene.out.data());
    }
    state.SetItemsProcessed(state.iterations() * numverts);
}
BENCHMARK(skindualquaternions)->Arg(1)->Arg(2)->Arg(4);

// The baseline: one matrix over the same vertices into the same layout.
void onematrix(benchmark::State &state)
{
    skinscene scene(1);
    // A local copy, so that the float writes through o cannot force the matrix to be reloaded for
    // each vertex.
    const affinematrix m = scene.pose.mdata[0];
    for(auto _ : state)
    {
        float *o = reinterpret_cast<float *>(scene.out.data());
        for(int i = 0; i < numverts; i++, o += 8)
        {
            const float *p = scene.mesh->verts[i].pos, *n = scene.mesh->verts[i].norm;
            o[0] = m.a.x * p[0] + m.a.y * p[1] + m.a.z * p[2] + m.a.w;
            o[1] = m.b.x * p[0] + m.b.y * p[1] + m.b.z * p[2] + m.b.w;
            o[2] = m.c.x * p[0] + m.c.y * p[1] + m.c.z * p[2] + m.c.w;
            // The normal takes no translation (w) because it is a direction. Floats 3 and 4 of
            // each vertex are not written.
            o[5] = m.a.x * n[0] + m.a.y * n[1] + m.a.z * n[2];
            o[6] = m.b.x * n[0] + m.b.y * n[1] + m.b.z * n[2];
            o[7] = m.c.x * n[0] + m.c.y * n[1] + m.c.z * n[2];
        }
        benchmark::DoNotOptimize(scene.out.data());
    }
    state.SetItemsProcessed(state.iterations() * numverts);
}
BENCHMARK(onematrix);

} // namespace
