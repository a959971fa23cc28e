#pragma once

// What the cell arrays of a mesh will take, estimated from its kind, its grids and its modules
// before they are sized, so that a size whose arrays cannot be had is refused while nothing has
// changed yet (instead of failing half-way through the allocations, which leaves a broken state
// that only a reload repairs).
//
// The figures are lower bounds of the arrays every such mesh allocates (magnetisation, field,
// the equation's saved state and one stage array, the padded transforms of the demagnetising
// field, the transport and heat grids): a size refused here cannot be had, whatever else the
// mesh adds on top.

#include <string>

#include "core/ErrorRecord.h"
#include "core/VAL.h"

struct MeshArrayPlan {
    int meshType = 0;
    SZ3 n, n_e, n_t;
    bool demag = false, transport = false, heat = false;
};

// the bytes the plan's arrays take at least
double mesh_array_bytes(const MeshArrayPlan& plan);

// An empty record when the plan's arrays can be had (with released_bytes freed by the arrays
// they replace); else code 5 (out of memory, not critical) with the mesh's name and its cell
// count in the info.
ErrorRecord check_mesh_memory(const std::string& meshName, const MeshArrayPlan& plan, double released_bytes = 0.0);
