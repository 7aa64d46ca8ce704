// Moving bodies against each other: the body hash over the horizontal plane and the body and contact tests.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/physics/physics.h"

// The body hash is a fixed table of 1024 cells over a grid of 2^dynentsize
// units. A cell's list of bodies belongs to one generation: a record holds
// the list of cell (x, y) only while its x, y and generation match, and is
// refilled from the game's body list (dynentcount, dynentat) the first
// time it is asked for in a generation. A new generation (clearbodyhash)
// costs one increment and drops every list at once, so no list outlives the
// bodies of its frame. The lists keep their storage and are freed at exit.
//
// The contact tests take d as the moving body and return true when it is
// free; false means blocked, with hitwall the outward normal of the blocking
// face (hit state in physics.h). A direction of exactly (0, 0, 0) is a static
// test, in which every overlapping face blocks; otherwise a face blocks only
// when the motion runs into it. Touching an upright box counts as overlap;
// touching a cylinder or ellipse does not. An overlap with no blocking face
// sets hitinside and is free. Main thread only.

// Cell size exponent of the body hash, 4..12.
extern int32_t dynentsize;

// ---- the body hash --------------------------------------------------------------------------

// Starts a new generation: every cell is refilled on its next look-up.
// After a wrap of the counter every cell is reset, so no old list matches.
void clearbodyhash();
// Adds the body to the current cells its square (origin, radius) reaches
// that do not list it yet; cells not current are left to be refilled.
void hashbody(dynent *d);
// The bodies of cell (x, y) for this generation: those alive whose square
// overlaps the cell with positive area, in the game's order. Valid until the
// next look-up of a cell that shares its record.
const dynarray<dynent *> &bodyhashcell(int32_t x, int32_t y);
// Whether some body near the point has |point - origin| - radius below the
// distance.
bool bodynearpoint(const vec3 &point, float distance);
// Test hook: sets the generation counter.
void setbodyhashgeneration(uint32_t generation);

// ---- body tests -------------------------------------------------------------------------------

// The moving body at its origin against the other bodies; direction is its
// motion, zero when static. A camera body or one not alive is never blocked.
// On a block hitbody is the other body and the game's bodiescollided runs.
bool collidebodies(dynent *d, const vec3 &direction);
// One body against one other whose bottom is lowered by margin.
bool bodyvsbody(dynent *d, dynent *o, const vec3 &direction, float margin);
// d's turned box against o's cylinder or turned box (with o's margin): true
// when they do not overlap or the contact normal is zero. They write no hit
// state.
bool orientedboxvscylinder(const dynent *d, const vec3 &direction, const dynent *o, float margin);
bool orientedboxvsbox(const dynent *d, const vec3 &direction, const dynent *o, float margin);

// ---- contact tests ----------------------------------------------------------------------------

// Face mask bits of uprightboxcontact: -x, +x, -y, +y, bottom, top.
enum
{
    FACE_NEGX = 0x01,
    FACE_POSX = 0x02,
    FACE_NEGY = 0x04,
    FACE_POSY = 0x08,
    FACE_BOTTOM = 0x10,
    FACE_TOP = 0x20,
    FACE_ALL = 0x3F
};

// d's upright box against the box centre +- (hx, hy) from centre.z - below to
// centre.z + above; only the faces in facemask may block.
bool uprightboxcontact(const dynent *d, const vec3 &direction, const vec3 &centre, float hx, float hy, float above, float below,
                       int facemask);
// d as a circular cylinder of its radius against a box of half sizes hx, hy
// turned by yaw degrees about z, centred at position + offset (offset in the
// box's turned frame).
bool cylinderboxcontact(const dynent *d, const vec3 &direction, const vec3 &position, const vec3 &offset, float yaw, float hx,
                        float hy, float above, float below);
// d as an elliptic cylinder of its x and y extents turned by its yaw against
// one of half axes rx, ry turned by yaw, centred at position + offset turned
// by yaw.
bool ellipsecontact(const dynent *d, const vec3 &direction, const vec3 &position, const vec3 &offset, float yaw, float rx, float ry,
                    float above, float below);
