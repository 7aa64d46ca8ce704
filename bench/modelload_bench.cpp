// Loading generated md5, iqm and smd meshes of 10000 and 65000 vertices through our readers, beside libassimp importing the same files into our output (joined vertices with bone weights, normals) and plainly, with the ratios.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/skelmodel.h"

namespace
{

// A grid of COLS columns on a chain of BONES bones along y; every vertex
// blends the two bones nearest its row, as a real character's skin does.
const int COLS = 100, BONES = 4;

struct gridmesh
{
    int rows = 0;
    int numverts() const { return COLS * rows; }
    int numtris() const { return 2 * (COLS - 1) * (rows - 1); }

    explicit gridmesh(int verts) : rows(verts / COLS) {}

    void position(int v, float p[3]) const
    {
        p[0] = float(v % COLS) * 0.1f;
        p[1] = float(v / COLS) * 0.1f;
        p[2] = 0.05f * std::sin(float(v % COLS) * 0.3f);
    }
    void uv(int v, float t[2]) const
    {
        t[0] = float(v % COLS) / float(COLS - 1);
        t[1] = float(v / COLS) / float(rows - 1);
    }
    // Bones b and b + 1 with weight w on b.
    void blend(int v, int &b, float &w) const
    {
        const float along = float(v / COLS) / float(rows) * float(BONES - 1);
        b = int(along);
        if(b > BONES - 2)
            b = BONES - 2;
        w = 1 - (along - float(b));
        // weights on the grid's byte scale, so every format holds the same numbers
        w = std::round(w * 255) / 255;
    }
    void triangle(int t, int c[3]) const
    {
        const int cell = t / 2, x = cell % (COLS - 1), y = cell / (COLS - 1), v = y * COLS + x;
        if(t % 2 == 0)
            c[0] = v, c[1] = v + 1, c[2] = v + COLS + 1;
        else
            c[0] = v, c[1] = v + COLS + 1, c[2] = v + COLS;
    }
    float bonebase(int b) const { return float(b) * float(rows) * 0.1f / float(BONES - 1); }
};

std::string md5text(const gridmesh &g)
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumJoints " << BONES << "\nnumMeshes 1\n\njoints {\n";
    for(int b = 0; b < BONES; b++)
        o << "\"bone" << b << "\" " << b - 1 << " ( 0 " << g.bonebase(b) << " 0 ) ( 0 0 0 )\n";
    o << "}\n\nmesh {\nshader \"skin\"\n\nnumverts " << g.numverts() << "\n";
    for(int v = 0; v < g.numverts(); v++)
    {
        float t[2];
        g.uv(v, t);
        o << "vert " << v << " ( " << t[0] << " " << t[1] << " ) " << 2 * v << " 2\n";
    }
    o << "\nnumtris " << g.numtris() << "\n";
    for(int t = 0; t < g.numtris(); t++)
    {
        int c[3];
        g.triangle(t, c);
        o << "tri " << t << " " << c[0] << " " << c[1] << " " << c[2] << "\n";
    }
    o << "\nnumweights " << 2 * g.numverts() << "\n";
    for(int v = 0; v < g.numverts(); v++)
    {
        float p[3], w = 0;
        int b = 0;
        g.position(v, p);
        g.blend(v, b, w);
        // the joints are unrotated, so a weight's offset is the position less the joint's
        for(int k = 0; k < 2; k++)
            o << "weight " << 2 * v + k << " " << b + k << " " << (k ? 1 - w : w) << " ( " << p[0] << " " << p[1] - g.bonebase(b + k) << " "
              << p[2] << " )\n";
    }
    o << "}\n";
    return o.str();
}

std::string smdtext(const gridmesh &g)
{
    std::ostringstream o;
    o << "version 1\nnodes\n";
    for(int b = 0; b < BONES; b++)
        o << b << " \"bone" << b << "\" " << b - 1 << "\n";
    o << "end\nskeleton\ntime 0\n";
    for(int b = 0; b < BONES; b++)
        o << b << " 0 " << (b ? g.bonebase(b) - g.bonebase(b - 1) : 0) << " 0 0 0 0\n";
    o << "end\ntriangles\n";
    for(int t = 0; t < g.numtris(); t++)
    {
        int c[3];
        g.triangle(t, c);
        o << "skin\n";
        for(int v : c)
        {
            float p[3], uv[2], w = 0;
            int b = 0;
            g.position(v, p);
            g.uv(v, uv);
            g.blend(v, b, w);
            o << b << " " << p[0] << " " << p[1] << " " << p[2] << " 0 0 1 " << uv[0] << " " << uv[1] << " 2 " << b << " " << w << " " << b + 1
              << " " << 1 - w << "\n";
        }
    }
    o << "end\n";
    return o.str();
}

template<class T>
void appendvalue(std::string &out, T v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof(v));
}

