// The visibility record of one view cell: its computation steps, shadow culling, the water test, pruning, encoding, and the worker thread.
#include <cstring>

#include "engine/render/matsurfaces.h"
#include "engine/render/pvs.h"
#include "engine/world/world.h"

// Sections: marking and culling, the water test, pruning, encoding, computeviewcellpvs, the worker thread.

static void childcorner(int k, const int32_t *o, int half, int32_t *out)
{
    // Bit 0 of the child number selects the upper half in x, bit 1 in y and bit 2 in z: child 5 of
    // a node at 0 with half 32 starts at 32, 0, 32.
    out[0] = o[0] + (k & 1) * half;
    out[1] = o[1] + ((k >> 1) & 1) * half;
    out[2] = o[2] + ((k >> 2) & 1) * half;
}

// ---- marking and culling ---------------------------------------------------------------

void marksubtreehidden(pvsthreadstate &state, pvsworknode *node)
{
    if(!node->children)
    {
        node->flags |= PVSNODE_HIDDEN;
        // One byte is enough to tell an occluder from none, since cellextents sets all three
        // extents or leaves all three at 0xFF.
        if(node->extents[0] != 0xFF)
            node->flags |= PVSNODE_CONTENTSHIDDEN;
        return;
    }
    pvsworknode *children = state.nodes.buf + node->children;
    // The whole subtree is marked, not just its top, so code that reaches a deeper node directly
    // still finds it hidden.
    for(int k = 0; k < 8; k++)
        marksubtreehidden(state, &children[k]);
    node->flags |= PVSNODE_HIDDEN;
}

// The value of a plane at the box corner of least (or greatest) value.
static double planeleast(const blockerplane &p, const double *corner)
{
    // The corner array holds the three minima, then the three maxima. The low indices pick one
    // entry per term, which saves evaluating all the corners of the box.
    return p.a * corner[p.low1] + p.b * corner[p.low2] + p.c;
}

static double planegreatest(const blockerplane &p, const double *corner)
{
    return p.a * corner[p.high1] + p.b * corner[p.high2] + p.c;
}

static bool insideshadow(const blockershadow &shadow, const int32_t *bmin, const int32_t *bmax)
{
    for(int k = 0; k < 3; k++)
        if(bmin[k] < shadow.min[k] || bmax[k] > shadow.max[k])
            return false;
    const double corner[6] = {double(bmin[0]), double(bmin[1]), double(bmin[2]), double(bmax[0]), double(bmax[1]), double(bmax[2])};
    // Inside means at or below 0 for every plane, so testing the greatest value covers the whole
    // box.
    for(int i = 0; i < shadow.planecount; i++)
        if(planegreatest(shadow.planes[i], corner) > 0)
            return false;
    return true;
}

void cullnodebyshadow(pvsthreadstate &state, const blockershadow &shadow, pvsworknode *node, const int32_t *origin, int size)
{
    // A hidden node has its whole subtree hidden too, so there is nothing left to mark.
    if(node->flags & PVSNODE_HIDDEN)
        return;
    int32_t nmin[3], nmax[3];
    for(int k = 0; k < 3; k++)
    {
        nmin[k] = origin[k];
        nmax[k] = origin[k] + size;
        if(nmin[k] > shadow.max[k] || nmax[k] < shadow.min[k])
            return;
    }
    const double corner[6] = {double(nmin[0]), double(nmin[1]), double(nmin[2]), double(nmax[0]), double(nmax[1]), double(nmax[2])};
    // If even the least value is above 0, the whole box lies outside that plane and the shadow
    // cannot hide any of it.
    for(int i = 0; i < shadow.planecount; i++)
        if(planeleast(shadow.planes[i], corner) > 0)
            return;
    if(insideshadow(shadow, nmin, nmax))
    {
        marksubtreehidden(state, node);
        return;
    }
    if(node->children)
    {
        int half = size / 2;
        bool allhidden = true;
        for(int k = 0; k < 8; k++)
        {
            int32_t co[3];
            childcorner(k, origin, half, co);
            pvsworknode *child = state.nodes.buf + node->children + k;
            cullnodebyshadow(state, shadow, child, co, half);
            allhidden = allhidden && (child->flags & PVSNODE_HIDDEN);
        }
        // Children may have been hidden one at a time by different shadows; the node follows as
        // soon as the last of them is.
        if(allhidden)
            node->flags |= PVSNODE_HIDDEN;
        return;
    }
    if(node->extents[0] == 0xFF)
        return;
    int32_t bmin[3], bmax[3];
    for(int k = 0; k < 3; k++)
    {
        // Turns eighths into map units: in a node of size 32 at 0, an extent of 0x72 runs from 8
        // to 28.
        bmin[k] = origin[k] + size * (node->extents[k] & 0xF) / 8;
        bmax[k] = origin[k] + size * (node->extents[k] >> 4) / 8;
    }
    // Only the occluder box is in shadow here; the open space around it in the same leaf may still
    // be seen, so the leaf does not become hidden.
    if(insideshadow(shadow, bmin, bmax))
        node->flags |= PVSNODE_CONTENTSHIDDEN;
}

