/*
 * Adds a field of strength Hmo along +z to the effective field of each mesh cell and returns the
 * averaged energy density. Configuration messages that change the cells or the module list drop
 * the initialised state before being passed to the GPU twin. UpdateField fills the display arrays
 * only if they have the size of M, and leaves the averaged energy in the module. GetEnergyChange
 * uses none of those results: it evaluates the parameter again for the one cell asked for.
 */
#include "modules/MOptical.h"

#include "modules/MOpticalCUDA.h"
#include "core/ConfigChange.h"
#include "modules/LocalModuleLoops.h"
#include "modules/MOpticalCell.h"
#include "core/CellThreads.h"
#include "solvers/ODEDefs.h"

namespace {

constexpr int DATA_E_MO = 49;
using ode_constants::MU0;

}  // namespace

MOptical::MOptical(Mesh* pMesh) : LocalModule(pMesh, "MOptical"), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord MOptical::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error, MOD_MOPTICAL, DATA_E_MO);
    return error;
}

ErrorRecord MOptical::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: Uninitialize(); break;
    default: break;
    }
    forward_to_twin(error, cfgMessage);
    return error;
}

ErrorRecord MOptical::CreateCUDAModule() { return create_twin<MOpticalCUDA>(); }

void MOptical::UpdateConfigurationValues(int cfgMessage)
{
    if (pModuleCUDA) pModuleCUDA->UpdateConfigurationValues(cfgMessage);
}

double MOptical::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const size_t n = M.linear_size();
    const int N = static_cast<int>(n);
    const bool two = mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC;
    // One index runs through all these arrays, so a size mismatch ends the call with zero energy
    // and no field added.
    if (mesh.Heff.linear_size() != n || (two && (mesh.Heff2.linear_size() != n || mesh.M2.linear_size() != n)))
        return energy = 0.0;

    DBL3* Heff = mesh.Heff.data();
    DBL3* Heff2 = two ? mesh.Heff2.data() : nullptr;
    const DBL3* M2 = two ? mesh.M2.data() : nullptr;
    // A display array of another size, such as an unallocated one, becomes a null pointer here,
    // and the loop then skips its writes.
    DBL3* Hm = Module_Heff.linear_size() == n ? Module_Heff.data() : nullptr;
    DBL3* Hm2 = two && Module_Heff2.linear_size() == n ? Module_Heff2.data() : nullptr;
    double* em = Module_energy.linear_size() == n ? Module_energy.data() : nullptr;
    double* em2 = two && Module_energy2.linear_size() == n ? Module_energy2.data() : nullptr;
    const auto Hmo_c = mesh.cell_parameter_mcoarse(mesh.cHmo);

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        const double Hmo = Hmo_c(idx);
        const DBL3 H = moptical_cell::field(Hmo);
        // The effective field is accumulated, while the module's own arrays below are overwritten
        // with this term alone.
        Heff[idx] += H;
        if (Heff2) Heff2[idx] += H;
        if (Hm) Hm[idx] = H;
        if (Hm2) Hm2[idx] = H;
        const double e = moptical_cell::energy_density(Hmo, M[idx]);
        const double e2 = two ? moptical_cell::energy_density(Hmo, M2[idx]) : 0.0;
        if (em) em[idx] = e;
        if (em2) em2[idx] = e2;
        // A two-sub-lattice cell counts once, with the mean of its two densities: opposite Mz of
        // equal size give e + e2 = 0. Emptiness is judged on M for both.
        if (M.is_not_empty(idx)) S += two ? (e + e2) / 2.0 : e;
    }
    energy = average_energy(mesh, S);
    return energy;
}

double MOptical::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    if (mesh.M.is_empty(spin_index)) return 0.0;
    double Hmo = mesh.cHmo.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.cHmo, Hmo);
    const double V = mesh.h.x * mesh.h.y * mesh.h.z;
    const double Mz = mesh.M[spin_index].z;
    if (is_zero_moment(Mnew)) return -MU0 * V * Hmo * Mz;
    // The energy is linear in Mz, so the x and y components drop out: going from Mz = 2 to 5 gives
    // −3 μ0 V Hmo.
    return -MU0 * V * Hmo * (Mnew.z - Mz);
}
