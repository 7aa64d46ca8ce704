// Work counters of the mesh readers, read by tests to see the work stay close to linear in the size of a mesh.
#pragma once

#include <cstdint>

// Comparisons made while sharing vertices (the readers' corner keys and
// vertex keys, and the drawn vertices of single frames), since the program
// started.
inline int64_t vertexsharecomparisons = 0;
// Comparisons made by the normal smoothing passes (sort steps, normal pairs
// tested, and cells stepped over or tested), since the program started.
inline int64_t coincidentnormalcomparisons = 0;
