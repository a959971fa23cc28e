/*
 * Adds to each non-empty cell a demagnetising field that depends on that cell's magnetisation
 * alone, and averages the resulting energy density. Factors and magnetisation are read from the
 * mesh on every call, so the module itself holds only its display arrays and the last energy. A
 * configuration change clears the initialised state, and Initialize then sizes the display arrays
 * again. UpdateField fills those arrays only if they match the mesh, while GetEnergyChange
 * evaluates the same energy for a single cell.
 */
#include "demag/Demag_N.h"

#include <omp.h>

#include <cmath>
#include <new>

#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "demag/DemagCellFormulas.h"
#include "demag/DemagDefs.h"
#include "demag/Demag_NCUDA.h"
#include "meshes/MeshCUDA.h"
#include "meshes/SimulationSharedData.h"

namespace {

using demag_defs::DATA_E_DEMAG;
// Compared with each component of a proposed magnetisation; all three must be within it for the
// vector to count as zero.
constexpr double ZERO_TOLERANCE = 9.999999960041972e-13;

}  // namespace

// The cast gives null when the mesh is not of type Mesh, which is why the other methods test pMesh
// before using it.
Demag_N::Demag_N(MeshBase* pMesh_) : ProgramState<Demag_N, std::tuple<>, std::tuple<>>(this, {}), pMesh(dynamic_cast<Mesh*>(pMesh_))
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

ErrorRecord Demag_N::Initialize()
{
    ErrorRecord error(std::string("Demag_N"));
    if (!pMesh) return error.set_error(ERRCODE_INCORRECTCONFIG);
    const bool rect_output = pMesh->IsOutputDataSet_withRect(DATA_E_DEMAG);
    // A rectangle output of the energy needs both display arrays even when neither is being shown.
    error = UpdateModuleDisplayArrays(pMesh->h, pMesh->meshRect, pMesh->Module_Heff_Display == MOD_DEMAG_N || rect_output,
                                      pMesh->Module_Energy_Display == MOD_DEMAG_N || rect_output, false);
    if (!error) initialized = true;
    return error;
}

ErrorRecord Demag_N::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Demag_N"));
    Uninitialize();
    if (pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Demag_N::CreateCUDAModule()
{
    // a twin that could not be built is not kept: the module stays on the CPU with its record
    if (!pMesh) return ErrorRecord(std::string("Demag_N"));
    return make_twin<Demag_NCUDA>(ErrorRecord(std::string("Demag_N")), pMesh->pMeshCUDA);
}

// Returns the mean energy density, not a total energy. The field is added to what Heff already
// holds, so contributions of other modules survive.
double Demag_N::UpdateField()
{
    if (!pMesh) return energy = 0.0;
    Mesh& m = *pMesh;
    const bool afm = m.meshType == MESHTYPE_ANTIFERROMAGNETIC;
    if ((m.meshType != MESHTYPE_FERROMAGNETIC && !afm) || !m.M.linear_size()) return energy = 0.0;
    const size_t cells_n = m.M.linear_size();
    // The loop indexes every array through raw pointers with the cell count of M, so a size
    // mismatch ends the update here.
    if (m.Heff.linear_size() != cells_n || (afm && (m.M2.linear_size() != cells_n || m.Heff2.linear_size() != cells_n)))
        return energy = 0.0;

    const double Nx = m.Nxy.current_value.x, Ny = m.Nxy.current_value.y;
    const DBL3* M1 = m.M.data();
    const DBL3* M2 = afm ? m.M2.data() : nullptr;
    DBL3* heff = m.Heff.data();
    DBL3* heff2 = afm ? m.Heff2.data() : nullptr;
    // A null pointer switches off the display write in the loop.
    DBL3* field = Module_Heff.linear_size() == cells_n ? Module_Heff.data() : nullptr;
    double* energy_density = Module_energy.linear_size() == cells_n ? Module_energy.data() : nullptr;

    double sum = 0.0;
    const int cells = (int)cells_n;
#pragma omp parallel for schedule(static) reduction(+ : sum) num_threads(cell_loop_threads(cells))
    for (int i = 0; i < cells; i++) {
        if (m.M.is_empty(i)) continue;
        const DBL3 mag = afm ? (M1[i] + M2[i]) * 0.5 : M1[i];
        const DBL3 H = demag_factor_field(mag, Nx, Ny);
        heff[i] += H;
        if (afm) heff2[i] += H;
        const double mH = mag * H;
        sum += mH;
        if (field) field[i] = H;
        if (energy_density) energy_density[i] = -DEMAG_MU0_HALF * mH;
    }

    const int nonempty = m.M.get_nonempty_cells();
    // Averaged over non-empty cells, with the half of a self-energy. Two cells with products -2
    // and -4 give 6 / (2 * 2) = 1.5 times DEMAG_MU0.
    energy = nonempty ? -DEMAG_MU0 * sum / (2.0 * nonempty) : 0.0;
    return energy;
}

double Demag_N::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    if (!pMesh || pMesh->M.is_empty(spin_index)) return 0.0;
    const double Nx = pMesh->Nxy.current_value.x, Ny = pMesh->Nxy.current_value.y;
    const DBL3 h = pMesh->h;
    const double V = h.x * h.y * h.z;
    const DBL3 Mold = pMesh->M[spin_index];
    const bool zero = std::fabs(Mnew.x) <= ZERO_TOLERANCE && std::fabs(Mnew.y) <= ZERO_TOLERANCE &&
                      std::fabs(Mnew.z) <= ZERO_TOLERANCE;
    // For a zero Mnew the result is the energy of the present magnetisation alone, not a
    // difference.
    if (zero) return DEMAG_MU0_HALF * V * demag_factor_quadratic(Mold, Nx, Ny);
    return DEMAG_MU0_HALF * V * (demag_factor_quadratic(Mnew, Nx, Ny) - demag_factor_quadratic(Mold, Nx, Ny));
}
