#pragma once

// viDMExchangeCUDA: the GPU twin of viDMExchange, exchange and interfacial Dzyaloshinskii-Moriya
// fields together with the interface normal taken from the mesh parameter Ddir (not normalised),
// on a ferromagnetic or two-sub-lattice mesh. Like its CPU module it does not couple across
// meshes: Initialize clears the composite-media bits of the mesh's magnetisation on the CPU and
// copies the flags to the device, so every face keeps its own surface condition. The energy and
// the display arrays are formed only on the evaluation that completes a time step.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "meshes/ModulesCUDA.h"
#include "modules/DMExchangeCUDA.h"

class MeshCUDA;
struct ManagedMeshCUDA;

class viDMExchangeCUDA : public ModulesCUDA {
    MeshCUDA* mesh_gpu;

public:
    // code 6 in error_on_create when the device values of the module base could not be had
    explicit viDMExchangeCUDA(MeshCUDA* pMeshCUDA);

    // the flags without contacts (code 8 when they cannot be copied), then the display arrays
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;
};

// the kernels' host launches (viDMExchangeCUDA.cu)
void viDMExchangeCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                     bool do_reduction, bool field_total, bool energy_total);
void viDMExchangeCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                      bool do_reduction, bool field_total, bool energy_total);
