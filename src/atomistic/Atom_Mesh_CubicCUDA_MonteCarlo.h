#pragma once

// The device side of the atomistic Monte Carlo sweeps (simple-cubic mesh): host launches of the
// classic and constrained red/black passes and of their helpers. A cell (i, j, k) is red when
// i + j + k is even and black when it is odd; the cells of one colour have no face neighbour of
// their own colour, so one kernel moves them all at once. On an odd periodic axis the last layer
// touches the first across the seam in the same colour: those cells are moved after the others,
// in classic sweeps in passes of their own coloured apart (gpu/cuRedBlackSweep.h), in constrained
// sweeps pair after pair in one thread.
//
// Moves and acceptance are those of the CPU sweeps (Atom_MonteCarloMove.h) in float: a trial in a
// cone about the moment, the energy change summed over the module ids by the mesh record's
// Get_Atomistic_EnergyChange_SC, the Metropolis test at the base temperature, an accepted moment
// set to the length mu_s of its cell. Cell q draws from stream q of the generator given (a state
// per cell), so no two threads of a kernel share a state.

#include <cstddef>

#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuTavikRand.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"

namespace atom_mc_cuda {

// Module ids whose energy change the device sums as the CPU modules do (ids without a device
// form would add nothing on the device: a mesh holding one is swept on the CPU).
bool energy_change_on_device(int module_id);

// What the passes of a sweep read: the mesh record, the module ids (module_count of them, on the
// device), the applied-field twin's uniform field (null without one), the generator, the cone
// half-angle in radians, and where accepted moves are counted (null: not counted), each adding
// 1 / (non-empty cells).
struct SweepLaunch {
    cu_ptr<ManagedAtom_MeshCUDA> mesh;
    const int* module_ids = nullptr;
    cu_ptr<int> module_count;
    const cuReal3* Ha = nullptr;
    cu_ptr<cuTavikRand> prng;
    float cone = 0.0f;
    float* acceptance = nullptr;
};

// Classic moves of one colour (0 red, 1 black) over an n-cell grid, leaving out the seam cells of
// the odd periodic axes.
cudaError_t launch_classic(std::size_t cells, const SweepLaunch& s, int colour);
// Classic moves of the seam cells of an n grid's odd periodic axes (axes as
// red_black::odd_periodic_axes), in red_black::seam_passes(axes) launches of a thread per seam
// face cell; returns the first failure.
cudaError_t launch_classic_seam(cuSZ3 n, int axes, const SweepLaunch& s);

// projection = the sum of M1 · n over the non-empty cells (added to its value)
cudaError_t launch_projection(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<float> projection, cu_ptr<cuReal3> n);

// Every cell writes its index and a key (a raw word of its stream) into a slot of its colour's
// arrays, each cell of a colour into its own slot (its rank among the cells of that colour).
cudaError_t launch_set_indices(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, int* red_cells, unsigned* red_keys,
                               int* black_cells, unsigned* black_keys, cu_ptr<cuTavikRand> prng);

// Constrained pair moves over a list of one colour's cells (count entries): entries 2g and 2g+1
// form pair g, the first moved in the cone, the second taking up the change perpendicular to n;
// S is the total moment along n (not updated). Pairs holding a seam cell are left out, or with
// seam true they alone are moved, one after another.
cudaError_t launch_constrained(int count, const int* list, const SweepLaunch& s, cu_ptr<float> S, cu_ptr<cuReal3> n, bool seam);

// the slot of cell idx among the cells of its colour (red: i + j + k even) on an n grid
TAVIK_HD inline int colour_slot(const cuSZ3& n, int idx)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny), r = j + k * ny;
    // rows before this one whose first cell is red (j + k even): those of the planes before it,
    // then those of this plane before row j
    const int even_rows = ((k + 1) / 2) * ((ny + 1) / 2) + (k / 2) * (ny / 2) + ((k & 1) ? j / 2 : (j + 1) / 2);
    const int red_before = even_rows * ((nx + 1) / 2) + (r - even_rows) * (nx / 2);
    const bool row_red_first = ((j + k) & 1) == 0;
    const int red_in_row = row_red_first ? (i + 1) / 2 : i / 2;
    if (((i + j + k) & 1) == 0) return red_before + red_in_row;
    return (r * nx - red_before) + (i - red_in_row);
}

} // namespace atom_mc_cuda