// ---- the water test ---------------------------------------------------------------------

bool boxfullyhidden(pvsthreadstate &state, const pvsworknode *node, const int32_t *origin, int half, const int32_t *boxorigin, const int32_t *boxsize)
{
    // One bit per axis for each half the box reaches into. A box from 60 to 70 in a node at 0 with
    // half 64 sets that axis in both masks. The node must have children, because an index of 0
    // would lead back to the root.
    int lowmask = 0, highmask = 0;
    for(int k = 0; k < 3; k++)
    {
        if(boxorigin[k] < origin[k] + half)
            lowmask |= 1 << k;
        if(boxorigin[k] + boxsize[k] > origin[k] + half)
            highmask |= 1 << k;
    }
    for(int k = 0; k < 8; k++)
    {
        bool overlaps = true;
        for(int a = 0; a < 3; a++)
            if(!((k >> a) & 1 ? highmask & (1 << a) : lowmask & (1 << a)))
                overlaps = false;
        if(!overlaps)
            continue;
        const pvsworknode *child = state.nodes.buf + node->children + k;
        if(child->flags & PVSNODE_HIDDEN)
            continue;
        // A leaf that is not hidden and overlaps the box settles the answer for the whole box.
        if(!child->children)
            return false;
        int32_t co[3];
        childcorner(k, origin, half, co);
        if(!boxfullyhidden(state, child, co, half / 2, boxorigin, boxsize))
            return false;
    }
    return true;
}

static bool waterquadhidden(pvsthreadstate &state, const materialquad &q)
{
    // The normal axis comes from the orientation and the other two follow in cyclic order:
    // orientation 5 gives n = 2, c = 0 and r = 1.
    int n = q.orient / 2, c = (n + 1) % 3, r = (n + 2) % 3;
    int32_t bo[3] = {q.origin[0], q.origin[1], q.origin[2]}, bs[3];
    // The quad becomes a box two units deep, so a surface at 128 covers 126 to 128. Without depth,
    // a surface exactly on a node's middle would reach into neither half and count as hidden.
    bo[n] -= 2;
    bs[n] = 2;
    bs[r] = q.rsize;
    bs[c] = q.csize;
    const int32_t zero[3] = {0, 0, 0};
    return boxfullyhidden(state, state.nodes.buf, zero, mapsize / 2, bo, bs);
}

static void testpvswater(pvsthreadstate &state)
{
    state.watermask = 0;
    state.waterbytes = 0;
    const pvsworknode &root = state.nodes.buf[0];
    int groups = pvsdata.numwaterplanes < MAXWATERPLANES ? pvsdata.numwaterplanes : MAXWATERPLANES;
    for(int g = 0; g < groups; g++)
    {
        const waterplane &plane = pvsdata.waterplanes[g];
        const dynarray<const materialquad *> &quads = plane.height < 0 ? pvsdata.otherwater : plane.quads;
        // A group without quads leaves its bit clear.
        if(!quads.count)
            continue;
        bool hidden = (root.flags & PVSNODE_HIDDEN) != 0;
        // An undivided root has no children to search, so its own flag decides.
        if(!hidden && root.children)
        {
            hidden = true;
            // One quad that may be seen keeps the whole group visible, as the group has a single
            // bit.
            for(const materialquad *q : quads)
                if(!waterquadhidden(state, *q))
                {
                    hidden = false;
                    break;
                }
        }
        if(hidden)
            state.watermask |= int32_t(1u << g);
    }
    uint32_t mask = uint32_t(state.watermask);
    // Counts bytes up to the highest set bit: 0x100 needs two, and an empty mask needs none.
    while(mask)
    {
        state.waterbytes++;
        mask >>= 8;
    }
}

