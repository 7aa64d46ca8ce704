// Cell splitting into eight children that keep the shape, shapes derived from children, and the old shape format.
#include <cmath>
#include <cstring>

#include "engine/world/world_local.h"

// ---- splitting ------------------------------------------------------------------

// Positions of a split are doubled (0..16) so the middle plane is 8.
static bool straddles(int p, int q)
{
    return (p < 8 && q > 8) || (p > 8 && q < 8);
}

int splitheight(const int *a, const int *b, int across, int along, bool &exact)
{
    int ha = a[along], hb = b[along], aa = a[across], ab = b[across];
    if(ha == hb)
        return ha;
    if(aa == ab)
    {
        exact = false;
        return ha;
    }
    if(straddles(ha, hb) && !straddles(aa, ab))
    {
        // the segment crosses the middle of its own axis instead: only its
        // effect on exactness counts
        splitheight(a, b, along, across, exact);
        return 8;
    }
    if(aa <= 8 && ab <= 8)
        return aa > ab ? ha : hb;
    if(aa >= 8 && ab >= 8)
        return aa < ab ? ha : hb;
    int t = ((hb - ha) * ((8 - aa) * 256)) / (ab - aa);
    int r = ha + t / 256;
    if(t % 256 || (straddles(ha, hb) && r != 8) || r < 0 || r > 16)
        exact = false;
    if(straddles(ha, hb))
        return 8;
    return r < 0 ? 0 : (r > 16 ? 16 : r);
}

static int clampeighths(int v)
{
    return v < 0 ? 0 : (v > 8 ? 8 : v);
}

static void copychildlike(cube *child, const cube *cell, uint32_t faceword)
{
    setcubefaces(child, faceword);
    memcpy(child->texture, cell->texture, sizeof(child->texture));
    child->material = cell->material;
}

// The split itself, into eight cells from alloccubes (for splitgivesback
// zeroed ones, of which only the faces are read). With expect it returns
// false, the children half made, as soon as the split turns out not exact
// (it never becomes so again) or one of them differs in faces from its
// non-empty counterpart in expect (a later emptying would not make it
// equal either).
static bool splitinto(const cube *cell, cube *children, bool check, bool surfaces, const cube *expect)
{
    if(isemptycube(cell) || issolidcube(cell))
    {
        bool solid = !isemptycube(cell);
        for(int i = 0; i < 8; i++)
        {
            copychildlike(&children[i], cell, solid ? FACE_SOLID : FACE_EMPTY);
            if(surfaces && solid)
                defaultsurfaces(&children[i]);
        }
        return true;
    }
    int p[8][3];
    for(int k = 0; k < 8; k++)
    {
        cornerposition(cell, k & 1, (k >> 1) & 1, (k >> 2) & 1, p[k]);
        for(int a = 0; a < 3; a++)
            p[k][a] *= 2;
    }
    bool exact = true;
    for(int o = 0; o < 6; o++)
    {
        int d = o >> 1, side = o & 1, r = crossr(d), c = crossc(d), base = side << d;
        const int *p00 = p[base], *p10 = p[base + (1 << r)], *p01 = p[base + (1 << c)], *p11 = p[base + (1 << r) + (1 << c)];
        int g[3][3];
        g[0][0] = p00[d];
        g[0][2] = p01[d];
        g[2][0] = p10[d];
        g[2][2] = p11[d];
        g[0][1] = splitheight(p00, p01, c, d, exact);
        g[1][0] = splitheight(p00, p10, r, d, exact);
        g[1][2] = splitheight(p11, p01, r, d, exact);
        g[2][1] = splitheight(p11, p10, c, d, exact);
        // the centre follows the diagonal lying further out of the cell
        bool x1 = exact, x2 = exact;
        int e1 = splitheight(p00, p11, r, d, x1);
        int e2 = splitheight(p01, p10, r, d, x2);
        bool first = side ? e1 > e2 : e1 < e2;
        const int *q = first ? p00 : p01, *q2 = first ? p11 : p10;
        bool x = first ? x1 : x2;
        g[1][1] = first ? e1 : e2;
        bool plain = !straddles(q[r], q2[r]) && !straddles(q[c], q2[c]);
        bool centred = q[r] + q2[r] == 16 && q[c] + q2[c] == 16;
        exact = x && (e1 == e2 || plain || centred);
        if(expect && !exact)
            return false;
        // the grid in each half along d, in the children's eighths
        uint8_t h[2][3][3];
        for(int ud = 0; ud < 2; ud++)
            for(int a = 0; a < 3; a++)
                for(int b = 0; b < 3; b++)
                    h[ud][a][b] = uint8_t(clampeighths(g[a][b] - 8 * ud));
        for(int i = 0; i < 8; i++)
        {
            int ur = (i >> r) & 1, uc = (i >> c) & 1, ud = (i >> d) & 1;
            const uint8_t ends[4] = {h[ud][ur][uc], h[ud][ur + 1][uc], h[ud][ur][uc + 1], h[ud][ur + 1][uc + 1]};
            // edges 4d..4d+3 are the bytes of faces[d]: one nibble of each
            uint32_t word;
            memcpy(&word, ends, sizeof(word));
            uint32_t &face = children[i].faces[d];
            face = side ? (face & 0x0F0F0F0Fu) | (word << 4) : (face & 0xF0F0F0F0u) | word;
        }
        // both ends of the edges along d are in now
        if(expect && side)
            for(int i = 0; i < 8; i++)
                if(!isemptycube(&expect[i]) && children[i].faces[d] != expect[i].faces[d])
                    return false;
    }
    for(int i = 0; i < 8; i++)
    {
        cube *child = &children[i];
        memcpy(child->texture, cell->texture, sizeof(child->texture));
        if(!edgesvalid(child))
            emptycube(child);
        else if(check && !cubeshapevalid(child))
        {
            emptycube(child);
            exact = false;
        }
        if(surfaces && !isemptycube(child))
            defaultsurfaces(child);
    }
    return exact;
}

