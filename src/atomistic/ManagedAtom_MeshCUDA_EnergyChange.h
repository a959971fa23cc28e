/*
 * A loop over module identifiers adds up what one trial moment Mnew would change in the energy of
 * cell idx. Each local term first rejects an empty cell, then loads its material parameters and
 * passes them with the index to update_parameters_mcoarse, and only then evaluates. Exchange and
 * DM exchange gather the neighbours once and apply the sum to the change of direction, while the
 * other local terms evaluate their energy twice through direction_change or moment_change. The
 * cell's stored moment is only read, so accepting a trial and writing it back is up to the caller.
 */
#pragma once

// The energy changes of the atomistic local modules at one moment on the device, for the Monte
// Carlo sweeps of the mesh twin: each the rule of its CPU module's GetEnergyChange in single
// precision. 0 for an empty cell; for a zero trial moment (every component within ±1e-12) the
// energy of the present moment; else E(new) − E(present). The long-range fields' changes (macrocell
// demag, dipole-dipole) are those of Atom_LongRangeEnergyChangeCUDA.h, in the fields the record
// names. Included by ManagedAtom_MeshCUDA.h.

#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "atomistic/Atom_Anisotropy_BiaxialCell.h"
#include "atomistic/Atom_Anisotropy_CubicCell.h"
#include "atomistic/Atom_Anisotropy_TensorialCell.h"
#include "atomistic/Atom_Anisotropy_UniaxialCell.h"
#include "atomistic/Atom_DMExchangeCell.h"
#include "atomistic/Atom_Demag_NCell.h"
#include "atomistic/Atom_ExchangeCell.h"
#include "atomistic/Atom_LocalModuleCell.h"
#include "atomistic/Atom_LongRangeEnergyChangeCUDA.h"
#include "atomistic/Atom_MOpticalCell.h"
#include "atomistic/Atom_NeighbourSumsCUDA.h"
#include "atomistic/Atom_SurfExchangeContactCUDA.h"
#include "meshes/MeshDefs.h"

#if defined(TAVIK_DEVICE_CODE)

namespace managed_atom_mesh_detail {

// Tests each component on its own, without a norm. A NaN component fails its comparisons, so such
// a moment does not count as zero.
__device__ inline bool is_zero_moment(const cuReal3& m)
{
    constexpr float t = 1e-12f;
    return m.x >= -t && m.x <= t && m.y >= -t && m.y <= t && m.z >= -t && m.z <= t;
}

// the change of an energy energy(e) of the unit direction e of the moment
template <typename Energy>
__device__ inline float direction_change(const cuReal3& m_old, const cuReal3& Mnew, const Energy& energy)
{
    const float e_old = energy(cuReal3(m_old.normalized()));
    // This return has to precede the normalisation of Mnew, which has no direction when it is
    // zero. The sign is that of the energy itself: with e_old = -2 the result is -2, not the +2
    // that removing the moment would cost.
    if (is_zero_moment(Mnew)) return e_old;
    return energy(cuReal3(Mnew.normalized())) - e_old;
}

// the change of an energy energy(m) of the moment with its length
template <typename Energy>
__device__ inline float moment_change(const cuReal3& m_old, const cuReal3& Mnew, const Energy& energy)
{
    const float e_old = energy(m_old);
    if (is_zero_moment(Mnew)) return e_old;
    // Length counts here, unlike in direction_change. For an energy proportional to m, doubling a
    // moment of energy -2 gives -4 - (-2) = -2, where direction_change would give 0.
    return energy(Mnew) - e_old;
}

// the terms of the device tensorial array as a range
struct DeviceTerms {
    const cuVAL4<float>* first;
    int count;
    TAVIK_HD const cuVAL4<float>* begin() const { return first; }
    TAVIK_HD const cuVAL4<float>* end() const { return first + count; }
};

} // namespace managed_atom_mesh_detail

__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_ExchangeCUDA(int idx, cuReal3 Mnew) const
{
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    float J = pJ->current_value;
    // J is handed over with the cell index after being set to the parameter's current value, so
    // the bond energies below use whatever this call leaves in it.
    update_parameters_mcoarse(idx, pJ, J);
    // A trial changes cell idx alone, so one neighbour sum serves both the present and the trial
    // direction.
    const cuReal3 S = atom_ngbr_cuda::dirsum(M1, idx);
    const cuReal3 s_old = M1.quantity[idx].normalized();
    if (managed_atom_mesh_detail::is_zero_moment(Mnew)) return atom_exchange_cell::bond_energy<float>(J, s_old, S);
    // The bond energy is linear in its direction argument, so E(new) - E(present) is a single
    // evaluation on the difference. Turning from (0,0,1) to (1,0,0) passes (1,0,-1).
    return atom_exchange_cell::bond_energy<float>(J, cuReal3(Mnew.normalized() - s_old), S);
}

