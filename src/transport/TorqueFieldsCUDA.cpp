#include "transport/TorqueFieldsCUDA.h"

#include "meshes/MeshCUDA.h"
#include "meshes/MeshDefs.h"

namespace torque_fields_cuda {

// whether the mesh twin has a current to drive the fields: E with cells and elC of its size
bool has_current(MeshCUDA& mesh)
{
    if (mesh.E.is_null() || mesh.elC.is_null()) return false;
    const std::size_t e = cuVEC_VC<cuReal3>::get_n(mesh.E.dev()).dim();
    return e != 0 && e == cuVEC_VC<float>::get_n(mesh.elC.dev()).dim();
}

}  // namespace torque_fields_cuda

SOTFieldCUDA::SOTFieldCUDA(MeshCUDA* pMeshCUDA, SOTField*) : LocalModuleCUDA(pMeshCUDA, "SOTFieldCUDA", MOD_SOTFIELD, -1, SublatticeForms::both) {}

void SOTFieldCUDA::UpdateField()
{
    if (!torque_fields_cuda::has_current(*mesh_gpu)) return;
    launch_field(SOTFieldCUDA_UpdateField_FM, SOTFieldCUDA_UpdateField_AFM);
}

STFieldCUDA::STFieldCUDA(MeshCUDA* pMeshCUDA, STField*)
    : LocalModuleCUDA(pMeshCUDA, "STFieldCUDA", MOD_STFIELD, -1, SublatticeForms::ferromagnetic_only)
{}

void STFieldCUDA::UpdateField()
{
    if (!torque_fields_cuda::has_current(*mesh_gpu)) return;
    launch_field(STFieldCUDA_UpdateField_FM, STFieldCUDA_UpdateField_FM);
}
