#pragma once

// SurfExchangeCUDA and SurfExchangeCUDA_AFM: the GPU twins of SurfExchange (ferromagnetic mesh)
// and SurfExchange_AFM (two-sub-lattice mesh). The coupled meshes are found on the CPU: each
// Initialize runs the holder's search, then copies the device records of the coupled meshes'
// twins into four device arrays, one per contact kind (ferromagnetic or two-sub-lattice mesh,
// above or below). UpdateField launches one kernel per non-empty array, one thread per column of
// the mesh, with the CPU module's contact formulas in single precision.
//
// The ferromagnetic twin also writes the four arrays and their counts into its mesh's device
// record (the Monte Carlo energy change reads them there) and withdraws them when its contacts
// are dropped: on every configuration message and when it goes.

#include <cstddef>
#include <string>

#include "gpu/cuSurfaceContact.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/SurfExchangeCell.h"

class SurfExchangeBase;

// the output quantities whose display tests the twins share with the CPU modules
constexpr int SURFEXCH_DATA_E = 22, SURFEXCH_DATA_T = 54;

// The kinds of contact a kernel serves: the surface of the module's mesh (top or bottom) and the
// kind of the coupled meshes of its array (ferromagnetic or two-sub-lattice).
enum class SurfContact { top_fm, bottom_fm, top_afm, bottom_afm };

// Host launch of a surface-exchange kernel over the columns of the mesh: the mesh's record, the
// device word holding the array of coupled-mesh records, its element count, the module's record,
// the contact count and do_reduction; two_sublattices selects the kernels of SurfExchangeCUDA_AFM.
void SurfExchangeCUDA_UpdateField(SurfContact contact, bool two_sublattices, std::size_t columns, cu_ptr<ManagedMeshCUDA> mesh,
                                  cu_ptr<ManagedMeshCUDA*> coupled, std::size_t coupled_count,
                                  cu_ptr<ManagedModulesCUDA> module, cu_ptr<int> coupled_cells_count, bool do_reduction);

class SurfExchangeCUDA_Base : public LocalModuleCUDA {
    SurfExchangeBase* cpu_module;
    // which twin: the kernels of the two-sub-lattice module
    bool two_sublattice_twin;

public:
    // the device records of the coupled meshes' twins, by contact kind
    cu_arr<ManagedMeshCUDA> fm_meshes_below, fm_meshes_above, afm_meshes_below, afm_meshes_above;
    // the holder's contact count (the divisor of the energy)
    cu_obj<int> coupled_cells_count;

protected:
    SurfExchangeCUDA_Base(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder, std::string class_name_, bool two_sublattice_twin_);

public:
    ~SurfExchangeCUDA_Base() override;

    // The holder's Initialize (its record merged), then the coupled meshes' records copied into
    // the four arrays and the contact count to the device, then the display arrays. Any error
    // leaves the twin uninitialised, its arrays empty.
    ErrorRecord Initialize() override;
    // every message drops the contacts: the next Initialize searches again
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    // launches nothing unless initialised
    void UpdateField() override;

private:
    // the four arrays emptied (and withdrawn from the mesh's record)
    void clear_contacts();
    // the four arrays and their counts into the mesh's record (ferromagnetic twin only); with
    // withdraw, null and 0 where the record holds this twin's arrays
    void publish_contacts(bool withdraw);
    bool copy_contacts(ErrorRecord& error);
};

class SurfExchangeCUDA : public SurfExchangeCUDA_Base {
public:
    SurfExchangeCUDA(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder)
        : SurfExchangeCUDA_Base(pMeshCUDA, pHolder, "SurfExchangeCUDA", false)
    {}
};

class SurfExchangeCUDA_AFM : public SurfExchangeCUDA_Base {
public:
    SurfExchangeCUDA_AFM(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder)
        : SurfExchangeCUDA_Base(pMeshCUDA, pHolder, "SurfExchangeCUDA_AFM", true)
    {}
};

#if defined(TAVIK_DEVICE_CODE)

// The device side: the contact search and terms of the kernels (SurfExchangeCUDA.cu), and the
// Monte Carlo energy change of a ferromagnetic mesh, which reads the contacts from the mesh record.

