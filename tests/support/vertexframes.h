// What the model data tests read of a loaded vertex model (its meshes, an
// animation's frames, a frame's positions), the check that assimp reads an
// md3 as the game does, and the check that a data script remade a model
// directory's files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/animmodel.h"
#include "engine/model/vertmodel.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

inline vertexmeshgroup *meshesof(model *m)
{
    animatedmodel *a = static_cast<animatedmodel *>(m);
    return a->parts.empty() ? nullptr : static_cast<vertexmeshgroup *>(a->parts[0]->meshes);
}

// The first animation variant of number n of the model's first part, or {-1, -1}.
inline animspec variantof(model *m, int n)
{
    const modelpart *p = static_cast<animatedmodel *>(m)->parts[0];
    if(!p->anims[0] || p->anims[0][n].empty())
        return {-1, -1, 0, 0};
    return p->anims[0][n][0];
}

// A frame's vertex positions, all meshes in order.
inline std::vector<float> framepositions(vertexmeshgroup *g, int frame)
{
    std::vector<float> out;
    for(mesh *me : g->meshes)
    {
        const vertexmesh *v = static_cast<const vertexmesh *>(me);
        for(int i = 0; i < v->numverts; i++)
            for(int k = 0; k < 3; k++)
                out.push_back(v->verts[frame * v->numverts + i].pos[k]);
    }
    return out;
}

// The tags assimp lists under the root of an md3's node hierarchy.
inline std::vector<std::string> assimptags(const std::string &path)
{
    std::vector<std::string> tags;
    std::string out;
    if(!runcommand("assimp info " + shellquote(path) + " 2>&1", out))
        return tags;
    const size_t from = out.find("Node hierarchy:");
    if(from == std::string::npos)
        return tags;
    std::istringstream lines(out.substr(from));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line); // the root
    while(std::getline(lines, line))
    {
        const size_t at = line.find("tag_");
        if(at != std::string::npos)
            tags.push_back(line.substr(at));
    }
    return tags;
}

// assimp reads the md3 at path as the game loaded it into g: the same
// faces, the first frame's bounds (assimp's axes are x, z, y of the game's)
// and the same tags in order; the tags, for the caller's own checks.
inline std::vector<std::string> expectassimpreadsasthegame(vertexmeshgroup *g, const std::string &path)
{
    std::vector<std::string> ours;
    const assimpcounts c = assimpinfo(path);
    EXPECT_TRUE(c.ok) << path;
    if(!c.ok)
        return ours;
    long faces = 0;
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for(mesh *me : g->meshes)
    {
        const vertexmesh *v = static_cast<const vertexmesh *>(me);
        faces += v->numtris;
        for(int i = 0; i < v->numverts; i++)
            for(int k = 0; k < 3; k++)
            {
                low[k] = std::min(low[k], v->verts[i].pos[k]);
                high[k] = std::max(high[k], v->verts[i].pos[k]);
            }
    }
    EXPECT_EQ(c.faces, faces);
    const int axis[3] = {0, 2, 1};
    for(int k = 0; k < 3; k++)
    {
        EXPECT_NEAR(c.minimum[k], low[axis[k]], 0.02f) << "axis " << k;
        EXPECT_NEAR(c.maximum[k], high[axis[k]], 0.02f) << "axis " << k;
    }
    for(int t = 0; t < g->numtags; t++)
        ours.push_back(g->tags[t].name);
    EXPECT_EQ(assimptags(path), ours);
    return ours;
}

// Every plain file of the committed directory equals the one of the same
// name in made; the count of files and, with bytes, their sizes added to it.
inline int expectremadefiles(const std::filesystem::path &committed, const std::filesystem::path &made, size_t *bytes = nullptr)
{
    namespace fs = std::filesystem;
    int files = 0;
    for(const fs::directory_entry &e : fs::directory_iterator(committed))
    {
        if(!e.is_regular_file())
            continue;
        files++;
        if(bytes)
            *bytes += size_t(e.file_size());
        const fs::path other = made / e.path().filename();
        EXPECT_EQ(readfilebytes(other.string()), readfilebytes(e.path().string())) << other;
    }
    return files;
}
