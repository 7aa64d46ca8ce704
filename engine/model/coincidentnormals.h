// The smoothing step shared by vertex and skeletal meshes: each vertex's normal summed with those of the vertices at its position whose directions agree.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/memory.h"
#include "engine/model/meshstats.h"

// Vertices are grouped by exact position: bitwise, or (bitwise false) by
// float comparison, where 0 and -0 meet and a position holding NaN meets
// nothing. Within a position the vertices of bit-identical normals form one
// class, tested once against every other class with agree(a, b), a being
// the normal of the class whose first vertex comes first. So many vertices
// at one spot cost a sort, and a pairwise test only between their distinct
// normals.
//
// Up to EXACTNORMALCLASSES distinct normals at one position are tested
// pairwise, which costs at most that many tests per vertex. Real meshes hold
// a handful there (a seam, a cone's tip, a sphere's pole of a few dozen
// sides), and so smooth exactly. Past it (a crafted file), pairwise tests
// would be quadratic, and an exact answer is a cap query on the sphere per
// normal, which no structure answers in linear time; the normals are put in
// cells by direction instead (see sumbydirection), at a cost per class of a
// bounded window of cells, close to what the pairwise limit already allows.
//
// sums (3 floats per vertex): a vertex's own normal, plus every other normal
// at its position that agrees with it. V has float pos[3] and norm[3]. agree
// must be the test "dot(a, b) >= limit |a| |b|" for the limit given.
inline constexpr int EXACTNORMALCLASSES = 256;