namespace surfexchange_cuda {

using Contact = surface_contact::Contact<ManagedMeshCUDA>;

// The contact of column (i, j) among count meshes above (up) or below; false when none.
__device__ inline bool find_contact(const cuVEC_VC<cuReal3>& M, int i, int j, bool up, const ManagedMeshCUDA* list, std::size_t count,
                                    Contact& found)
{
    auto moments = [](const ManagedMeshCUDA& B) -> const cuVEC_VC<cuReal3>& { return *B.pM; };
    return surface_contact::find_contact(M, i, j, up, list, count, moments, found);
}

// J1, J2 of the mesh above at a point relative to it (its temperature there, its spatial
// variation and stage time)
__device__ inline cuVAL2<float> constants_at(const ManagedMeshCUDA& B, const cuReal3& p)
{
    float J1 = B.pJ1->current_value, J2 = B.pJ2->current_value;
    if (B.has_temperature()) B.update_parameters_full(p, B.temperature_at(p), B.pJ1, J1, B.pJ2, J2);
    else {
        managed_mesh_detail::PointSite site{B, p, 0.0f};
        managed_mesh_detail::walk_spatial(site, B.pJ1, J1, B.pJ2, J2);
    }
    return cuVAL2<float>(J1, J2);
}

__device__ inline cuReal3 unit(const cuReal3& v) { return cuReal3(v.normalized()); }

// J1, J2 of the interface of surface cell c: the mesh above's at the contact point for a top
// surface, the cell's own for a bottom one (an interface takes the constants of its upper mesh)
__device__ inline cuVAL2<float> interface_constants(const ManagedMeshCUDA& mesh, bool top, int c, const Contact& contact)
{
    if (top) return constants_at(*contact.mesh, contact.position);
    float J1 = mesh.pJ1->current_value, J2 = mesh.pJ2->current_value;
    mesh.update_parameters_mcoarse(c, mesh.pJ1, J1, mesh.pJ2, J2);
    return cuVAL2<float>(J1, J2);
}

// the contact term of the ferromagnetic module: surface cell c with moment Mc (its Ms at the
// cell) facing a ferromagnetic or a two-sub-lattice (coupled_afm) cell
template <bool coupled_afm>
__device__ inline surfexchange_cell::Contact<float> fm_contact(const ManagedMeshCUDA& mesh, int c, const cuReal3& Mc, const Contact& contact,
                                                               const cuVAL2<float>& J, float t)
{
    float Ms = mesh.pMs->current_value;
    mesh.update_parameters_mcoarse(c, mesh.pMs, Ms);
    const cuReal3 m = cuReal3(Mc / Ms);
    const cuReal3 uA = unit(contact.mesh->pM->quantity[contact.cell]);
    if constexpr (coupled_afm)
        return surfexchange_cell::with_antiferromagnet<float>(J.x, J.y, Ms, t, m, uA, unit(contact.mesh->pM2->quantity[contact.cell]));
    else return surfexchange_cell::with_ferromagnet<float>(J.x, J.y, Ms, t, m, uA);
}

__device__ inline bool is_zero_moment(const cuReal3& m)
{
    constexpr float eps = 1e-12f;
    return m.x < eps && m.x > -eps && m.y < eps && m.y > -eps && m.z < eps && m.z > -eps;
}

// The energy change (J) of a ferromagnetic mesh's surface exchange when M at spin_index becomes
// Mnew (a zero Mnew: the present energy), as SurfExchange::GetEnergyChange gives it, from the
// contacts the twin wrote into the mesh record: the first contact of a top (bottom) surface cell,
// among the ferromagnetic meshes first, then the two-sub-lattice ones; the column's volume times
// the change of the contact's energy density. 0 off the surfaces, at an empty cell or without
// contacts.
__device__ inline float energy_change_FM(const ManagedMeshCUDA& mesh, int spin_index, const cuReal3& Mnew)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    if (spin_index < 0 || static_cast<std::size_t>(spin_index) >= M.n.dim() || !(M.ngbrFlags[spin_index] & NGBR_NOTEMPTY)) return 0.0f;
    const int k = spin_index / (nx * ny), j = (spin_index / nx) % ny, i = spin_index % nx;
    const bool zero = is_zero_moment(Mnew);
    const float t = M.rect.e.z - M.rect.s.z;
    float e_old = 0.0f, e_new = 0.0f;
    auto add = [&](bool top, const ManagedMeshCUDA* fm, std::size_t n_fm, const ManagedMeshCUDA* afm, std::size_t n_afm) {
        Contact contact{nullptr, 0, cuReal3()};
        if (find_contact(M, i, j, top, fm, n_fm, contact)) {
            const cuVAL2<float> J = interface_constants(mesh, top, spin_index, contact);
            e_old += fm_contact<false>(mesh, spin_index, M.quantity[spin_index], contact, J, t).e;
            if (!zero) e_new += fm_contact<false>(mesh, spin_index, Mnew, contact, J, t).e;
        }
        else if (find_contact(M, i, j, top, afm, n_afm, contact)) {
            const cuVAL2<float> J = interface_constants(mesh, top, spin_index, contact);
            e_old += fm_contact<true>(mesh, spin_index, M.quantity[spin_index], contact, J, t).e;
            if (!zero) e_new += fm_contact<true>(mesh, spin_index, Mnew, contact, J, t).e;
        }
    };
    if (k == nz - 1) add(true, mesh.pMeshFM_Top, mesh.nMeshFM_Top, mesh.pMeshAFM_Top, mesh.nMeshAFM_Top);
    if (k == 0) add(false, mesh.pMeshFM_Bot, mesh.nMeshFM_Bot, mesh.pMeshAFM_Bot, mesh.nMeshAFM_Bot);
    const float Vcol = M.h.x * M.h.y * M.h.z * static_cast<float>(nz);
    return zero ? e_old * Vcol : (e_new - e_old) * Vcol;
}

} // namespace surfexchange_cuda

#endif
