#pragma once

// Kernels of the energy-change tests of the Dzyaloshinskii-Moriya and magneto-optical twins: the
// device energy change of a module at listed cells for listed trial moments.

#include <cstddef>

#include "meshes/ManagedMeshCUDA.h"

namespace dmi_energy_change_kernels {

// the module whose device energy change is asked
enum class Module { bulk, interfacial, directional, moptical };

// out[i] = the energy change (J) at cells[i] for the trial moment trials[i], one trial after
// another (the device forms restore M after each)
cudaError_t launch_energy_changes(cu_ptr<ManagedMeshCUDA> mesh, Module module, const int* cells, const cuReal3* trials, float* out,
                                  int count);

} // namespace dmi_energy_change_kernels
