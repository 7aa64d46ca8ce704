// The smoothing step shared by vertex and skeletal meshes: each vertex's normal summed with those of the vertices at its position whose directions agree.
#pragma once

#include <algorithm>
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
// sums (3 floats per vertex): a vertex's own normal, plus every other normal
// at its position that agrees with it. V has float pos[3] and norm[3].
template<class V, class A>
void sumcoincidentnormals(const V *verts, int n, bool bitwise, float *sums, A agree)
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
    memfree(classes);
    memfree(order);
}
