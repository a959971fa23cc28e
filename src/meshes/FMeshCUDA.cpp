/*
 * Passes configuration changes and moving-mesh checks of the ferromagnetic twin to the
 * magnetic_twin helpers, and averages dm/dt on the device. The move trigger and the
 * exchange-coupling flag are read from pMesh at each call, so the twin keeps no copy that could go
 * stale. Both dm/dt averages take one path, with or without the cross product.
 */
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
    // The current Ms lives in device memory and is read back here; 0 stands in when the twin has
    // no Ms object.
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

namespace {

DBL3 fm_dmdt_average(FMeshCUDA& twin, cuBox box, bool cross)
{
    if (!twin.diffeq_record || !dmdt_box_cells(box)) return DBL3();
    // (a state put back at the start of a rejected step: over the step before, which ended there)
    const FMeshEquation::DeviceRateBase rate = twin.pMesh->meshODE->device_rate_base(0);
    if (rate.none) return DBL3();
    // A default rate base has a null before and a dT of 0, which stands for the saved start and
    // dT_last in the equation's own record.
    const DmdtBaseCUDA base{static_cast<const cuReal3*>(rate.before), static_cast<float>(rate.dT)};
    // These accumulators are also used by other reductions of the twin, so they are cleared before
    // each average.
    launch_zero_aux_values(twin.aux_sum.dev(), twin.aux_sum3.dev(), twin.aux_count.dev());
    launch_average_dmdt_fm(dmdt_box_cells(box), twin.M.dev(), twin.diffeq_record, base, box, cross, twin.aux_sum3.dev(),
                           twin.aux_count.dev());
    return twin.aux_average3();
}

} // namespace

DBL3 FMeshCUDA::GetAverage_dmdt(cuBox box) { return fm_dmdt_average(*this, box, false); }

DBL3 FMeshCUDA::GetAverage_mxdmdt(cuBox box) { return fm_dmdt_average(*this, box, true); }