bool splitcube(cube *cell, bool check, bool surfaces)
{
    if(cell->ext)
        memset(cell->ext->surfaces, 0, sizeof(cell->ext->surfaces));
    cell->children = alloccubes(isemptycube(cell) ? FACE_EMPTY : FACE_SOLID, cell->material);
    return splitinto(cell, cell->children, check, surfaces, nullptr);
}

bool splitgivesback(const cube *cell, const cube *children)
{
    cube split[8];
    memset((void *)split, 0, sizeof(split));
    if(!splitinto(cell, split, false, false, children))
        return false;
    for(int i = 0; i < 8; i++)
        if(memcmp(split[i].faces, children[i].faces, sizeof(split[i].faces)))
            return false;
    return true;
}

bool ensurechildren(cube *cell, bool check, bool surfaces)
{
    if(cell->children)
        return true;
    return splitcube(cell, check, surfaces);
}

// ---- shape from children ------------------------------------------------------------

void shapefromchildren(cube *cell, bool textures)
{
    emptycube(cell);
    // face neighbours first, then edge neighbours, then the opposite child
    static const int order[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    for(int k = 0; k < 8; k++)
    {
        int j = -1;
        for(int s = 0; s < 8; s++)
            if(!isemptycube(&cell->children[k ^ order[s]]))
            {
                j = k ^ order[s];
                break;
            }
        if(j < 0)
            continue;
        int cx = k & 1, cy = (k >> 1) & 1, cz = (k >> 2) & 1;
        int pos[3];
        cornerposition(&cell->children[j], cx, cy, cz, pos);
        for(int a = 0; a < 3; a++)
            pos[a] = (pos[a] + 8 * ((j >> a) & 1)) / 2;
        setcornerposition(cell, cx, cy, cz, pos);
    }
    if(textures)
        for(int o = 0; o < 6; o++)
            cell->texture[o] = mipfacetexture(cell, o);
}

// ---- the old shape format ---------------------------------------------------------------

void oldfaceplane(const cube *copy, const int *a, const int *b, const int *c, bool flat, float *plane)
{
    int dd = (a[1] == b[1] && b[1] == c[1]) ? 1 : ((a[2] == b[2] && b[2] == c[2]) ? 2 : 0);
    int v = a[dd];
    const int *src[3] = {a, b, c};
    float pts[3][3];
    for(int i = 0; i < 3; i++)
    {
        for(int k = 0; k < 3; k++)
            pts[i][k] = float(src[i][k]);
        if(flat)
            // on the cell's own side, where the other corners live
            pts[i][dd] = float(v);
        else
        {
            uint8_t edge = copy->edges[4 * dd + src[i][crossr(dd)] / 8 + 2 * (src[i][crossc(dd)] / 8)];
            pts[i][dd] = float(v ? edgehigh(edge) : edgelow(edge));
        }
    }
    planefrompoints(pts[0], pts[1], pts[2], plane);
}

static bool sameplane(const float *p, const float *q)
{
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == q[3];
}

static void crossf(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void convertoldshape(cube *cell)
{
    if(isemptycube(cell) || issolidcube(cell))
        return;
    cube copy = *cell;
    for(int k = 0; k < 8; k++)
    {
        int cx = k & 1, cy = (k >> 1) & 1, cz = (k >> 2) & 1;
        const int a[3] = {8 * cx, 8 * cy, 8 * cz};
        const int b[3] = {8 - 8 * cx, 8 * cy, 8 * cz};
        const int c[3] = {8 * cx, 8 - 8 * cy, 8 * cz};
        const int d[3] = {8 * cx, 8 * cy, 8 - 8 * cz};
        float p1[4], p2[4], p3[4];
        oldfaceplane(&copy, a, b, c, false, p1);
        oldfaceplane(&copy, a, c, d, false, p2);
        oldfaceplane(&copy, a, d, b, false, p3);
        if(sameplane(p1, p2))
            oldfaceplane(&copy, a, b, c, true, p1);
        if(sameplane(p1, p3))
            oldfaceplane(&copy, a, b, c, true, p1);
        if(sameplane(p3, p2))
            oldfaceplane(&copy, a, c, d, true, p2);
        float n23[3], n31[3], n12[3];
        crossf(p2, p3, n23);
        crossf(p3, p1, n31);
        crossf(p1, p2, n12);
        float denom = p3[0] * n12[0] + p3[1] * n12[1] + p3[2] * n12[2];
        int pos[3];
        for(int axis = 0; axis < 3; axis++)
        {
            float value = -(p1[3] * n23[axis] + p2[3] * n31[axis] + p3[3] * n12[axis]);
            if(denom != 0.0f)
                value /= denom;
            pos[axis] = value > 8.0f ? 8 : (value >= 0.0f ? int(value + 0.49f) : 0);
        }
        setcornerposition(cell, cx, cy, cz, pos);
    }
}