// ---- pruning -------------------------------------------------------------------------------

bool prunepvstree(pvsthreadstate &state, pvsworknode *node, int size, int threshold)
{
    // The result tells the parent whether this node is now a leaf.
    if(!node->children)
        return true;
    if(node->flags & PVSNODE_HIDDEN)
    {
        node->children = 0;
        return true;
    }
    pvsworknode *children = state.nodes.buf + node->children;
    bool allleaves = true;
    // Keeps going after a failure, because each child has to be pruned for its own sake.
    for(int k = 0; k < 8; k++)
        if(!prunepvstree(state, &children[k], size / 2, threshold))
            allleaves = false;
    if(allleaves)
    {
        uint8_t hidden = children[0].flags & PVSNODE_HIDDEN;
        bool same = true;
        for(int k = 1; k < 8; k++)
            if((children[k].flags & PVSNODE_HIDDEN) != hidden)
                same = false;
        if(same)
        {
            // Reached with HIDDEN clear on the node, so the flag is taken over from eight children
            // that agree.
            node->flags = uint8_t((node->flags & ~PVSNODE_HIDDEN) | hidden);
            node->children = 0;
            return true;
        }
    }
    // With a threshold of 64, a mixed node of 64 becomes a visible leaf although parts of it are
    // hidden, while one of 128 stays divided. This can show too much but does not hide anything
    // visible.
    if(threshold < size)
        return false;
    node->children = 0;
    return true;
}

// ---- encoding ------------------------------------------------------------------------------

// Appends one 9-byte node: a 0 placeholder for the leaf mask, then the
// given child bytes; returns its offset.
static int appendpvsnode(pvsthreadstate &state, const uint8_t *bytes)
{
    int at = state.output.count;
    // Growing may move the buffer, which is why callers work with offsets and not with pointers
    // into it.
    dynarraygrow(state.output, at + PVSNODESIZE);
    state.output.buf[at] = 0;
    memcpy(state.output.buf + at + 1, bytes, 8);
    state.output.count = at + PVSNODESIZE;
    return at;
}

// The children from first on: leaves become visibility bytes, children with
// children their own nodes (or visibility bytes); returns the leaf mask bits.
static uint8_t encodepvschildren(pvsthreadstate &state, const pvsworknode *node, int at, int first)
{
    uint8_t leafmask = 0;
    for(int i = first; i < 8; i++)
    {
        const pvsworknode *child = state.nodes.buf + node->children + i;
        if(!child->children)
        {
            state.output.buf[at + 1 + i] = child->flags & PVSNODE_HIDDEN ? 0xFF : 0x00;
            leafmask |= uint8_t(1 << i);
        }
        else if(!encodepvsnode(state, child, at + 1 + i))
            leafmask |= uint8_t(1 << i);
    }
    return leafmask;
}