// Version 2, little-endian as the format is: one mesh, the joints, no animation.
std::string iqmbytes(const gridmesh &g)
{
    std::string text("\0body\0skin\0", 11);
    std::vector<uint32_t> bonenames;
    for(int b = 0; b < BONES; b++)
    {
        bonenames.push_back(uint32_t(text.size()));
        text += "bone" + std::to_string(b);
        text += '\0';
    }
    while(text.size() % 4)
        text += '\0';
    const uint32_t nverts = uint32_t(g.numverts()), ntris = uint32_t(g.numtris());
    std::string pos, uv, norm, idx, wt;
    for(int v = 0; v < g.numverts(); v++)
    {
        float p[3], t[2], w = 0;
        int b = 0;
        g.position(v, p);
        g.uv(v, t);
        g.blend(v, b, w);
        for(float f : p)
            appendvalue(pos, f);
        for(float f : t)
            appendvalue(uv, f);
        for(float f : {0.f, 0.f, 1.f})
            appendvalue(norm, f);
        const uint8_t bones[4] = {uint8_t(b), uint8_t(b + 1), 0, 0};
        const uint8_t bytes[4] = {uint8_t(std::lround(w * 255)), uint8_t(255 - std::lround(w * 255)), 0, 0};
        idx.append(reinterpret_cast<const char *>(bones), 4);
        wt.append(reinterpret_cast<const char *>(bytes), 4);
    }
    struct vertexarray
    {
        uint32_t type, format, size;
        const std::string *values;
    };
    // types: position, texture coordinates, normal, blend indexes, blend weights; formats: 7 float, 1 unsigned byte
    const vertexarray arrays[5] = {{0, 7, 3, &pos}, {1, 7, 2, &uv}, {2, 7, 3, &norm}, {4, 1, 4, &idx}, {5, 1, 4, &wt}};
    const uint32_t textofs = 124, arraysofs = textofs + uint32_t(text.size());
    std::string records, data;
    uint32_t at = arraysofs + 20 * 5;
    for(const vertexarray &a : arrays)
    {
        for(uint32_t v : {a.type, 0u, a.format, a.size, at})
            appendvalue(records, v);
        data += *a.values;
        at += uint32_t(a.values->size());
    }
    const uint32_t meshofs = at, triofs = meshofs + 24, jointofs = triofs + 12 * ntris;
    std::string rest;
    for(uint32_t v : {1u, 6u, 0u, nverts, 0u, ntris})
        appendvalue(rest, v);
    for(int t = 0; t < g.numtris(); t++)
    {
        int c[3];
        g.triangle(t, c);
        for(int v : c)
            appendvalue(rest, uint32_t(v));
    }
    for(int b = 0; b < BONES; b++)
    {
        appendvalue(rest, bonenames[size_t(b)]);
        appendvalue(rest, int32_t(b - 1));
        const float joint[10] = {0, b ? g.bonebase(b) - g.bonebase(b - 1) : 0, 0, 0, 0, 0, 1, 1, 1, 1};
        for(float f : joint)
            appendvalue(rest, f);
    }
    const uint32_t total = jointofs + 48 * BONES;
    std::string out("INTERQUAKEMODEL\0", 16);
    const uint32_t fields[27] = {2,        total, 0,       uint32_t(text.size()), textofs, 1, meshofs, 5, nverts, arraysofs, ntris, triofs, 0, BONES,
                                 jointofs, 0,     0,       0,                     0,       0, 0,       0, 0,      0,         0,     0,      0};
    for(uint32_t v : fields)
        appendvalue(out, v);
    return out + text + records + data + rest;
}

// The generated files, written once per run into a private directory that goes at exit.
struct benchfiles
{
    std::filesystem::path dir;
    std::map<std::string, std::string> paths;

    benchfiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "modelloadXXXXXX").string();
        if(mkdtemp(pattern.data()))
            dir = pattern;
    }
    ~benchfiles()
    {
        std::error_code ignored;
        if(!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }

    const std::string &file(const std::string &ext, int verts)
    {
        const std::string name = std::to_string(verts) + "." + ext;
        auto found = paths.find(name);
        if(found != paths.end())
            return found->second;
        gridmesh g(verts);
        const std::string bytes = ext == "md5mesh" ? md5text(g) : ext == "smd" ? smdtext(g) : iqmbytes(g);
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return paths[name] = path;
    }
};

