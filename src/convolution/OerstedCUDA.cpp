#include "convolution/OerstedCUDA.h"

#include <cmath>
#include <vector>

#include "convolution/Oersted.h"
#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshOwner.h"

namespace oersted_cuda {

// the cell-size tolerance of the convolution's currency test, in single precision
constexpr float LENGTH_TOLERANCE_SINGLE = 1e-11f;

cuSZ3 electric_cells(const MeshOwner& owner)
{
    const SZ3 n = owner.Get_n_e();
    return cuSZ3(n.x, n.y, n.z);
}

} // namespace oersted_cuda

OerstedCUDA::OerstedCUDA(MeshOwner* pSMesh, Oersted* holder)
    : ConvolutionCUDA<OerstedCUDA, OerstedKernelCUDA>(oersted_cuda::electric_cells(*pSMesh), cuReal3(pSMesh->Get_h_e())),
      owner_supermesh(pSMesh),
      cpu_module(holder)
{
    ErrorRecord error(std::string("OerstedCUDA"));
    if (!base_allocated() || oersted_field.is_null() || oe_kernel.is_null()) {
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    // an electric super-mesh without cells gives the convolution nothing to size: it is sized
    // by the configuration update that gives it cells
    if (owner_supermesh->Get_n_e().dim() != 0 && convolution_error_on_create) {
        error_on_create = convolution_error_on_create;
        return;
    }
    const VEC<DBL3>& held = cpu_module->oersted_field;
    if (!cuVEC<cuReal3>::set_from_cpu(oersted_field.dev(), held)) {
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
}

OerstedCUDA::~OerstedCUDA()
{
    if (cpu_module_destroyed || oersted_field.is_null()) return;
    VEC<DBL3>& held = cpu_module->oersted_field;
    if (held.linear_size() && field_cells() == held.linear_size()) (void)cuVEC<cuReal3>::copy_to_cpu(oersted_field.dev(), held);
}

std::size_t OerstedCUDA::field_cells() const
{
    return device_cells(oersted_field);
}

cu_obj<cuVEC<cuReal3>>* OerstedCUDA::SuperMeshField() { return field_cells() ? &oersted_field : nullptr; }

ErrorRecord OerstedCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("OerstedCUDA"));
    using V = cuVEC<cuReal3>;
    // the lists may name arrays of a mesh twin that went or was resized
    if (structural_message(cfgMessage)) {
        cuTransfer<cuReal3>::clear(V::transfer_of(oersted_field.dev()));
        transfer_ready = false;
    }

    const cuSZ3 n_e = oersted_cuda::electric_cells(*owner_supermesh);
    if (n_e.dim() == 0) return error;
    const cuReal3 h_e(owner_supermesh->Get_h_e());
    using oersted_cuda::LENGTH_TOLERANCE_SINGLE;
    const bool current = n == n_e && std::fabs(h.x - h_e.x) < LENGTH_TOLERANCE_SINGLE &&
                         std::fabs(h.y - h_e.y) < LENGTH_TOLERANCE_SINGLE && std::fabs(h.z - h_e.z) < LENGTH_TOLERANCE_SINGLE &&
                         pbc_images == INT3();
    if (!current) {
        Uninitialize();
        error = SetDimensions(n_e, h_e, true, INT3());
    }
    // the field follows the electric super-mesh, also when it only moved
    const Rect rect_e = owner_supermesh->Get_sMeshRect_e();
    if (!rect_e.is_null()) {
        const bool sized = field_cells() ? V::resize(oersted_field.dev(), h_e, cuRect(rect_e))
                                         : V::assign(oersted_field.dev(), h_e, cuRect(rect_e), cuReal3());
        if (!sized) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // a re-sizing that changed the field emptied its transfer
        using T = cuTransfer<cuReal3>;
        const cu_ptr<T> transfer = V::transfer_of(oersted_field.dev());
        if (!get_gpu_value(transfer.member(&T::transfer_in_info_size)) && !get_gpu_value(transfer.member(&T::transfer_out_info_size)))
            transfer_ready = false;
    }
    return error;
}