namespace coincident
{

struct normalclass
{
    const float *norm;
    int32_t members;
};

struct directed
{
    int32_t cell[3], cls;
    double dir[3];
};

struct cellbucket
{
    int32_t cell[3], first, count;
    double sum[3];
    // the mean of the directions, and the cosine of the widest angle from it to one
    float centre[3];
    double unit[3], cosradius;
};

// normals tested one by one per normal, in cubes that lie across its angle:
// no more than the pairwise limit would test
inline constexpr int STRADDLETESTS = EXACTNORMALCLASSES;

inline bool cellless(const int32_t *a, const int32_t *b)
{
    return a[0] != b[0] ? a[0] < b[0] : a[1] != b[1] ? a[1] < b[1] : a[2] < b[2];
}

// The smoothing of many distinct normals at one position, in work close to
// linear in their number. Directions are cut by a grid of cubes over the
// unit sphere, a quarter of the chord of the smoothing angle on a side, so
// one cube holds directions that all agree, and those that can agree with
// a direction lie in a window of 9 by 9 by 9 cubes about its own. Each
// normal takes the whole sum of its own cube and of every cube in the
// window that lies wholly within its angle, none of one wholly past it, and
// tests the members of cubes across the boundary one by one, up to
// STRADDLETESTS; past that a cube across is taken whole or not at all as
// its mean direction agrees. So the sums are exact but where a spot crowds
// the edge of a normal's angle with more normals than that, and there off
// by a fraction of the angle. Zero normals agree with every finite one, as
// the pairwise test has them; normals that are not finite with none.
//
// out: 3 floats per class. dirs and buckets: room for numclasses each.
template<class A>
void sumbydirection(const normalclass *classes, int numclasses, float limit, float *out, A agree, int64_t &comparisons,
                    directed *dirs, cellbucket *buckets)
{
    // the limit is a cosine: NaN agrees nowhere, as with the pairwise test
    double cosine = limit;
    if(!(cosine <= 1))
        cosine = 1;
    if(cosine < -1)
        cosine = -1;
    const double chord = sqrt(2 - 2 * cosine);
    // a floor on the side keeps cell numbers small for angles near 0
    const double side = std::max(chord / 4, 1.0 / 1024);
    const bool wholecell = side * sqrt(3.0) <= chord;
    const int reach = std::min(4, std::max(1, int(ceil(chord / side - 1e-9))));
    double total[3] = {0, 0, 0};
    int numdirs = 0;
    for(int a = 0; a < numclasses; a++)
    {
        const float *n = classes[a].norm;
        const double m = classes[a].members;
        if(!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
        {
            // alone but for its copies
            const bool copies = m > 1 && agree(n, n);
            for(int k = 0; k < 3; k++)
                out[3 * a + k] = copies ? n[k] + float(m - 1) * n[k] : n[k];
            continue;
        }
        const double length = sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        for(int k = 0; k < 3; k++)
            total[k] += m * n[k];
        if(length == 0)
            continue;
        directed &d = dirs[numdirs++];
        d.cls = a;
        for(int k = 0; k < 3; k++)
        {
            d.dir[k] = n[k] / length;
            d.cell[k] = int32_t(floor(d.dir[k] / side));
        }
    }
    std::sort(dirs, dirs + numdirs, [&comparisons](const directed &a, const directed &b) {
        comparisons++;
        if(cellless(a.cell, b.cell))
            return true;
        return !cellless(b.cell, a.cell) && a.cls < b.cls;
    });
    int numbuckets = 0;
    for(int i = 0; i < numdirs; i++)
    {
        if(!i || memcmp(dirs[i].cell, dirs[i - 1].cell, sizeof(dirs[i].cell)))
        {
            cellbucket &b = buckets[numbuckets++];
            memcpy(b.cell, dirs[i].cell, sizeof(b.cell));
            b.first = i;
            b.count = 0;
            b.sum[0] = b.sum[1] = b.sum[2] = 0;
        }
        buckets[numbuckets - 1].count++;
    }
    for(int j = 0; j < numbuckets; j++)
    {
        cellbucket &b = buckets[j];
        double centre[3] = {0, 0, 0};
        for(int i = b.first; i < b.first + b.count; i++)
        {
            const normalclass &c = classes[dirs[i].cls];
            for(int k = 0; k < 3; k++)
            {
                b.sum[k] += double(c.members) * c.norm[k];
                centre[k] += double(c.members) * dirs[i].dir[k];
            }
        }
        // a mean of directions in the cube lies in the cube, so within reach
        const double length = sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
        for(int k = 0; k < 3; k++)
        {
            b.centre[k] = float(centre[k]);
            b.unit[k] = centre[k] / length;
        }
        b.cosradius = 1;
        for(int i = b.first; i < b.first + b.count; i++)
            b.cosradius = std::min(b.cosradius, b.unit[0] * dirs[i].dir[0] + b.unit[1] * dirs[i].dir[1] + b.unit[2] * dirs[i].dir[2]);
        b.cosradius = std::max(-1.0, b.cosradius);
    }
    // the cubes are in order, so the start of each column of the window
    // only moves forward: one cursor per column
    const int columns = (2 * reach + 1) * (2 * reach + 1);
    int32_t cursors[81] = {0}, within[729];
    for(int j = 0; j < numbuckets; j++)
    {
        const cellbucket &b = buckets[j];
        int numwithin = 0;
        for(int col = 0; col < columns; col++)
        {
            const int32_t low[3] = {b.cell[0] + col / (2 * reach + 1) - reach, b.cell[1] + col % (2 * reach + 1) - reach, b.cell[2] - reach};
            int32_t &at = cursors[col];
            while(at < numbuckets && cellless(buckets[at].cell, low))
            {
                comparisons++;
                at++;
            }
            for(int i = at; i < numbuckets && buckets[i].cell[0] == low[0] && buckets[i].cell[1] == low[1] &&
                            buckets[i].cell[2] <= b.cell[2] + reach;
                i++)
            {
                comparisons++;
                within[numwithin++] = i;
            }
        }
        for(int i = b.first; i < b.first + b.count; i++)
        {
            const int a = dirs[i].cls;
            const float *n = classes[a].norm;
            const double *d = dirs[i].dir;
            double sum[3] = {0, 0, 0};
            bool own = false;
            int budget = STRADDLETESTS;
            for(int w = 0; w < numwithin; w++)
            {
                const cellbucket &near = buckets[within[w]];
                comparisons++;
                bool whole = within[w] == j && wholecell;
                if(!whole)
                {
                    // the cube's directions lie within angles r of its mean, which lies at angle m from this one
                    const double cm = std::min(1.0, std::max(-1.0, d[0] * near.unit[0] + d[1] * near.unit[1] + d[2] * near.unit[2]));
                    const double sm = sqrt(1 - cm * cm), cr = near.cosradius, sr = sqrt(1 - cr * cr);
                    // m + r within the angle (and not past a half turn), or m - r past it
                    const bool inside = cm >= -cr && cm * cr - sm * sr >= cosine;
                    const bool beyond = cm < cr && cm * cr + sm * sr < cosine;
                    if(beyond)
                        continue;
                    if(inside)
                        whole = true;
                    else if(near.count <= budget)
                    {
                        budget -= near.count;
                        for(int e = near.first; e < near.first + near.count; e++)
                        {
                            const normalclass &c = classes[dirs[e].cls];
                            comparisons++;
                            if(dirs[e].cls != a && !agree(n, c.norm))
                                continue;
                            own = own || dirs[e].cls == a;
                            for(int k = 0; k < 3; k++)
                                sum[k] += double(c.members) * c.norm[k];
                        }
                        continue;
                    }
                    else
                        whole = agree(n, near.centre);
                }
                if(!whole)
                    continue;
                own = own || within[w] == j;
                for(int k = 0; k < 3; k++)
                    sum[k] += near.sum[k];
            }
            if(!own)
                for(int k = 0; k < 3; k++)
                    sum[k] += double(classes[a].members) * n[k];
            for(int k = 0; k < 3; k++)
                out[3 * a + k] = float(sum[k]);
        }
    }
    for(int a = 0; a < numclasses; a++)
    {
        const float *n = classes[a].norm;
        if(n[0] == 0 && n[1] == 0 && n[2] == 0)
            for(int k = 0; k < 3; k++)
                out[3 * a + k] = float(total[k]);
    }
}

} // namespace coincident

template<class V, class A>
void sumcoincidentnormals(const V *verts, int n, bool bitwise, float limit, float *sums, A agree)
{
    struct entry
    {
        uint32_t pos[3], norm[3];
        int32_t index;
    };
    entry *order = static_cast<entry *>(memalloc(sizeof(entry) * size_t(n) + 1));
    int count = 0;
    for(int i = 0; i < n; i++)
    {
        const V &v = verts[i];
        memcpy(&sums[3 * i], v.norm, sizeof(float) * 3);
        entry e;
        memcpy(e.pos, v.pos, sizeof(e.pos));
        memcpy(e.norm, v.norm, sizeof(e.norm));
        e.index = i;
        if(!bitwise)
        {
            if(v.pos[0] != v.pos[0] || v.pos[1] != v.pos[1] || v.pos[2] != v.pos[2])
                continue;
            for(uint32_t &w : e.pos)
                if(w == 0x80000000u)
                    w = 0;
        }
        order[count++] = e;
    }
    int64_t comparisons = 0;
    std::sort(order, order + count, [&comparisons](const entry &a, const entry &b) {
        comparisons++;
        int c = memcmp(a.pos, b.pos, sizeof(a.pos));
        if(!c)
            c = memcmp(a.norm, b.norm, sizeof(a.norm));
        return c ? c < 0 : a.index < b.index;
    });
    // one position at a time: its classes as (first entry, entries)
    int32_t *classes = static_cast<int32_t *>(memalloc(sizeof(int32_t) * 2 * size_t(count) + 1));
    // room for the directional smoothing, made on the first position that needs it
    coincident::normalclass *bucketed = nullptr;
    coincident::directed *dirs = nullptr;
    coincident::cellbucket *buckets = nullptr;
    float *classsums = nullptr;
    for(int start = 0, end = 0; start < count; start = end)
    {
        end = start + 1;
        while(end < count && !memcmp(order[end].pos, order[start].pos, sizeof(order[start].pos)))
            end++;
        if(end - start < 2)
            continue;
        int numclasses = 0;
        for(int k = start; k < end;)
        {
            int next = k + 1;
            while(next < end && !memcmp(order[next].norm, order[k].norm, sizeof(order[k].norm)))
                next++;
            classes[2 * numclasses] = k;
            classes[2 * numclasses + 1] = next - k;
            numclasses++;
            k = next;
        }
        if(numclasses > EXACTNORMALCLASSES)
        {
            if(!bucketed)
            {
                bucketed = static_cast<coincident::normalclass *>(memalloc(sizeof(coincident::normalclass) * size_t(count)));
                dirs = static_cast<coincident::directed *>(memalloc(sizeof(coincident::directed) * size_t(count)));
                buckets = static_cast<coincident::cellbucket *>(memalloc(sizeof(coincident::cellbucket) * size_t(count)));
                classsums = static_cast<float *>(memalloc(sizeof(float) * 3 * size_t(count)));
            }
            for(int a = 0; a < numclasses; a++)
                bucketed[a] = {verts[order[classes[2 * a]].index].norm, classes[2 * a + 1]};
            coincident::sumbydirection(bucketed, numclasses, limit, classsums, agree, comparisons, dirs, buckets);
            for(int a = 0; a < numclasses; a++)
                for(int k = classes[2 * a]; k < classes[2 * a] + classes[2 * a + 1]; k++)
                    memcpy(&sums[3 * order[k].index], &classsums[3 * a], sizeof(float) * 3);
            continue;
        }
        for(int a = 0; a < numclasses; a++)
        {
            const entry &ea = order[classes[2 * a]];
            const float *na = verts[ea.index].norm;
            float sum[3] = {na[0], na[1], na[2]};
            for(int b = 0; b < numclasses; b++)
            {
                const entry &eb = order[classes[2 * b]];
                const float *nb = verts[eb.index].norm;
                const int members = b == a ? classes[2 * b + 1] - 1 : classes[2 * b + 1];
                if(!members)
                    continue;
                comparisons++;
                if(!(ea.index <= eb.index ? agree(na, nb) : agree(nb, na)))
                    continue;
                for(int k = 0; k < 3; k++)
                    sum[k] += float(members) * nb[k];
            }
            for(int k = classes[2 * a]; k < classes[2 * a] + classes[2 * a + 1]; k++)
                memcpy(&sums[3 * order[k].index], sum, sizeof(sum));
        }
    }
    coincidentnormalcomparisons += comparisons;
    memfree(classsums);
    memfree(buckets);
    memfree(dirs);
    memfree(bucketed);
    memfree(classes);
    memfree(order);
}
