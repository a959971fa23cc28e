#include "transport/SHeat.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "meshes/HeatBase.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "text/ValueToText.h"
#include "transport/HeatCell.h"
#include "transport/HeatMeshSteps.h"
#include "transport/SHeatCUDA.h"

namespace {

bool heat_lists_change(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        return true;
    default:
        return false;
    }
}

// the messages after which the temperature arrays (their sizes, their side of the device) may
// no longer be those the advance kept was taken of
bool arrays_change(int cfgMessage)
{
    return heat_lists_change(cfgMessage) || heat_mesh::resizing_message(cfgMessage);
}

// an interval shorter than this part of the heat step is the rounding of the clock: no step
constexpr double CLOCK_ROUNDING = 1e-7;

} // namespace

SHeat::SHeat(MeshOwner* pSMesh_) : ProgramState(this, {SavedMember<double>(&heat_dT, "heat_dT")}, {}), pSMesh(pSMesh_)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // with the GPU enabled the twin is made at once
    if (SimulationSharedData::cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord SHeat::CreateCUDAModule()
{
    ErrorRecord error("SHeat");
    if (pModuleCUDA) return error;
    SHeatCUDA* made = nullptr;
    try {
        made = new SHeatCUDA(pSMesh, this);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    if (made->error_on_create.error_code) {
        error = made->error_on_create;
        delete made;
        return error;
    }
    pModuleCUDA = made;
    return error;
}

void SHeat::build_lists()
{
    heat_modules.clear();
    temperature_arrays.clear();
    lattice_arrays.clear();
    heat_mesh_names.clear();
    contact_sides.clear();
    if (!pSMesh) return;
    for (int i = 0; i < pSMesh->GetNumMeshes(); i++) {
        MeshBase* mesh = pSMesh->GetMesh(i);
        if (!mesh || !mesh->IsModuleSet(MOD_HEAT)) continue;
        HeatBase* heat = dynamic_cast<HeatBase*>(mesh->GetModule(MOD_HEAT));
        if (!heat) continue;
        heat_modules.push_back(heat);
        temperature_arrays.push_back(&mesh->Temp);
        lattice_arrays.push_back(&mesh->Temp_l);
        heat_mesh_names.push_back(pSMesh->GetMeshName(i));
        contact_sides.push_back(dynamic_cast<const heat_contact::ContactSide*>(heat));
    }
}

ErrorRecord SHeat::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("SHeat");
    Uninitialize();
    if (cfgMessage == CONFIGCHANGE_SIMULATIONLOADED || cfgMessage == CONFIGCHANGE_SUPERMESHLOADED) {
        // the loaded temperatures are those of the loaded time, which the next run start reads
        heat_clock_set = false;
        retake_due = false;
        drop_kept();
    }
    else if (arrays_change(cfgMessage)) {
        // a step rejected before the change is put back while the arrays may still be those it
        // was kept of (not after the temperatures went to or left the device)
        if (cfgMessage != CONFIGCHANGE_GPUSTATE) PutBackRejectedAdvance();
        drop_kept();
    }
    if (heat_lists_change(cfgMessage)) build_lists();
    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord SHeat::Initialize()
{
    ErrorRecord error("SHeat");
    initialized = false;
    // the clock integrates on from where it stands: a run start after a stop changes nothing; a
    // first run (or the first after a load) starts it at the present time
    if (!heat_clock_set && pSMesh && pSMesh->IsTimeStepComplete()) {
        heat_time = pSMesh->GetSubStepTime();
        heat_clock_set = true;
    }
    contacts.clear();
    build_lists();

    // The contact cells come from the contact faces alone: a mesh steps as if alone and the
    // contacts add their heat, so no cell of Temp carries a composite-media flag.
    std::vector<const VEC_VC<double>*> grids;
    for (size_t i = 0; i < temperature_arrays.size(); i++) {
        VEC_VC<double>* T = temperature_arrays[i];
        const int tm = heat_modules[i]->tmtype;
        T->clear_cmbnd_flags();
        // (a mesh whose model takes no step keeps its temperature and passes no heat)
        grids.push_back(tm == 1 || tm == 2 ? T : nullptr);
    }
    try {
        contacts = heat_contact::build(grids);
    }
    catch (const std::bad_alloc&) {
        contacts.clear();
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    heat_contact::update_parameters(contacts, contact_sides);

    // an explicit step longer than the stability bound of a mesh, its contact cells included,
    // makes its temperature run away: the run does not start
    if (heat_dT >= 1e-18)
        for (size_t i = 0; i < heat_modules.size(); i++) {
            const HeatBase* heat = heat_modules[i];
            if (heat->tmtype != 1 && heat->tmtype != 2) continue;
            const double bound =
                std::fmin(heat->GetStableTimeStep(), heat_contact::stable_step(contacts, i, *temperature_arrays[i], heat->alpha_boundary));
            if (heat_dT > bound) {
                error.context_texts.push_back("mesh " + heat_mesh_names[i] + ": heat equation time step " + ValueToText(heat_dT) +
                                              " s is above the largest stable step " + ValueToText(bound) + " s (setheatdt)");
                return error.set_error(ERRCODE_INCORRECTCONFIG);
            }
        }

    initialized = true;
    return error;
}

int SHeat::whole_steps(double interval, double dT)
{
    const double q = interval / dT;
    return static_cast<int>(std::floor(q + std::fmin(1e-7 * std::fabs(q), 1e-4)));
}

double SHeat::remainder_step(double interval, double dT, int n)
{
    const double r = interval - n * dT;
    return n > 0 && std::fabs(r) <= CLOCK_ROUNDING * interval ? 0.0 : r;
}

void SHeat::advance(double interval)
{
    if (!(heat_dT >= 1e-18)) return;
    const int n = whole_steps(interval, heat_dT);
    const bool contact = contacts_fit();
    const std::vector<const VEC_VC<double>*> T(temperature_arrays.begin(), temperature_arrays.end());
    for (int s = 0; s <= n; s++) {
        const double step = s < n ? heat_dT : remainder_step(interval, heat_dT, n);
        if (s == n && step == 0.0) break;
        // the heat of the contact faces from the temperatures before the step, on both sides,
        // then each mesh's own step, then that heat added: one explicit step of the whole body
        if (contact) {
            heat_contact::update_parameters(contacts, contact_sides);
            heat_contact::update_rates(contacts, T);
        }
        for (HeatBase* heat : heat_modules) {
            if (heat->tmtype == 1) heat->IterateHeatEquation_1TM(step);
            else if (heat->tmtype == 2) heat->IterateHeatEquation_2TM(step);
        }
        if (contact) heat_contact::add_rates(contacts, temperature_arrays, step);
    }
}

bool SHeat::contacts_fit() const
{
    if (contacts.size() != temperature_arrays.size()) return false;
    for (size_t i = 0; i < contacts.size(); i++)
        if (!contacts[i].empty() && static_cast<size_t>(contacts[i].cells.back()) >= temperature_arrays[i]->linear_size()) return false;
    return true;
}

double SHeat::UpdateField()
{
    update_clock(false);
    return 0.0;
}

void SHeat::update_clock(bool gpu)
{
    if (!pSMesh) return;
    PutBackRejectedAdvance();
    const bool complete = pSMesh->IsTimeStepComplete();
    // between the first evaluation of a step and the next one nothing is due, unless the step is
    // one taken again after its advance was put back: its length is known at its first evaluation
    if (!complete && !retake_due) return;
    retake_due = false;
    // at the first evaluation of a step (the only one whose sub-step time is the step's start)
    const double now = pSMesh->GetSubStepTime();
    if (!heat_clock_set) {
        heat_time = now;
        heat_clock_set = true;
    }
    // The interval due ends where the step about to be taken ends. A step of RK23 or RKDP54
    // waiting for its judgement (at this evaluation) has its own end, the present time: the step
    // after it has no length yet (the judgement sets it), and it is integrated at its own
    // judgement.
    const double end = complete && pSMesh->StepAwaitsJudgement() ? now : now + pSMesh->GetTimeStep();
    // The clock beyond even that end: the time was set back other than by a rejection (a reset,
    // a state put back whose advance was not kept): the clock follows it, the temperatures stay.
    if (heat_time > end + CLOCK_ROUNDING * heat_dT) {
        heat_time = now;
        drop_kept();
    }
    const double interval = end - heat_time;
    if (!(heat_dT >= 1e-18)) {
        // frozen temperatures: the clock follows the time, so that nothing is caught up later
        heat_time = std::max(heat_time, end);
        drop_kept();
        return;
    }
    if (!(interval > CLOCK_ROUNDING * heat_dT)) return;
    const bool kept_now = gpu ? pModuleCUDA && static_cast<SHeatCUDA*>(pModuleCUDA)->keep_temperatures() : keep_temperatures();
    kept.held = kept_now;
    kept.on_device = gpu;
    kept.start = heat_time;
    kept.end = end;
    // (an advance to the end of the step about to be taken starts where the time stands)
    kept.left_start = !kept_at_start(now);
    if (gpu) static_cast<SHeatCUDA*>(pModuleCUDA)->advance(interval);
    else advance(interval);
    heat_time = end;
}

void SHeat::PutBackRejectedAdvance()
{
    if (!kept.held || !pSMesh) return;
    // The time comes back to the start of the interval last integrated, after an evaluation
    // beyond it, only when the step that integrated it was taken back: the later evaluations of
    // a step lie beyond its start by a sizeable part of it (their sub-step nodes), and a step
    // accepted moves the start on. (Evaluations again at the start, before the step moved on,
    // as in a Monte Carlo stage, leave the advance.)
    const double now = pSMesh->GetSubStepTime();
    if (!kept_at_start(now)) {
        kept.left_start = true;
        return;
    }
    if (!kept.left_start) return;
    if (kept.on_device) {
        if (pModuleCUDA) static_cast<SHeatCUDA*>(pModuleCUDA)->put_back_temperatures();
    }
    else put_back_temperatures();
    heat_time = kept.start;
    kept.held = false;
    retake_due = true;
}

bool SHeat::kept_at_start(double now) const
{
    return std::fabs(now - kept.start) <= 1e-3 * (kept.end - kept.start);
}

void SHeat::TemperatureSet()
{
    drop_kept();
    if (pSMesh && pSMesh->IsTimeStepComplete()) {
        heat_time = pSMesh->GetSubStepTime();
        heat_clock_set = true;
    }
}

void SHeat::drop_kept() { kept.held = false; }

bool SHeat::keep_temperatures()
{
    const size_t meshes = temperature_arrays.size();
    kept.T.resize(meshes);
    kept.T_l.resize(meshes);
    try {
        for (size_t i = 0; i < meshes; i++) {
            const std::vector<double>& T = temperature_arrays[i]->get_vector();
            const std::vector<double>& T_l = lattice_arrays[i]->get_vector();
            // (sized once: the copies of later steps reuse the room)
            kept.T[i].resize(T.size());
            kept.T_l[i].resize(T_l.size());
            const long n = static_cast<long>(T.size()), n_l = static_cast<long>(T_l.size());
            const double* src = T.data();
            const double* src_l = T_l.data();
            double* dst = kept.T[i].data();
            double* dst_l = kept.T_l[i].data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
            for (long c = 0; c < n; c++) dst[c] = src[c];
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n_l))
            for (long c = 0; c < n_l; c++) dst_l[c] = src_l[c];
        }
    }
    catch (const std::bad_alloc&) {
        // no room to keep them: a rejection then leaves the advance standing
        return false;
    }
    return true;
}

void SHeat::put_back_temperatures()
{
    for (size_t i = 0; i < temperature_arrays.size() && i < kept.T.size(); i++) {
        std::vector<double>& T = temperature_arrays[i]->get_vector();
        std::vector<double>& T_l = lattice_arrays[i]->get_vector();
        // (arrays resized since are not those kept: a resize drops what was kept first)
        if (T.size() == kept.T[i].size()) std::copy(kept.T[i].begin(), kept.T[i].end(), T.begin());
        if (T_l.size() == kept.T_l[i].size()) std::copy(kept.T_l[i].begin(), kept.T_l[i].end(), T_l.begin());
    }
}

namespace sheat_calls {

void put_back_rejected_advance(MeshOwner* owner)
{
    if (owner) owner->CallOnModuleOfType(&SHeat::PutBackRejectedAdvance);
}
void temperature_set(MeshOwner* owner)
{
    if (owner) owner->CallOnModuleOfType(&SHeat::TemperatureSet);
}
void before_temperature_shift(MeshOwner* owner)
{
    if (owner) owner->CallOnModuleOfType(&SHeat::BeforeTemperatureShift);
}
void after_temperature_shift(MeshOwner* owner)
{
    if (owner) owner->CallOnModuleOfType(&SHeat::AfterTemperatureShift);
}

} // namespace sheat_calls
