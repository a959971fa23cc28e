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

#if defined(TAVIK_DEVICE_CODE)

// The device side: the cell field of the kernel (MElasticCUDA.cu) and the Monte Carlo energy
// change, both read the strain from the mesh record.

#include "gpu/cuVEC_VC.h"
#include "meshes/ManagedMeshCUDA.h"
#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/MElasticCell.h"

namespace melastic_cuda {

__device__ inline int axis_cell(float p, float h, std::size_t n)
{
    const int i = static_cast<int>(p / h);
    const int last = static_cast<int>(n) - 1;
    return i < 0 ? 0 : (i > last ? last : i);
}

// the cell of strain array S holding the centre of cell idx of M
__device__ inline int mechanical_cell(const cuVEC_VC<cuReal3>& S, const cuVEC_VC<cuReal3>& M, int idx)
{
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const float x = static_cast<float>(static_cast<double>(i) + 0.5) * M.h.x;
    const float y = static_cast<float>(static_cast<double>(j) + 0.5) * M.h.y;
    const float z = static_cast<float>(static_cast<double>(k) + 0.5) * M.h.z;
    return axis_cell(x, S.h.x, S.n.x) +
           static_cast<int>(S.n.x) * (axis_cell(y, S.h.y, S.n.y) + static_cast<int>(S.n.y) * axis_cell(z, S.h.z, S.n.z));
}


// The field at cell idx of M for a moment X there: the cell's Ms, MEc, axes and strain, the two
// factors −2 B/(μ0 Ms) formed in double. The mesh record's strain arrays must have cells.
__device__ inline cuReal3 cell_field(const ManagedMeshCUDA& mesh, int idx, const cuReal3& X)
{
    const cuVEC_VC<cuReal3>& sd = *mesh.pstrain_diag;
    const cuVEC_VC<cuReal3>& so = *mesh.pstrain_odiag;
    float Ms = mesh.pMs->current_value;
    cuVAL2<float> B = mesh.pMEc->current_value;
    cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pMEc, B, mesh.pmcanis_ea1, ea1, mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3, ea3);
    const double mu0Ms = exchange_cell::mu0<double> * static_cast<double>(Ms);
    const float k1 = static_cast<float>(-2.0 * static_cast<double>(B.x) / mu0Ms);
    const float k2 = static_cast<float>(-2.0 * static_cast<double>(B.y) / mu0Ms);
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    return cuReal3(melastic_cell::field_k<float>(X, Ms, k1, k2, ea1, ea2, ea3, sd.quantity[mechanical_cell(sd, M, idx)],
                                                 so.quantity[mechanical_cell(so, M, idx)]));
}

// The energy change (J) of the magneto-elastic field when M at idx becomes Mnew (a zero Mnew:
// the present energy), as MElastic::GetEnergyChange gives it: V times the change of
// −(μ0/2) X·H(X). 0 at an empty cell or without strain.
__device__ inline float energy_change_FM(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (!mesh.pstrain_diag || !mesh.pstrain_odiag || mesh.pstrain_diag->n.dim() == 0 || mesh.pstrain_odiag->n.dim() == 0) return 0.0f;
    if (idx < 0 || static_cast<std::size_t>(idx) >= M.n.dim() || !(M.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    const float V = M.h.x * M.h.y * M.h.z;
    const cuReal3 m = M.quantity[idx];
    const float e_old = exchange_cell::energy_density<float>(m, cell_field(mesh, idx, m));
    constexpr float eps = 1e-12f;
    if (Mnew.x < eps && Mnew.x > -eps && Mnew.y < eps && Mnew.y > -eps && Mnew.z < eps && Mnew.z > -eps) return e_old * V;
    return (exchange_cell::energy_density<float>(Mnew, cell_field(mesh, idx, Mnew)) - e_old) * V;
}

} // namespace melastic_cuda

#endif