template <atom_dmi_cell::Kind K>
__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_DMExchangeCUDA(int idx, cuReal3 Mnew) const
{
    using atom_dmi_cell::Kind;
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    float J = pJ->current_value, D = pD->current_value;
    cuReal3 Ddir = pD_dir->current_value;
    // Only the vector kind uses Ddir, so the other kinds leave it out of the update.
    if constexpr (K == Kind::vector) update_parameters_mcoarse(idx, pJ, J, pD, D, pD_dir, Ddir);
    else update_parameters_mcoarse(idx, pJ, J, pD, D);
    cuReal3 W;
    if constexpr (K == Kind::bulk) W = atom_ngbr_cuda::curl_unit_differences(M1, idx);
    else if constexpr (K == Kind::interfacial) W = atom_ngbr_cuda::dmi_differences_unit(M1, idx);
    else {
        // The vector kind adds up to three sums into W and therefore relies on W starting at zero.
        // A zero component skips its pass over the neighbours; with Ddir = (0,0,1) the result
        // equals the interfacial W.
        if (Ddir.x != 0.0f) W += atom_ngbr_cuda::vidmi_differences_y_unit(M1, idx) * Ddir.x;
        if (Ddir.y != 0.0f) W += atom_ngbr_cuda::vidmi_differences_x_unit(M1, idx) * Ddir.y;
        if (Ddir.z != 0.0f) W += atom_ngbr_cuda::dmi_differences_unit(M1, idx) * Ddir.z;
    }
    // F holds the exchange part J as well as the D part. Listing MOD_EXCHANGE beside a DM exchange
    // module would therefore count the exchange bonds twice.
    const cuReal3 F = atom_ngbr_cuda::dirsum(M1, idx) * J + W * D;
    const cuReal3 s_old = M1.quantity[idx].normalized();
    if (managed_atom_mesh_detail::is_zero_moment(Mnew)) return -(F * s_old);
    // The product of two vectors is their dot product. With F = (0,0,3), s_old = (0,0,1) and a
    // trial along x this gives -(3 * -1) = 3; a zero trial returns -3 above.
    return -(F * cuReal3(Mnew.normalized() - s_old));
}

template <typename Cell>
__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_AnisotropyCUDA(int idx, cuReal3 Mnew) const
{
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    float K1 = pK1->current_value, K2 = pK2->current_value;
    cuReal3 ea1 = pmcanis_ea1->current_value, ea2 = pmcanis_ea2->current_value, ea3 = pmcanis_ea3->current_value;
    // A Cell without three_axes needs ea1 alone; its energy receives 0 for the other two
    // projections.
    if constexpr (Cell::three_axes)
        update_parameters_mcoarse(idx, pK1, K1, pK2, K2, pmcanis_ea1, ea1, pmcanis_ea2, ea2, pmcanis_ea3, ea3);
    else update_parameters_mcoarse(idx, pK1, K1, pK2, K2, pmcanis_ea1, ea1);
    return managed_atom_mesh_detail::direction_change(M1.quantity[idx], Mnew, [&](const cuReal3& s) {
        if constexpr (Cell::three_axes) return Cell::energy(K1, K2, s * ea1, s * ea2, s * ea3);
        else return Cell::energy(K1, K2, s * ea1, 0.0f, 0.0f);
    });
}

__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_Anisotropy_TensorialCUDA(int idx, cuReal3 Mnew) const
{
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    // pKt is tested before its size is read, and a missing or empty term array contributes
    // nothing.
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY) || !pKt || pKt->n.dim() == 0) return 0.0f;
    float K1 = pK1->current_value, K2 = pK2->current_value, K3 = pK3->current_value;
    cuReal3 ea1 = pmcanis_ea1->current_value, ea2 = pmcanis_ea2->current_value, ea3 = pmcanis_ea3->current_value;
    update_parameters_mcoarse(idx, pK1, K1, pK2, K2, pK3, K3, pmcanis_ea1, ea1, pmcanis_ea2, ea2, pmcanis_ea3, ea3);
    const managed_atom_mesh_detail::DeviceTerms terms{pKt->quantity, static_cast<int>(pKt->n.dim())};
    return managed_atom_mesh_detail::direction_change(M1.quantity[idx], Mnew, [&](const cuReal3& s) {
        // The terms see the direction as its projections on ea1, ea2 and ea3, in that order. The
        // last argument is null because just the returned energy is used.
        return atom_tensorial_cell::energy<float>(terms, K1, K2, K3, VAL3<float>(s * ea1, s * ea2, s * ea3), static_cast<VAL3<float>*>(nullptr));
    });
}

