#pragma once

// Exch_6ngbr_NeuCUDA: the GPU twin of the exchange module on a ferromagnetic or antiferromagnetic
// mesh. It adds the exchange field of Exch_6ngbr_Neu (the same cell formulas, in single
// precision) to the mesh twin's Heff (and Heff2 of the second sub-lattice), and across faces
// touching other meshes of the same kind while the mesh's exchange coupling is on.
// The energy and the module's display arrays are formed only on the evaluation that completes a
// time step; the energy stays on the device until the holder's GetEnergy reads it.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "meshes/ModulesCUDA.h"
#include "modules/ExchangeBaseCUDA.h"

class Exch_6ngbr_Neu;
class MeshCUDA;
struct ManagedMeshCUDA;

class Exch_6ngbr_NeuCUDA : public ModulesCUDA, public ExchangeBaseCUDA {
public:
    // code 6 in error_on_create when the device values of the module base could not be had
    Exch_6ngbr_NeuCUDA(MeshCUDA* pMeshCUDA, Exch_6ngbr_Neu* holder);
    ~Exch_6ngbr_NeuCUDA() override = default;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    void CalculateExchangeCoupling(cu_obj<float>& energy) override;
};

// kernel launchers (Exch_6ngbr_NeuCUDA.cu): one thread per cell of M, or per cell of the face box
void launch_exchange_fm_field(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                              bool do_reduction);
void launch_exchange_fm_coupling(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                 cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);
void launch_exchange_afm_field(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                               bool do_reduction);
void launch_exchange_afm_coupling(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                  cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);
