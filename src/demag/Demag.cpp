/*
 * Evaluates the demagnetising field of one mesh and sets it in, or adds it to, the mesh's
 * effective field. UpdateConfiguration fixes the grid and marks the kernels stale, Initialize
 * rebuilds them and sizes the stores, and UpdateField then does the evaluations. UpdateField takes
 * one of three routes: a full convolution, a convolution whose result is also saved, or an
 * extrapolation from the saved fields. Saved fields hold the field without each cell's own
 * contribution, and self_demag_factors supplies that part again from the present magnetisation.
 */
#include "demag/Demag.h"

#include <omp.h>

#include <cmath>
#include <new>

#include "core/ConfigChange.h"
#include "demag/DemagCUDA.h"
#include "demag/DemagCellFormulas.h"
#include "demag/DemagDefs.h"
#include "demag/DemagTFunc.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "core/CellThreads.h"

namespace {

using demag_defs::DATA_E_DEMAG;
using demag_defs::SS_MONTECARLO;
using demag_defs::LENGTH_TOLERANCE;

}  // namespace

Demag::Demag(MeshBase* pMesh_)
    : ProgramState<Demag, std::tuple<INT3>, std::tuple<>>(this, {SavedMember<INT3>(&demag_pbc_images, "demag_pbc_images")}),
      pMesh(dynamic_cast<Mesh*>(pMesh_))
{
    // A mesh that is not a Mesh makes the cast give null. The object still exists with its error
    // recorded, which is why methods such as Initialize and UpdateField test pMesh first.
    if (!pMesh) {
        error_on_create = ErrorRecord(std::string("Demag"));
        error_on_create.set_error(ERRCODE_INCORRECTCONFIG);
        return;
    }
    error_on_create = SetDimensions(pMesh->n, pMesh->h, true, INT3());
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

Demag::~Demag()
{
    // the mesh's magnetisation is periodic only through this module
    if (pMesh) pMesh->Set_Magnetic_PBC(INT3());
}

bool Demag::two_sublattices() const { return pMesh->meshType == MESHTYPE_ANTIFERROMAGNETIC; }

ErrorRecord Demag::Initialize()
{
    ErrorRecord error(std::string("Demag"));
    if (!pMesh) return error.set_error(ERRCODE_INCORRECTCONFIG);

    // Kernel, transforms and self factors must agree on the same n, h and image counts, so they
    // are rebuilt together. initialized turns true only when both kernel and plans succeed, so a
    // failed attempt is repeated on the next call.
    if (!initialized) {
        ErrorRecord kernel_error = n.z == 1 ? Calculate_Demag_Kernels_2D(true) : Calculate_Demag_Kernels_3D(true);
        // the transforms of the size that runs, for the kernel's layout (the configuration changes
        // before planned none)
        const ErrorRecord plans = kernel_error ? ErrorRecord() : PlanTransforms();
        DemagTFunc dtf;
        self_demag_factors = dtf.SelfFactorsPeriodic(pMesh->h, DBL3((double)pMesh->n.x, (double)pMesh->n.y, (double)pMesh->n.z),
                                                     demag_pbc_images, true);
        error = kernel_error;
        error = plans;
        if (!kernel_error && !plans) initialized = true;
    }

    const int level = pMesh->pSMesh ? pMesh->pSMesh->GetEvaluationSpeedup() : 0;
    // Runs even when the kernel is current, since the speed-up level can change without a rebuild.
    // It also empties the history, so saving starts afresh after each Initialize.
    if (!size_saved_fields(level, pMesh->h, pMesh->meshRect)) {
        // nothing may evaluate into unsized stores
        initialized = false;
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }

    const bool rect_output = pMesh->IsOutputDataSet_withRect(DATA_E_DEMAG);
    // Monte Carlo needs Module_Heff even when nothing displays it: GetEnergyChange reads the
    // cell's field there and returns 0 when the array is empty.
    const bool monte_carlo = pMesh->IsStageSet(SS_MONTECARLO);
    const bool want_field = pMesh->Module_Heff_Display == MOD_DEMAG || rect_output || monte_carlo;
    const bool want_energy = pMesh->Module_Energy_Display == MOD_DEMAG || rect_output || monte_carlo;
    ErrorRecord display = UpdateModuleDisplayArrays(pMesh->h, pMesh->meshRect, want_field, want_energy, false);
    if (display) initialized = false;
    error = display;

    if (monte_carlo) pMesh->Set_Demag_MonteCarlo_Flag(true);
    return error;
}

ErrorRecord Demag::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Demag"));
    if (!pMesh) return error.set_error(ERRCODE_INCORRECTCONFIG);

    const DBL3 dh = h - pMesh->h;
    // Cell sides are compared within a tolerance, and the images in use against the requested
    // ones. A message that changes none of these keeps the kernel, unless it is the demag options
    // message, which forces a rebuild.
    const bool current = n == pMesh->n && std::fabs(dh.x) < LENGTH_TOLERANCE && std::fabs(dh.y) < LENGTH_TOLERANCE &&
                         std::fabs(dh.z) < LENGTH_TOLERANCE && pbc_images == demag_pbc_images;
    if (!current || cfgMessage == CONFIGCHANGE_DEMAGOPTIONS) {
        Uninitialize();
        error = SetDimensions(pMesh->n, pMesh->h, true, demag_pbc_images);
        // Until Initialize sizes the stores again, usable_speedup_level gives 0 for a mesh with
        // cells and UpdateField would use full convolutions.
        release_saved_fields();
    }
    empty_store();
    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Demag::CreateCUDAModule()
{
    // a twin that could not be built is not kept: the module stays on the CPU with its record
    if (!pMesh) return ErrorRecord(std::string("Demag"));
    return make_twin<DemagCUDA>(ErrorRecord(std::string("Demag")), pMesh->pMeshCUDA, this);
}

ErrorRecord Demag::Set_PBC(INT3 images)
{
    ErrorRecord error(std::string("Demag::Set_PBC"));
    // Stored before the call to UpdateConfiguration, which compares this value with the images in
    // use and passes it to SetDimensions.
    demag_pbc_images = images;
    if (pMesh) error = pMesh->Set_Magnetic_PBC(images);
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Field

double Demag::energy_from_sum(double sum) const
{
    const int cells = pMesh->M.get_nonempty_cells();
    // Mean over the non-empty cells, halved because the field comes from the same magnetisation it
    // acts on, so each pair of cells would otherwise count twice. A sum of 8 over 4 cells gives
    // -DEMAG_MU0 * 8 / 8 = -DEMAG_MU0. A mesh with no filled cells gives 0 instead of a division
    // by zero.
    return cells ? -DEMAG_MU0 * sum / (2.0 * cells) : 0.0;
}

double Demag::convolute_into(VEC<DBL3>& Out)
{
    VEC<DBL3>* field = Module_Heff.linear_size() ? &Module_Heff : nullptr;
    VEC<double>* energy_density = Module_energy.linear_size() ? &Module_energy : nullptr;
    Mesh& m = *pMesh;
    double sum = 0.0;
    if (two_sublattices()) {
        sum = n.z == 1 ? Convolute_2D_Averaged(m.M, m.M2, Out, true, field, energy_density)
                       : Convolute_3D_Averaged(m.M, m.M2, Out, true, field, energy_density);
    }
    else {
        sum = n.z == 1 ? Convolute_2D(m.M, Out, true, field, energy_density) : Convolute_3D(m.M, Out, true, field, energy_density);
    }
    return energy_from_sum(sum);
}

double Demag::full_evaluation(bool setHeff)
{
    VEC<DBL3>* field = Module_Heff.linear_size() ? &Module_Heff : nullptr;
    VEC<double>* energy_density = Module_energy.linear_size() ? &Module_energy : nullptr;
    Mesh& m = *pMesh;
    double sum = 0.0;
    if (two_sublattices()) {
        sum = n.z == 1 ? Convolute_2D_Averaged_Duplicated(m.M, m.M2, m.Heff, m.Heff2, setHeff, field, energy_density)
                       : Convolute_3D_Averaged_Duplicated(m.M, m.M2, m.Heff, m.Heff2, setHeff, field, energy_density);
    }
    else {
        sum = n.z == 1 ? Convolute_2D(m.M, m.Heff, setHeff, field, energy_density)
                       : Convolute_3D(m.M, m.Heff, setHeff, field, energy_density);
    }
    return energy_from_sum(sum);
}

int Demag::usable_speedup_level() const
{
    int level = pMesh->pSMesh ? pMesh->pSMesh->GetEvaluationSpeedup() : 0;
    if (level <= 0) return 0;
    level = std::min(level, MAX_SAVED_FIELDS);
    // A nonzero result implies that pSMesh is not null and that the first level slots match the
    // mesh cell for cell. store_evaluation and extrapolated_evaluation rely on both without
    // testing again.
    return saved_fields_ready(level, pMesh->M.linear_size()) ? level : 0;
}

void Demag::store_evaluation(int level, bool setHeff)
{
    Mesh& m = *pMesh;
    const int slot = next_store_slot(level, m.pSMesh->GetSubStepTime(), m.pSMesh->GetEvaluationStamp());
    VEC<DBL3>& F = saved_fields[slot];
    energy = convolute_into(F);

    DBL3* f = F.data();
    DBL3* heff = m.Heff.data();
    DBL3* heff2 = m.Heff2.data();
    const DBL3* M1 = m.M.data();
    const DBL3* M2 = m.M2.data();
    const bool afm = two_sublattices();
    const DBL3 self = self_demag_factors;
    const int cells = (int)F.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
    for (int i = 0; i < cells; i++) {
        if (setHeff) {
            heff[i] = f[i];
            if (afm) heff2[i] = f[i];
        }
        else {
            heff[i] += f[i];
            if (afm) heff2[i] += f[i];
        }
        const DBL3 Min = afm ? (M1[i] + M2[i]) * 0.5 : M1[i];
        // Must come after the writes to heff, which need the whole field. With a whole field of -5
        // and a self part of -2, Heff receives -5 and the slot keeps -3. A later sub-step that
        // extrapolates -3 and has a self part of -1 then gives -4.
        f[i] -= demag_self_field(self, Min);
    }
}

void Demag::extrapolated_evaluation(int level, bool setHeff)
{
    Mesh& m = *pMesh;
    double weights[MAX_SAVED_FIELDS];
    // The weights depend only on the sub-step time and the saved times, so one set serves all the
    // cells.
    extrapolation_weights(level, m.pSMesh->GetSubStepTime(), weights);
    const DBL3* fields[MAX_SAVED_FIELDS];
    for (int k = 0; k < level; k++) fields[k] = saved_fields[k].data();

    DBL3* heff = m.Heff.data();
    DBL3* heff2 = m.Heff2.data();
    const DBL3* M1 = m.M.data();
    const DBL3* M2 = m.M2.data();
    const bool afm = two_sublattices();
    const DBL3 self = self_demag_factors;
    const int cells = (int)m.M.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
    for (int i = 0; i < cells; i++) {
        // For two sub-lattices the self term uses the same average that store_evaluation used when
        // taking it out; a different input here would leave a mismatch in the field.
        const DBL3 Min = afm ? (M1[i] + M2[i]) * 0.5 : M1[i];
        const DBL3 H = demag_extrapolated_field(fields, weights, level, (size_t)i, self, Min);
        if (setHeff) {
            heff[i] = H;
            if (afm) heff2[i] = H;
        }
        else {
            heff[i] += H;
            if (afm) heff2[i] += H;
        }
    }
}

void Demag::clear_effective_fields()
{
    Mesh& m = *pMesh;
    for (VEC<DBL3>* H : {&m.Heff, &m.Heff2}) {
        DBL3* h = H->data();
        const int cells = (int)H->linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
        for (int i = 0; i < cells; i++) h[i] = DBL3();
    }
}

double Demag::UpdateField()
{
    // first in the list of a mesh that left Heff unzeroed for it: every path sets Heff
    const bool setHeff = pMesh && pMesh->take_heff_setting(this);
    // nothing to convolve, or a mesh resized without the configuration message yet
    const bool idle = !pMesh || !pMesh->M.linear_size() || pMesh->M.size() != n ||
                      (two_sublattices() && (pMesh->M2.size() != n || pMesh->Heff2.size() != n));
    if (idle) {
        // The mesh did not zero Heff for this module, so returning without clearing would leave
        // the previous evaluation's field in place.
        if (setHeff) clear_effective_fields();
        return energy = 0.0;
    }

    const int level = usable_speedup_level();
    if (!level) return energy = full_evaluation(setHeff);

    // a stored field of a trial taken back leaves the history before anything reads it
    take_back_stores(pMesh->pSMesh->GetEvaluationStamp(), saved_count);
    // Read after the take-back, which can lower saved_count. With level 3 and only 2 fields saved,
    // a sub-step that is not due runs a full convolution and does not save it. The extrapolated
    // route leaves energy at its last computed value.
    const bool due = pMesh->pSMesh->IsSpeedupUpdateDue();
    if (due) store_evaluation(level, setHeff);
    else if (saved_count < level) energy = full_evaluation(setHeff);
    else extrapolated_evaluation(level, setHeff);
    return energy;
}

double Demag::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    // a field kept for another grid has no value for this cell
    if (!pMesh || !Module_Heff.linear_size() || Module_Heff.linear_size() != pMesh->M.linear_size()) return 0.0;
    const DBL3 h = pMesh->h;
    const double V = h.x * h.y * h.z;
    const DBL3 H = Module_Heff[spin_index];
    const DBL3 Mold = pMesh->M[spin_index];
    const bool zero = std::fabs(Mnew.x) < LENGTH_TOLERANCE && std::fabs(Mnew.y) < LENGTH_TOLERANCE &&
                      std::fabs(Mnew.z) < LENGTH_TOLERANCE;
    // A zero Mnew asks for the energy of the present moment, not for a change. The general formula
    // below would give the opposite sign, -DEMAG_MU0 * V * (H * -Mold).
    if (zero) return -DEMAG_MU0 * V * (H * Mold);
    return -DEMAG_MU0 * V * (H * (Mnew - Mold));
}
