// What the model data tests read of a loaded vertex model (its meshes, an
// animation's frames, a frame's positions), and the check that a data
// script remade a model directory's files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/model/animmodel.h"
#include "engine/model/vertmodel.h"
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
