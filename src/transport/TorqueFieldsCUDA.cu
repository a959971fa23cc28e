// The torque fields' kernels: the CPU cell formulas (TransportCell.h) in single precision, with
// the current density of the electric cell that holds the centre of the magnetic cell.

#include "transport/TorqueFieldsCUDA.h"

#include "modules/LocalModuleKernelsCUDA.h"
#include "transport/TransportCell.h"

namespace torque_fields_kernels {

// the electric cell holding the centre of magnetic cell idx (as the CPU's GridCellOf, with the
// nudge widened for single precision)
__device__ inline int electric_cell(const cuVEC_VC<cuReal3>& M, const cuVEC_VC<float>& elC, int idx)
{
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    auto axis = [](float x, int n) {
        const float c = floorf(x + fminf(fabsf(x) * 1e-5f, 1e-4f));
        return c < 0.0f ? 0 : (c > static_cast<float>(n - 1) ? n - 1 : static_cast<int>(c));
    };
    const int ex = static_cast<int>(elC.n.x), ey = static_cast<int>(elC.n.y), ez = static_cast<int>(elC.n.z);
    return axis((i + 0.5f) * M.h.x / elC.h.x, ex) + ex * (axis((j + 0.5f) * M.h.y / elC.h.y, ey) + ey * axis((k + 0.5f) * M.h.z / elC.h.z, ez));
}

__device__ inline cuReal3 current_density(const ManagedMeshCUDA& mesh, int idx)
{
    const int e = electric_cell(*mesh.pM, *mesh.pelC, idx);
    return cuReal3(mesh.pE->quantity[e] * mesh.pelC->quantity[e]);
}

__device__ inline float thickness(const ManagedMeshCUDA& mesh) { return mesh.pM->rect.e.z - mesh.pM->rect.s.z; }

__global__ void sot_fm(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& M, cuReal3& H) {
        float grel = mesh.pgrel->current_value, Ms = mesh.pMs->current_value, SHA = mesh.pSHA->current_value,
              flST = mesh.pflSOT->current_value;
        cuReal3 STp = mesh.pSTp->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pgrel, grel, mesh.pMs, Ms, mesh.pSHA, SHA, mesh.pflSOT, flST, mesh.pSTp, STp);
        if (!transport_cell::nonzero(grel)) H = cuReal3(0.0f, 0.0f, 0.0f);
        else H = cuReal3(transport_cell::sot_field<float>(SHA, flST, Ms, grel, thickness(mesh), STp, current_density(mesh, idx), M));
        return 0.0f;
    });
}

__global__ void sot_afm(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_AFM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& MA, const cuReal3& MB) {
        cuVAL2<float> grel = mesh.pgrel_AFM->current_value, Ms = mesh.pMs_AFM->current_value;
        float SHA = mesh.pSHA->current_value, flST = mesh.pflSOT->current_value;
        cuReal3 STp = mesh.pSTp->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pgrel_AFM, grel, mesh.pMs_AFM, Ms, mesh.pSHA, SHA, mesh.pflSOT, flST, mesh.pSTp, STp);
        local_module_cuda::CellTerm2 t;
        t.HA = cuReal3(0.0f, 0.0f, 0.0f);
        t.HB = cuReal3(0.0f, 0.0f, 0.0f);
        t.eA = 0.0f;
        t.eB = 0.0f;
        if (!transport_cell::nonzero(grel.x + grel.y)) return t;
        const cuReal3 J = current_density(mesh, idx);
        const float d = thickness(mesh);
        // a sub-lattice whose own grel vanishes gets no field
        if (transport_cell::nonzero(grel.x)) t.HA = cuReal3(transport_cell::sot_field<float>(SHA, flST, Ms.x, grel.x, d, STp, J, MA));
        if (transport_cell::nonzero(grel.y)) t.HB = cuReal3(transport_cell::sot_field<float>(SHA, flST, Ms.y, grel.y, d, STp, J, MB));
        return t;
    });
}

__global__ void st_fm(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& M, cuReal3& H) {
        float grel = mesh.pgrel->current_value, Ms = mesh.pMs->current_value, flST = mesh.pflSOT->current_value;
        cuVAL2<float> STq = mesh.pSTq->current_value, STa = mesh.pSTa->current_value;
        cuReal3 STp = mesh.pSTp->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pgrel, grel, mesh.pMs, Ms, mesh.pflSOT, flST, mesh.pSTq, STq, mesh.pSTa, STa, mesh.pSTp,
                                       STp);
        if (!transport_cell::nonzero(grel)) H = cuReal3(0.0f, 0.0f, 0.0f);
        else H = cuReal3(transport_cell::st_field<float>(flST, Ms, grel, thickness(mesh), STq, STa, STp, current_density(mesh, idx).z, M));
        return 0.0f;
    });
}

}  // namespace torque_fields_kernels

void SOTFieldCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(torque_fields_kernels::sot_fm, cells, mesh, module, do_reduction);
}

void SOTFieldCUDA_UpdateField_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(torque_fields_kernels::sot_afm, cells, mesh, module, do_reduction);
}

void STFieldCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(torque_fields_kernels::st_fm, cells, mesh, module, do_reduction);
}
