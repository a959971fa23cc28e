#pragma once

// Launchers of the measurement kernels of the atomistic mesh twin (Atom_Mesh_CubicCUDA_Measure.cu).

#include <cstddef>

#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"

// (M - sM1) / dT_last / |M| (cross: m x that) of the non-empty moments of the box, summed into
// sum3 with their count in count
cudaError_t launch_average_dmdt_atom(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<cuReal3>> sM1,
                                     float dT_last, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                     cu_ptr<std::size_t> count);

// Thermodynamic weights. The weight of a non-empty moment is w = exp(x), x = -(E + 6 J) / (kB T):
// E the energy of the moment over the listed modules (their energy change towards a zero
// moment), J the exchange parameter and T the temperature at the moment; a moment at T not above
// 0 K has no weight. The weights only enter as ratios, so every sum takes them relative to the
// largest it holds, exp(x - x_max): in float, exp(x) itself leaves the range of the numbers
// (beyond |x| = 88) long before the ratios lose their meaning.

// x[idx] for every moment of the record's M1, -infinity where it has no weight. The exponents of
// the moments with weight whose centres lie in rel_rect (relative to the mesh, faces included
// within 1e-11 m) are merged into x_min and x_max and their number added to count. Ha: the
// applied field of the applied-field twin, null without one.
cudaError_t launch_thermal_exponents_atom(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, const int* module_ids,
                                          cu_ptr<int> num_modules, const cuReal3* Ha, const cuRect& rel_rect, float* x,
                                          cu_ptr<float> x_min, cu_ptr<float> x_max, cu_ptr<unsigned long long> count);

// sum3 += sum of w M1, sum += sum of w, w = exp(x - x_max), over the moments with weight in rel_rect
cudaError_t launch_thermal_average_atom(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, const cuRect& rel_rect, const float* x,
                                        float x_max, cu_ptr<cuReal3> sum3, cu_ptr<float> sum);

// One block per macrocell of c cells (grid N): macrocell b gets the weighted average of M1 over
// its moments inside the mesh (each coordinate tested against the mesh's count on its axis),
// (0, 0, 0) without weight, and weights[b] the summed weight relative to the macrocell's largest.
// macrocells and weights already have N cells.
cudaError_t launch_thermal_macrocells_atom(cu_ptr<cuVEC_VC<cuReal3>> M, const float* x, const cuINT3& c, const cuINT3& N,
                                           cu_ptr<cuVEC<cuReal3>> macrocells, cu_ptr<cuVEC<float>> weights);
