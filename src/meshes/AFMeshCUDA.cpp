/*
 * Configuration changes and the moving-mesh check are passed on to magnetic_twin together with the
 * values particular to this mesh. The four dm/dt averages share one reduction, in which one flag
 * picks the sub-lattice and another the cross product with the magnetisation. That reduction needs
 * diffeq_record, which is set from outside, and gives zero without it.
 */
#include "meshes/AFMeshCUDA.h"

#include "meshes/AFMesh.h"
#include "meshes/MagneticMeshCUDA.h"

AFMeshCUDA::AFMeshCUDA(AFMesh* pMesh_) : MeshCUDA(pMesh_), pMesh(pMesh_) {}

ErrorRecord AFMeshCUDA::UpdateConfiguration(int cfgMessage)
{
    using Mirror = decltype(Ms_AFM)::Mirror;
    // The pair is read back from device memory; while Ms_AFM has no device object, a default pair
    // is passed instead of following a null pointer.
    const cuVAL2<float> Ms_pair = Ms_AFM.is_null() ? cuVAL2<float>() : get_gpu_value(Ms_AFM.dev().member(&Mirror::current_value));
    return magnetic_twin::update_configuration(*this, "AFMeshCUDA", cfgMessage, true, Ms_pair.x, Ms_pair.y);
}

float AFMeshCUDA::CheckMoveMesh(bool antisymmetric, double threshold)
{
    return magnetic_twin::check_move_mesh(*this, pMesh->move_mesh_trigger, antisymmetric, threshold);
}

bool AFMeshCUDA::GetMeshExchangeCoupling() { return pMesh->exchange_couple_to_meshes; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages of both sub-lattices

#include "meshes/MeshCUDA_Statistics.h"

namespace {

DBL3 afm_dmdt_average(AFMeshCUDA& twin, cuBox box, bool second, bool cross)
{
    if (!twin.diffeq_record || !dmdt_box_cells(box)) return DBL3();
    // (a state put back at the start of a rejected step: over the step before, which ended there)
    const FMeshEquation::DeviceRateBase rate = twin.pMesh->meshODE->device_rate_base(second ? 1 : 0);
    if (rate.none) return DBL3();
    const DmdtBaseCUDA base{static_cast<const cuReal3*>(rate.before), static_cast<float>(rate.dT)};
    // The accumulators belong to the twin and are reused by later calls, so the order is fixed:
    // clear, launch the reduction, then read the average.
    launch_zero_aux_values(twin.aux_sum.dev(), twin.aux_sum3.dev(), twin.aux_count.dev());
    launch_average_dmdt_afm(dmdt_box_cells(box), second ? twin.M2.dev() : twin.M.dev(), twin.diffeq_record, second, base, box,
                            cross, twin.aux_sum3.dev(), twin.aux_count.dev());
    return twin.aux_average3();
}

} // namespace

DBL3 AFMeshCUDA::GetAverage_dmdt(cuBox box) { return afm_dmdt_average(*this, box, false, false); }
DBL3 AFMeshCUDA::GetAverage_mxdmdt(cuBox box) { return afm_dmdt_average(*this, box, false, true); }
DBL3 AFMeshCUDA::GetAverage_dmdt2(cuBox box) { return afm_dmdt_average(*this, box, true, false); }
DBL3 AFMeshCUDA::GetAverage_mxdmdt2(cuBox box) { return afm_dmdt_average(*this, box, true, true); }
