#pragma once

// Launchers of the statistics kernels of the magnetic mesh twins (MeshCUDA_Statistics.cu): the
// topological charge and its density, the dm/dt averages of either sub-lattice, and the running
// average of profiles. Each returns the launch result.

#include <cstddef>

#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "solvers/ManagedDiffEqCUDA.h"

// sum = 0, sum3 = 0, count = 0
cudaError_t launch_zero_aux_values(cu_ptr<float> sum, cu_ptr<cuReal3> sum3, cu_ptr<std::size_t> count);

// density of every cell of M (0 in empty cells); density has M's cell count
cudaError_t launch_topocharge_density(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<float>> density);
// the density summed over the non-empty cells whose centres lie in rel_rect (relative to the
// mesh, bounds inclusive within 1e-11) into sum
cudaError_t launch_topocharge_sum(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, const cuRect& rel_rect, cu_ptr<float> sum);

// the cell count of a box (0 for a box flat on any axis)
inline std::size_t dmdt_box_cells(const cuBox& box)
{
    const long long bx = box.e.x - box.s.x, by = box.e.y - box.s.y, bz = box.e.z - box.s.z;
    return bx > 0 && by > 0 && bz > 0 ? static_cast<std::size_t>(bx * by * bz) : 0;
}

// the start of the step a dm/dt average is read over instead of the record's saved array, with
// that step's length (before null: the record's sM1 and dT_last)
struct DmdtBaseCUDA {
    const cuReal3* before = nullptr;
    float dT = 0.0f;
};

// dm/dt = (M - sM1) / dT_last / |M| (cross: m x dm/dt) of the non-empty cells of the box,
// summed into sum3 with their count in count; second: sub-lattice B (M2 and its saved array)
cudaError_t launch_average_dmdt_fm(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<ManagedDiffEqFMCUDA> record,
                                   const DmdtBaseCUDA& base, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                   cu_ptr<std::size_t> count);
cudaError_t launch_average_dmdt_afm(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<ManagedDiffEqAFMCUDA> record,
                                    bool second, const DmdtBaseCUDA& base, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                    cu_ptr<std::size_t> count);

// storage[i] = p[i] for count 0, else (storage[i] count + p[i]) / (count + 1), for i below both
// the storage's element count and the profile's point count (p: the source's profile buffer)
template <typename VType>
cudaError_t launch_average_mesh_profile(cu_arr<VType>& storage, cu_ptr<cuVEC<VType>> source, int count);