// Fills the byte at slot with either a mask of eight hidden bits or the forward distance to a new
// node. The result says which: false makes the caller set the leaf bit, true leaves it clear.
bool encodepvsnode(pvsthreadstate &state, const pvsworknode *node, int slot)
{
    const pvsworknode *children = state.nodes.buf + node->children;
    uint8_t hiddenmask = 0;
    int b = 8;
    for(int i = 0; i < 8; i++)
    {
        if(children[i].flags & PVSNODE_HIDDEN)
            hiddenmask |= uint8_t(1 << i);
        else if(children[i].children)
        {
            // The first child that is visible and divided; the children before it are settled as
            // hidden or plain visible leaves.
            b = i;
            break;
        }
    }
    if(b == 8)
    {
        // Eight settled children fit into this one byte: children 0 and 2 hidden give 0x05.
        state.output.buf[slot] = hiddenmask;
        return false;
    }
    // Counts nodes from the one containing the slot to the end of the output. With the slot at 4
    // and 18 bytes written, 22 / 9 gives 2, and the new node indeed starts at byte 18.
    int d = (state.output.count - slot + 8) / PVSNODESIZE;
    if(d > 255)
    {
        // too far for a forward distance: visible, which is only conservative
        state.output.buf[slot] = 0;
        return false;
    }
    state.output.buf[slot] = uint8_t(d);
    uint8_t bytes[8];
    for(int i = 0; i < 8; i++)
        bytes[i] = i < b && (children[i].flags & PVSNODE_HIDDEN) ? 0xFF : 0x00;
    int at = appendpvsnode(state, bytes);
    // Children before b are already done: b = 3 gives 0x07.
    uint8_t leafmask = uint8_t((1 << b) - 1);
    leafmask |= encodepvschildren(state, node, at, b);
    // Written last and by offset, since the mask is known only after the children, which may have
    // moved the buffer.
    state.output.buf[at] = leafmask;
    return true;
}

void encodepvsrecord(pvsthreadstate &state)
{
    state.output.count = 0;
    const pvsworknode &root = state.nodes.buf[0];
    uint8_t bytes[8];
    // A root without children still gives one full node of eight equal bytes, all marked as
    // leaves, so a record is not empty.
    if(!root.children)
    {
        memset(bytes, root.flags & PVSNODE_HIDDEN ? 0xFF : 0x00, sizeof(bytes));
        int at = appendpvsnode(state, bytes);
        state.output.buf[at] = 0xFF;
        return;
    }
    memset(bytes, 0, sizeof(bytes));
    int at = appendpvsnode(state, bytes);
    // the children may move the buffer: take its address afterwards
    uint8_t leafmask = encodepvschildren(state, state.nodes.buf, at, 0);
    state.output.buf[at] = leafmask;
}

// ---- computeviewcellpvs -------------------------------------------------------------------

void computeviewcellpvs(pvsthreadstate &state, const int32_t *origin, int size)
{
    for(int k = 0; k < 3; k++)
    {
        state.cellmin[k] = uint16_t(origin[k]);
        state.cellmax[k] = uint16_t(origin[k] + size);
    }
    // Each cell starts from a fresh copy of the template, because culling writes its flags into
    // the nodes.
    state.nodes.count = 0;
    if(pvsworktemplate.count)
        dynarrayput(state.nodes, pvsworktemplate.buf, pvsworktemplate.count);
    else
    {
        // no world: one empty root leaf, which hides nothing
        const pvsworknode root = {{0xFF, 0xFF, 0xFF}, 0, 0};
        dynarrayadd(state.nodes, root);
    }
    // Cleared for each cell, so nothing noted for the previous one carries over.
    state.recentnext = 0;
    state.recentcount = 0;
    const int32_t zero[3] = {0, 0, 0};
    walkforblockers(state, state.nodes.buf, zero, mapsize);
    // Comes before pruning, which removes children and with them the finer hidden marks the water
    // test can use.
    testpvswater(state);
    prunepvstree(state, state.nodes.buf, mapsize, pvsleafsize);
    encodepvsrecord(state);
}

// ---- the worker thread ----------------------------------------------------------------------

int pvsthreadmain(void *data)
{
    pvsthreadstate &state = *(pvsthreadstate *)data;
    pvsrequest request;
    // the lock is never held while computing or storing
    while(takepvsrequest(request))
    {
        pvscellcomputer(state, request.origin, request.size);
        // The argument is evaluated first, so the result lock is released again before the queue
        // lock is taken for the slot.
        setpvsrequestslot(request.slot, storepvsrecord(state));
    }
    // Comes after the last slot is written, so a worker count of 0 means all taken requests have
    // their results in place.
    endpvsworker();
    return 0;
}
