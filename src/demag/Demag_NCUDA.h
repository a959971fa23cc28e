#pragma once

// Demag_NCUDA: the GPU twin of Demag_N, the field of fixed demagnetising factors H = -N m with
// N = diag(Nx, Ny, 1 - Nx - Ny) from the current value of the GPU copy of Nxy, in single
// precision with the CPU module's cell formula. On an antiferromagnetic mesh m is the average
// (M + M2)/2 and the one field is added to both sub-lattices. The energy and the display arrays
// are formed only on the sub-step that completes a time step; the others only add the field.

#include <cstddef>
#include <string>

#include "core/ErrorRecord.h"
#include "meshes/ManagedMeshCUDA.h"
#include "meshes/ModulesCUDA.h"

class MeshCUDA;

// host launches of the kernels over the cells of M (Demag_NCUDA.cu)
void Demag_NCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void Demag_NCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);

class Demag_NCUDA : public ModulesCUDA {
    // the mesh's twin
    MeshCUDA* mesh_gpu;

public:
    // code 6 in error_on_create when a device object of the twin could not be allocated
    explicit Demag_NCUDA(MeshCUDA* pMeshCUDA);

    // Sizes the display arrays on the mesh's cells as the CPU module's show tests ask (no
    // second-sub-lattice arrays, also on antiferromagnetic meshes); code 6 when memory fails.
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // every message only leaves the twin uninitialised
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;
};