ErrorRecord OerstedCUDA::Initialize()
{
    ErrorRecord error(std::string("OerstedCUDA"));
    ZeroEnergy();
    // without a conductor or a magnet there is nothing to convolve (as on the CPU)
    if (owner_supermesh->Get_sMeshRect_e().is_null() || owner_supermesh->Get_sMeshRect_fm().is_null())
        return error.set_error(ERRCODE_INCORRECTMODCONFIG);

    // sources (E, with elC as multiplier) of the conducting meshes, outputs of the magnetic ones,
    // host and GPU lists in step
    std::vector<VEC<DBL3>*> sources, outputs;
    std::vector<VEC<double>*> multipliers;
    cuTransfer<cuReal3>::Meshes gpu_meshes;
    for (int i = 0; i < owner_supermesh->GetNumMeshes(); i++) {
        Mesh* mesh = dynamic_cast<Mesh*>(owner_supermesh->GetMesh(i));
        if (!mesh || mesh->GetMeshType() == MESHTYPE_ATOMCUBIC || !mesh->pMeshCUDA) continue;
        MeshCUDA& twin = *mesh->pMeshCUDA;
        if (mesh->E.linear_size()) {
            sources.push_back(&mesh->E);
            multipliers.push_back(&mesh->elC);
            gpu_meshes.in.push_back(cuVEC_VC<cuReal3>::base(twin.E.dev()));
            gpu_meshes.in2_scalar.push_back(cuVEC_VC<float>::base(twin.elC.dev()));
        }
        if (mesh->M.linear_size()) {
            outputs.push_back(&mesh->Heff);
            gpu_meshes.out.push_back(twin.Heff.dev());
            if (mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
                outputs.push_back(&mesh->Heff2);
                gpu_meshes.out.push_back(twin.Heff2.dev());
            }
        }
    }

    VEC<DBL3>& held = cpu_module->oersted_field;
    transfer_ready = false;
    try {
        if (!held.Initialize_MeshTransfer(sources, outputs, 0, 1.0)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        held.transfer.mesh_in_multiplier = multipliers;
    }
    catch (...) {
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    if (field_cells() != held.linear_size() ||
        !cuTransfer<cuReal3>::set_up(cuVEC<cuReal3>::transfer_of(oersted_field.dev()), gpu_meshes, held))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    transfer_ready = true;

    if (!initialized) {
        error = n.z == 1 ? Calculate_Oersted_Kernels_2D() : Calculate_Oersted_Kernels_3D();
        if (!error.error_code) initialized = true;
    }
    return error;
}

void OerstedCUDA::UpdateField()
{
    using V = cuVEC<cuReal3>;
    const VEC<DBL3>& held = cpu_module->oersted_field;
    const std::size_t cells = held.linear_size();
    // not initialised, or the grid changed without a new initialisation: nothing to spread
    if (!initialized || !transfer_ready || !cells || field_cells() != cells || n.dim() != cells) return;
    const cu_ptr<cuTransfer<cuReal3>> transfer = V::transfer_of(oersted_field.dev());
    const cu_ptr<cuReal3*> values = V::quantity_slot(oersted_field.dev());

    bool recompute = !cpu_module->field_computed;
    if (owner_supermesh->IsSuperMeshModuleSet(MOD_STRANSPORT) && owner_supermesh->TransportSolutionRecalculated())
        recompute = true;
    if (recompute) {
        // J = elC E gathered (elC taken as 1 where a mesh has none), then H = K J in place
        V::set(oersted_field.dev(), cells, cuReal3());
        cuTransfer<cuReal3>::transfer_in_multiplied(transfer, held.transfer.transfer_in_info_size, values);
        Convolute(oersted_field.dev(), oersted_field.dev(), energy.dev(), false, true);
        cpu_module->field_computed = true;
    }
    cuTransfer<cuReal3>::transfer_out(transfer, held.transfer.transfer_out_info_size, values, 0);
}
