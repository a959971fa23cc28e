#pragma once

// Kernel of the atomistic energy-change test: the device sum of the listed modules' energy
// changes at listed cells for listed trial moments.

#include "atomistic/ManagedAtom_MeshCUDA.h"

namespace atom_energy_change_kernels {

// out[i] = the energy change (J) at cells[i] for trials[i] over the module ids (the moments are
// only read: one thread per trial)
cudaError_t launch_energy_changes(cu_ptr<ManagedAtom_MeshCUDA> mesh, const int* module_ids, int num_modules, const int* cells,
                                  const cuReal3* trials, float* out, int count);

} // namespace atom_energy_change_kernels
