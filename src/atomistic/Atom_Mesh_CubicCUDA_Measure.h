#pragma once

// Launchers of the measurement kernels of the atomistic mesh twin (Atom_Mesh_CubicCUDA_Measure.cu).

#include <cstddef>

#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"

// (M - sM1) / dT_last / |M| (cross: m x that) of the non-empty moments of the box, summed into
// sum3 with their count in count
cudaError_t launch_average_dmdt_atom(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<cuReal3>> sM1,
                                     float dT_last, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                     cu_ptr<std::size_t> count);
