#include "meshes/FMeshCUDA.h"

#include "meshes/FMesh.h"
#include "meshes/MagneticMeshCUDA.h"

FMeshCUDA::FMeshCUDA(FMesh* pMesh_) : MeshCUDA(pMesh_), pMesh(pMesh_)
{
    if (mc_zero_field.is_null()) creation_failed();
}

ErrorRecord FMeshCUDA::UpdateConfiguration(int cfgMessage)
{
    using Mirror = decltype(Ms)::Mirror;
    const float Ms_value = Ms.is_null() ? 0.0f : get_gpu_value(Ms.dev().member(&Mirror::current_value));
    return magnetic_twin::update_configuration(*this, "FMeshCUDA", cfgMessage, false, Ms_value, 0.0f);
}

float FMeshCUDA::CheckMoveMesh(bool antisymmetric, double threshold)
{
    return magnetic_twin::check_move_mesh(*this, pMesh->move_mesh_trigger, antisymmetric, threshold);
}

bool FMeshCUDA::GetMeshExchangeCoupling() { return pMesh->exchange_couple_to_meshes; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages

#include "meshes/MeshCUDA_Statistics.h"

DBL3 FMeshCUDA::GetAverage_dmdt(cuBox box)
{
    if (!diffeq_record || !dmdt_box_cells(box)) return DBL3();
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_average_dmdt_fm(dmdt_box_cells(box), M.dev(), diffeq_record, box, false, aux_sum3.dev(), aux_count.dev());
    return aux_average3();
}

DBL3 FMeshCUDA::GetAverage_mxdmdt(cuBox box)
{
    if (!diffeq_record || !dmdt_box_cells(box)) return DBL3();
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_average_dmdt_fm(dmdt_box_cells(box), M.dev(), diffeq_record, box, true, aux_sum3.dev(), aux_count.dev());
    return aux_average3();
}