__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_MOpticalCUDA(int idx, cuReal3 Mnew) const
{
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    float Hmo = pcHmo->current_value;
    update_parameters_mcoarse(idx, pcHmo, Hmo);
    // Only m.z enters, so a trial that turns the moment about z at constant length changes
    // nothing.
    return managed_atom_mesh_detail::moment_change(M1.quantity[idx], Mnew,
                                                   [Hmo](const cuReal3& m) { return atom_moptical_cell::energy<float>(Hmo, m.z); });
}

__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_Demag_NCUDA(int idx, cuReal3 Mnew) const
{
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    const auto N = pNxy->current_value;
    // Divides by the cell volume, so c depends on the cell size of M1 and not on idx.
    const float c = atom_demag_n_cell::muB<float> / (M1.h.x * M1.h.y * M1.h.z);
    return managed_atom_mesh_detail::moment_change(M1.quantity[idx], Mnew, [&](const cuReal3& m) {
        // The field comes from the moment itself, so it is computed anew for each m; reusing the
        // present field for the trial would give a wrong difference.
        return atom_demag_n_cell::energy<float>(m, atom_demag_n_cell::field<float>(N.x, N.y, c, m));
    });
}

__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_ZeemanCUDA(int idx, cuReal3 Mnew, const cuReal3* Ha) const
{
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    if (!Ha || !(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    // A negligible applied field ends the work before the parameter update; the threshold applies
    // to Ha before cHa scales it.
    if (cuReal3(*Ha).norm() < 1e-12f) return 0.0f;
    float cHa = pcHA->current_value;
    update_parameters_mcoarse(idx, pcHA, cHa);
    const cuReal3 H = *Ha * cHa;
    return managed_atom_mesh_detail::moment_change(M1.quantity[idx], Mnew,
                                                   [&H](const cuReal3& m) { return -atom_module::muB_mu0<float> * (m * H); });
}

#include "atomistic/Atom_ZeemanCUDA_EnergyChange.h"

// Sums the changes of the listed modules for one trial. An empty list gives 0, an identifier
// listed twice is added twice, and Ha matters to the Zeeman case alone.
__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC(int idx, cuReal3 Mnew, const int* module_ids, int num_modules,
                                                                            const cuReal3* Ha) const
{
    using atom_dmi_cell::Kind;
    float dE = 0.0f;
    for (int i = 0; i < num_modules; i++) {
        switch (module_ids[i]) {
        case MOD_EXCHANGE: dE += Get_Atomistic_EnergyChange_SC_ExchangeCUDA(idx, Mnew); break;
        case MOD_DMEXCHANGE: dE += Get_Atomistic_EnergyChange_SC_DMExchangeCUDA<Kind::bulk>(idx, Mnew); break;
        case MOD_IDMEXCHANGE: dE += Get_Atomistic_EnergyChange_SC_DMExchangeCUDA<Kind::interfacial>(idx, Mnew); break;
        case MOD_VIDMEXCHANGE: dE += Get_Atomistic_EnergyChange_SC_DMExchangeCUDA<Kind::vector>(idx, Mnew); break;
        case MOD_ANIUNI: dE += Get_Atomistic_EnergyChange_SC_AnisotropyCUDA<Atom_Anisotropy_UniaxialCell>(idx, Mnew); break;
        case MOD_ANIBI: dE += Get_Atomistic_EnergyChange_SC_AnisotropyCUDA<Atom_Anisotropy_BiaxialCell>(idx, Mnew); break;
        case MOD_ANICUBI: dE += Get_Atomistic_EnergyChange_SC_AnisotropyCUDA<Atom_Anisotropy_CubicCell>(idx, Mnew); break;
        case MOD_ANITENS: dE += Get_Atomistic_EnergyChange_SC_Anisotropy_TensorialCUDA(idx, Mnew); break;
        case MOD_MOPTICAL: dE += Get_Atomistic_EnergyChange_SC_MOpticalCUDA(idx, Mnew); break;
        case MOD_DEMAG_N: dE += Get_Atomistic_EnergyChange_SC_Demag_NCUDA(idx, Mnew); break;
        case MOD_ZEEMAN: dE += atom_zeeman_cuda::energy_change(*this, idx, Mnew, Ha); break;
        // Both long-range cases share one function and differ only in the field they pass, so each
        // needs its own field pointer.
        case MOD_DEMAG: dE += atom_long_range_energy::energy_change(*pM1, pDemag_Heff, idx, Mnew); break;
        case MOD_DIPOLEDIPOLE: dE += atom_long_range_energy::energy_change(*pM1, pDipoleDipole_Heff, idx, Mnew); break;
        case MOD_SURFEXCHANGE: dE += Get_Atomistic_EnergyChange_SC_SurfExchangeCUDA(idx, Mnew); break;
        // Identifiers without a case add nothing and raise no error, so a new module with a local
        // energy needs a case here to take part.
        default: break;
        }
    }
    return dE;
}

#endif
