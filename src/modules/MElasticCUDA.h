#pragma once

// MElasticCUDA: the GPU twin of the magneto-elastic module MElastic. The strain lives in the
// mesh's twin (u_disp, strain_diag, strain_odiag on the mechanical grid); the twin copies the
// holder's arrays there whenever the holder re-sizes or sets them (the GPU never changes the
// strain), and adds the CPU module's field in single precision. As on the CPU, the field acts on
// M alone, whatever the mesh kind.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"

class MElastic;
class Mesh;

constexpr int MELASTIC_DATA_E = 37;

// host launch of the field kernel over the cells of M
void MElasticCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);

class MElasticCUDA : public LocalModuleCUDA {
    Mesh* owner_mesh;
    MElastic* cpu_module;

    // the mesh twin's three strain arrays without cells
    void clear_gpu_strain();

public:
    // the holder's strain copied to the mesh twin (error_on_create: code 6 when it cannot)
    MElasticCUDA(MeshCUDA* pMeshCUDA, MElastic* pHolder);
    // Orphaned (the holder is being removed), the GPU strain arrays are emptied as the holder
    // empties its own; switched off, they stay (the mesh twin copies them back).
    ~MElasticCUDA() override;

    // The messages on which the holder re-sizes its arrays copy them again (code 6 when a copy
    // fails); every message leaves the twin uninitialised.
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateField() override;

    // The holder's three arrays into the mesh twin's (all attempted); code 8 when one fails.
    ErrorRecord CopyStrainToGPU();
};
