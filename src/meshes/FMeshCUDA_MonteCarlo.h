#pragma once

// The device side of the ferromagnetic Monte Carlo sweep: host launches of the two colour
// kernels of a red/black sweep and of the energy change of trial moves. A cell (i, j, k) is red
// when i + j + k is even and black when it is odd; the cells of one colour have no face
// neighbour of their own colour, so one kernel moves them all at once and every energy change
// reads final values of the other colour. On an odd periodic axis the last layer touches the
// first across the seam in the same colour: those cells move in passes of their own, coloured
// apart (gpu/cuRedBlackSweep.h).
//
// A move rotates the cell's moment within a cone around its direction, scales its length and is
// accepted with the Metropolis weight of the modules' energy changes and of the longitudinal
// energy; the per-cell formulas are those of the CPU sweep (FMesh_MonteCarlo.h) in float. Cell i
// draws from stream i of the mesh twin's generator, so a sweep depends on the seed alone.

#include <cstddef>
#include <functional>

#include "gpu/cuTavikRand.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"

class Mesh;

namespace fmesh_mc_cuda {

// Set by the modules when they register: whether one of the mesh's applied-field modules takes
// its field from an equation (the device sweep has no form of it). Unset: none does.
std::function<bool(const Mesh&)>& zeeman_field_equation_set();

// The moves of one colour (0 red, 1 black) over the cells of the mesh record (cells: their
// number): cone_angle in radians; module_ids (module_count of them, on the device) name the
// energy changes summed; Ha is the applied uniform field. With acceptance non-null every
// accepted move adds 1 / (non-empty cells) to it.
cudaError_t launch_colour(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuTavikRand> prng, const int* module_ids,
                          cu_ptr<int> module_count, cu_ptr<cuReal3> Ha, float cone_angle, int colour, cu_ptr<float> acceptance);

// The cells on the last layer of an odd periodic axis of an n grid (which have the colour of
// their neighbours across the seam, and which the colour kernels leave out; axes as
// red_black::odd_periodic_axes), in red_black::seam_passes(axes) launches of a thread per seam
// face cell; the accepted ones are added into acceptance when it is non-null. Returns the first
// failure.
cudaError_t launch_seam(cuSZ3 n, int axes, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuTavikRand> prng, const int* module_ids,
                        cu_ptr<int> module_count, cu_ptr<cuReal3> Ha, float cone_angle, cu_ptr<float> acceptance);

// out[i] = the summed energy change (J) of the listed modules at cells[i] for the trial moment
// trials[i], one trial after another in a single thread (a zero trial: the cell's energy)
cudaError_t launch_energy_changes(cu_ptr<ManagedMeshCUDA> mesh, const int* module_ids, int module_count, cu_ptr<cuReal3> Ha,
                                  const int* cells, const cuReal3* trials, float* out, int count);

// out[idx] = the summed energy (J) of the listed modules at every cell idx in its present state
// (the energy change of a zero trial), one thread per cell (0 in empty cells)
cudaError_t launch_cell_energies(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, const int* module_ids, cu_ptr<int> module_count,
                                 cu_ptr<cuReal3> Ha, float* out);

// out[t] = the linear cell index thread t of the colour's kernel takes on an n grid (n.dim() when
// it takes none), for t < threads
cudaError_t launch_colour_cells(cuSZ3 n, int colour, int* out, int threads);

// out[t] = the linear cell index thread t of seam pass seam_pass takes on an n grid with the odd
// periodic axes given (n.dim() when it takes none), for t < threads
cudaError_t launch_seam_cells(cuSZ3 n, int axes, int seam_pass, int* out, int threads);

} // namespace fmesh_mc_cuda
