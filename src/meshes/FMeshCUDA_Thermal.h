#pragma once

// Launchers of the thermodynamic weights of a ferromagnetic mesh twin (FMeshCUDA_Thermal.cu).
//
// The weight of a non-empty cell is w = m^2 exp(x), m = |M| / Ms0 and x = -(E + E_long) / (kB T),
// E the modules' energy of the cell and E_long its longitudinal energy (FMesh_MonteCarlo.h);
// cells where the formulas have no meaning, or of zero length, have no weight. The weights only
// enter as ratios (weighted averages), so each sum takes them relative to the largest weight it
// holds, exp(x - x_max): in float, exp(x) alone would vanish for cells whose energies are a
// hundred times kB T while the CPU's double weights still compare them.

#include <cstddef>

#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"

namespace fmesh_thermal_cuda {

// Over every cell of the record's M: x[idx] holds the cell's module energy (J) on entry and the
// exponent x on return; m2[idx] = m^2, 0 for a cell without weight. The largest x among the cells
// with weight whose centres lie in rel_rect (relative to the mesh, bounds inclusive within
// 1e-11) is merged into x_max, their number added to count (x_min receives the smallest).
cudaError_t launch_thermal_terms(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, const cuRect& rel_rect, float* x, float* m2,
                                 cu_ptr<float> x_min, cu_ptr<float> x_max, cu_ptr<unsigned long long> count);

// sum3 += sum of w M, sum += sum of w over the cells with weight in rel_rect, w = m2 exp(x - x_max)
cudaError_t launch_thermal_average(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, const cuRect& rel_rect, const float* x,
                                   const float* m2, float x_max, cu_ptr<cuReal3> sum3, cu_ptr<float> sum);

// One block per macrocell of macrocell_dims cells, grid N: macrocell b holds the weighted average
// of M over its cells inside the mesh (each coordinate tested against the mesh's count), zero
// without weight; weights[b] the summed weight relative to the macrocell's largest. macrocells
// and weights already have N cells.
cudaError_t launch_thermal_macrocells(cu_ptr<ManagedMeshCUDA> mesh, const float* x, const float* m2, cuINT3 macrocell_dims, cuINT3 N,
                                      cu_ptr<cuVEC<cuReal3>> macrocells, cu_ptr<cuVEC<float>> weights);

} // namespace fmesh_thermal_cuda
