#pragma once

// The device side of the atomistic surface exchange: the contact of a surface moment with the
// coupled meshes (the first whose rectangle holds the contact point, within 1e-11 m, at a
// non-empty cell), the Js of a pair (the upper mesh's: the coupled mesh's at the contact point for
// a top moment, the moment's own for a bottom one), and the Monte Carlo energy change, which reads
// the coupled meshes from the mesh's device record. The field kernels are in
// Atom_SurfExchangeCUDA.cu. Included by ManagedAtom_MeshCUDA_EnergyChange.h.

#include <cstddef>

#include "atomistic/Atom_SurfExchangeCell.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuSurfaceContact.h"

#if defined(TAVIK_DEVICE_CODE)

namespace atom_surfexchange_cuda {

using Contact = surface_contact::Contact<ManagedAtom_MeshCUDA>;

// a point of a coupled mesh, relative to it, for its parameters
struct PointSite {
    const ManagedAtom_MeshCUDA& mesh;
    cuReal3 pos;
    __device__ cuReal3 position() const { return pos; }
    __device__ float time() const { return mesh.stage_time(); }
    __device__ float temperature() const { return mesh.temperature_at(pos); }
};

// The contact of surface column (i, j) of M1 among count meshes above (up: their bottom layer)
// or below (their top layer); false when none.
__device__ inline bool find_contact(const cuVEC_VC<cuReal3>& M1, int i, int j, bool up, const ManagedAtom_MeshCUDA* list,
                                    std::size_t count, Contact& found)
{
    auto moments = [](const ManagedAtom_MeshCUDA& B) -> const cuVEC_VC<cuReal3>& { return *B.pM1; };
    return surface_contact::find_contact(M1, i, j, up, list, count, moments, found);
}

// Js of the pair of surface moment c with its contact (top: the coupled mesh's at the contact
// point, its temperature there and its spatial variation; bottom: the moment's own)
__device__ inline float pair_constant(const ManagedAtom_MeshCUDA& mesh, bool up, int c, const Contact& contact)
{
    if (up) {
        const ManagedAtom_MeshCUDA& B = *contact.mesh;
        float Js = B.pJs->current_value;
        PointSite site{B, contact.position};
        if (B.has_temperature()) managed_mesh_detail::walk_full(site, B.pJs, Js);
        else managed_mesh_detail::walk_spatial(site, B.pJs, Js);
        return Js;
    }
    float Js = mesh.pJs->current_value;
    mesh.update_parameters_mcoarse(c, mesh.pJs, Js);
    return Js;
}

// the unit moment of the contact's cell
__device__ inline cuReal3 facing_direction(const Contact& contact)
{
    return cuReal3(contact.mesh->pM1->quantity[contact.cell].normalized());
}

__device__ inline bool is_zero_moment(const cuReal3& m)
{
    constexpr float t = 1e-12f;
    return m.x >= -t && m.x <= t && m.y >= -t && m.y <= t && m.z >= -t && m.z <= t;
}

} // namespace atom_surfexchange_cuda

// Off the surfaces, at an empty cell or without a contact: 0. A moment of a one-layer mesh adds
// both couplings.
__device__ inline float ManagedAtom_MeshCUDA::Get_Atomistic_EnergyChange_SC_SurfExchangeCUDA(int idx, cuReal3 Mnew) const
{
    using namespace atom_surfexchange_cuda;
    const cuVEC_VC<cuReal3>& M1 = *pM1;
    const int nx = static_cast<int>(M1.n.x), ny = static_cast<int>(M1.n.y), nz = static_cast<int>(M1.n.z);
    if (idx < 0 || static_cast<std::size_t>(idx) >= M1.n.dim() || !(M1.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    const int k = idx / (nx * ny), j = (idx / nx) % ny, i = idx % nx;
    const bool zero = is_zero_moment(Mnew);
    float e_old = 0.0f, e_new = 0.0f;
    for (int side = 0; side < 2; side++) {
        const bool up = side == 0;
        const ManagedAtom_MeshCUDA* list = up ? pAtomMesh_Top : pAtomMesh_Bot;
        const std::size_t count = up ? nAtomMesh_Top : nAtomMesh_Bot;
        if (k != (up ? nz - 1 : 0) || !list || !count) continue;
        Contact contact{nullptr, 0, cuReal3()};
        if (!find_contact(M1, i, j, up, list, count, contact)) continue;
        const float Js = pair_constant(*this, up, idx, contact);
        const cuReal3 mp = facing_direction(contact);
        e_old += atom_surfexchange_cell::energy<float>(Js, cuReal3(M1.quantity[idx].normalized()), mp);
        if (!zero) e_new += atom_surfexchange_cell::energy<float>(Js, cuReal3(Mnew.normalized()), mp);
    }
    return zero ? e_old : e_new - e_old;
}

#endif