benchfiles files;

skeletalmeshgroup *loadours(const std::string &ext, const std::string &path)
{
    if(ext == "md5mesh")
        return loadmd5meshgroup(path.c_str(), nullptr, 2);
    if(ext == "smd")
        return loadsmdmeshgroup(path.c_str(), nullptr);
    return loadiqmmeshgroup(path.c_str(), nullptr);
}

int loadedvertices(const skeletalmeshgroup *g)
{
    int n = 0;
    for(const mesh *m : g->meshes)
        n += static_cast<const skeletalmesh *>(m)->numverts;
    return n;
}

// What our readers make of a file: one vertex per distinct corner (md5 and
// iqm keep the file's, smd merges equal ones), smoothed normals for md5
// (whose file has none). assimp's plain import gives one vertex per
// triangle corner for md5 and smd (5.9 times ours) and no normals for md5;
// joining the vertices and making the normals gives our output, but its
// joining of vertices with bone weights takes 20 s for 65000 vertices.
const unsigned ASSIMPSAME = aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals;

double secondssince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct assimprun
{
    double seconds = 0;
    int vertices = 0, normals = 0;
    std::string error;
};

assimprun runassimp(const std::string &path, unsigned steps)
{
    assimprun r;
    const auto start = std::chrono::steady_clock::now();
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, steps);
    if(!scene)
    {
        r.error = "assimp refused " + path + ": " + importer.GetErrorString();
        return r;
    }
    for(unsigned i = 0; i < scene->mNumMeshes; i++)
    {
        r.vertices += int(scene->mMeshes[i]->mNumVertices);
        r.normals += scene->mMeshes[i]->HasNormals() ? int(scene->mMeshes[i]->mNumVertices) : 0;
    }
    benchmark::DoNotOptimize(scene);
    r.seconds = secondssince(start);
    return r;
}

// Our reader beside assimp set to make the same output (joined vertices
// with their bone weights, normals), alternately in every iteration so that
// both meet the machine's load alike: the medians side by side and their
// ratio (target: at most 1.5). assimp's plain import is timed beside them
// for reference; its vertices are one per triangle corner. Each iteration
// checks assimp's joined vertex count against ours. The 65000-vertex files
// take assimp about 20 s each to join (--benchmark_filter=/10000 leaves
// them out):
//
//   taskset -c 2 build-bench/bench/modelload_bench --benchmark_counters_tabular=true
void loadpair(benchmark::State &state, const std::string &ext)
{
    const std::string &path = files.file(ext, int(state.range(0)));
    std::vector<double> ours, same, plain;
    int ourverts = 0, plainverts = 0;
    for(auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        skeletalmeshgroup *g = loadours(ext, path);
        const double mine = secondssince(start);
        if(!g)
        {
            state.SkipWithError(("our reader refused " + path).c_str());
            return;
        }
        ourverts = loadedvertices(g);
        delete g;
        const assimprun joined = runassimp(path, ASSIMPSAME);
        const assimprun raw = runassimp(path, 0);
        if(!joined.error.empty() || !raw.error.empty())
        {
            state.SkipWithError((joined.error + raw.error).c_str());
            return;
        }
        if(joined.vertices != ourverts || joined.normals != ourverts)
        {
            state.SkipWithError(("assimp's joined import: " + std::to_string(joined.vertices) + " vertices (" + std::to_string(joined.normals) +
                                 " with normals) against our " + std::to_string(ourverts))
                                    .c_str());
            return;
        }
        plainverts = raw.vertices;
        ours.push_back(mine);
        same.push_back(joined.seconds);
        plain.push_back(raw.seconds);
        state.SetIterationTime(mine);
    }
    state.counters["ours_ms"] = median(ours) * 1000;
    state.counters["assimpsame_ms"] = median(same) * 1000;
    state.counters["ours/assimpsame"] = median(same) > 0 ? median(ours) / median(same) : 0;
    state.counters["assimpplain_ms"] = median(plain) * 1000;
    state.counters["vertices"] = ourverts;
    state.counters["assimpplain_vertices"] = plainverts;
}

BENCHMARK_CAPTURE(loadpair, md5, std::string("md5mesh"))->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(loadpair, iqm, std::string("iqm"))->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(loadpair, smd, std::string("smd"))->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
// fewer rounds of the large files, whose joined import takes assimp a while
BENCHMARK_CAPTURE(loadpair, md5, std::string("md5mesh"))->Arg(65000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(loadpair, iqm, std::string("iqm"))->Arg(65000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(loadpair, smd, std::string("smd"))->Arg(65000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
