#include "modules/ExchangeBaseCUDA.h"

#include "gpu/cuVEC_VC.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "modules/ExchangeBase.h"

CMBNDInfoCUDA CMBNDInfoCUDA::from_cpu(const CMBNDInfo& contact)
{
    CMBNDInfoCUDA record;
    record.mesh_idx = cuVAL2<int>(VAL2<int>(static_cast<int>(contact.mesh_idx.x), static_cast<int>(contact.mesh_idx.y)));
    record.hshift_primary = cuReal3(contact.hshift_primary);
    record.hshift_secondary = cuReal3(contact.hshift_secondary);
    record.ratio_secondary = static_cast<float>(contact.ratio_secondary);
    record.ratio_primary = static_cast<float>(contact.ratio_primary);
    record.cell_shift = cuINT3(contact.cell_shift);
    record.cells_box = cuBox(contact.cells_box);
    return record;
}

void ExchangeBaseCUDA::clear_lists()
{
    contacts_gpu.clear();
    contacts_host.clear();
    coupled_mesh_views.clear();
    coupled_meshes_gpu.clear();
}

ErrorRecord ExchangeBaseCUDA::Initialize()
{
    ErrorRecord error(std::string("ExchangeBaseCUDA"));
    // the CPU contacts and the composite-media bits of the CPU magnetisation, rebuilt; that
    // step reports nothing of its own
    holder_base->Initialize();
    clear_lists();

    for (Mesh* mesh : holder_base->get_coupled_meshes()) {
        MeshCUDA* twin = mesh->pMeshCUDA;
        if (!twin) {
            // a participating mesh still on the CPU: its magnetisation is not on the device
            clear_lists();
            return error.set_error(ERRCODE_GPU_CRIT);
        }
        coupled_mesh_views.push_back(&twin->managed_mesh);
        coupled_meshes_gpu.push_back(twin);
    }

    // the Laplacian on the device leaves out the normal terms the coupling supplies
    Mesh& mesh = *mesh_gpu->pMesh;
    bool flags_copied = cuVEC_VC<cuReal3>::copy_flags_from_cpu(mesh_gpu->M.dev(), mesh.M);
    if (mesh.M2.linear_size()) flags_copied = flags_copied && cuVEC_VC<cuReal3>::copy_flags_from_cpu(mesh_gpu->M2.dev(), mesh.M2);
    if (!flags_copied) {
        clear_lists();
        return error.set_error(ERRCODE_GPU_CRIT);
    }

    for (const CMBNDInfo& contact : holder_base->get_contacts()) {
        const CMBNDInfoCUDA record = CMBNDInfoCUDA::from_cpu(contact);
        auto device_record = std::make_unique<cu_obj<CMBNDInfoCUDA>>();
        if (device_record->is_null()) {
            // no contact at all rather than a record the kernels would read unset
            clear_lists();
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
        if (set_gpu_value(device_record->dev(), record) != cudaSuccess) {
            clear_lists();
            return error.set_error(ERRCODE_GPU_CRIT);
        }
        contacts_gpu.push_back(std::move(device_record));
        contacts_host.push_back(record);
    }
    return error;
}
