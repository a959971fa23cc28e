// The atomistic exchange with DMI on the device: the exchange and DM sums of the unit directions
// of the neighbours, the fields J S and D W over mu_s μ0 μB, the cell's energy −(μ0 μB / 2) m·H.

#include "atomistic/Atom_DMExchangeCUDA.h"

#include "atomistic/Atom_ExchangeCell.h"
#include "atomistic/Atom_LocalModuleKernelsCUDA.h"
#include "atomistic/Atom_NeighbourSumsCUDA.h"

using atom_dmi_cell::Kind;

namespace {

// the DM sum of the kind at cell idx (Ddir used by the vector kind only, with its length)
template <Kind kind>
__device__ inline cuReal3 dm_sum(const cuVEC_VC<cuReal3>& M1, int idx, const cuReal3& Ddir)
{
    if constexpr (kind == Kind::bulk) return atom_ngbr_cuda::curl_unit_differences(M1, idx);
    else if constexpr (kind == Kind::interfacial) return atom_ngbr_cuda::dmi_differences_unit(M1, idx);
    else {
        cuReal3 V;
        if (Ddir.x != 0.0f) V += atom_ngbr_cuda::vidmi_differences_y_unit(M1, idx) * Ddir.x;
        if (Ddir.y != 0.0f) V += atom_ngbr_cuda::vidmi_differences_x_unit(M1, idx) * Ddir.y;
        if (Ddir.z != 0.0f) V += atom_ngbr_cuda::dmi_differences_unit(M1, idx) * Ddir.z;
        return V;
    }
}

namespace kernel {

template <Kind K>
__global__ void Atom_DMIModuleCUDA_Cubic_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy,
                                                     bool show_total)
{
    atom_local_cuda::add_field(mesh, module, compute_energy, [&mesh, show_total](int idx, const cuReal3& m) {
        float mu_s = mesh.pmu_s->current_value, J = mesh.pJ->current_value, D = mesh.pD->current_value;
        cuReal3 Ddir = mesh.pD_dir->current_value;
        if constexpr (K == Kind::vector)
            mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu_s, mesh.pJ, J, mesh.pD, D, mesh.pD_dir, Ddir);
        else mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu_s, mesh.pJ, J, mesh.pD, D);
        VAL3<float> H_exch, H_dm;
        atom_dmi_cell::fields<float>(mu_s, J, D, atom_ngbr_cuda::dirsum(*mesh.pM1, idx), dm_sum<K>(*mesh.pM1, idx, Ddir), H_exch, H_dm);
        const cuReal3 H = H_exch + H_dm;
        const cuReal3 F = show_total ? H : cuReal3(H_dm);
        return atom_local_cuda::CellTerm{H, atom_exchange_cell::energy<float>(m, H), F, atom_exchange_cell::energy<float>(m, F)};
    });
}

} // namespace kernel
} // namespace

template <Kind K>
void Atom_DMIModuleCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                          bool compute_energy, bool show_total)
{
    cu_launch(kernel::Atom_DMIModuleCUDA_Cubic_UpdateField<K>, cells, mesh, module, compute_energy, show_total);
}

template void Atom_DMIModuleCUDA_Cubic_UpdateField<Kind::bulk>(std::size_t, cu_ptr<ManagedAtom_MeshCUDA>, cu_ptr<ManagedModulesCUDA>,
                                                               bool, bool);
template void Atom_DMIModuleCUDA_Cubic_UpdateField<Kind::interfacial>(std::size_t, cu_ptr<ManagedAtom_MeshCUDA>,
                                                                      cu_ptr<ManagedModulesCUDA>, bool, bool);
template void Atom_DMIModuleCUDA_Cubic_UpdateField<Kind::vector>(std::size_t, cu_ptr<ManagedAtom_MeshCUDA>, cu_ptr<ManagedModulesCUDA>,
                                                                 bool, bool);
