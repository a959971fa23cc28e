#pragma once

// Kernels of the device-record tests.

#include <cstddef>

#include "meshes/ManagedMeshCUDA.h"

// out[i] = the i-th word of the record (count words), as a kernel reads it
cudaError_t launch_record_words(const void* record, std::size_t count, const void** out);
// the value of Ms and of mcanis_ea1 at every magnetic cell through the record's evaluation
cudaError_t launch_parameters_at_cells(cu_ptr<ManagedMeshCUDA> record, int cells, float* Ms, cuReal3* ea1);
