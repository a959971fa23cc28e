#include "transport/SHeat.h"

#include <algorithm>
#include <cmath>
#include <functional>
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

// The cells of Temp beside its contact cells, with the share of a step's rise each takes. A
// contact cell hands the heat its sources give it to the cells beside it through the curvature
// they imply, which raises it above them by q h^2 / K, h its cell length along the normal of its
// contact: a cell beside it along an axis of length h_a takes q (h / h_a)^2 of it, and carries
// that part of its heat capacity (the cells of one mesh have one volume). Without this the
// contact cells would warm with the cells beside them at no cost, and a uniform source would
// heat meshes in contact faster than one mesh.
SHeat::SharedCells cells_beside_contacts(const VEC_VC<double>& Temp)
{
    SHeat::SharedCells shared;
    const int nx = static_cast<int>(Temp.n.x), ny = static_cast<int>(Temp.n.y), nz = static_cast<int>(Temp.n.z);
    if (Temp.ngbrFlags.size() != Temp.n.dim() || !Temp.n.dim()) return shared;
    const int* flags = Temp.ngbrFlags.data();
    const double h[3] = {Temp.h.x, Temp.h.y, Temp.h.z};
    const int stride[3] = {1, nx, nx * ny};
    const int32_t normal_bits[3] = {NGBR_CMBND_X, NGBR_CMBND_Y, NGBR_CMBND_Z};
    // the cell length along the normal of the (first) contact of a contact cell
    auto normal_length = [&](int f) {
        for (int a = 0; a < 3; a++)
            if (f & normal_bits[a]) return h[a];
        return 0.0;
    };
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int idx = i + nx * (j + ny * k);
                const int f = flags[idx];
                if (!(f & NGBR_NOTEMPTY) || (f & NGBR_CMBND)) continue;
                const int at[3] = {i, j, k}, count[3] = {nx, ny, nz};
                double w = 0.0;
                for (int a = 0; a < 3; a++)
                    for (int side : {-1, 1}) {
                        const int c = at[a] + side;
                        if (c < 0 || c >= count[a]) continue;
                        const int fb = flags[idx + side * stride[a]];
                        if (!(fb & NGBR_NOTEMPTY) || !(fb & NGBR_CMBND)) continue;
                        const double r = normal_length(fb) / h[a];
                        w += r * r;
                    }
                if (w > 0.0) {
                    shared.cells.push_back(idx);
                    shared.share.push_back(1.0 / (1.0 + w));
                }
            }
    shared.before.resize(shared.cells.size());
    return shared;
}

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
    // (found again with the contacts at the next run start)
    shared_cells.clear();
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

    // an explicit step longer than the stability bound of a mesh makes its temperature run
    // away: the run does not start
    if (heat_dT >= 1e-18)
        for (size_t i = 0; i < heat_modules.size(); i++) {
            const HeatBase* heat = heat_modules[i];
            if (heat->tmtype != 1 && heat->tmtype != 2) continue;
            const double bound = heat->GetStableTimeStep();
            if (heat_dT > bound) {
                error.context_texts.push_back("mesh " + heat_mesh_names[i] + ": heat equation time step " + ValueToText(heat_dT) +
                                              " s is above the largest stable step " + ValueToText(bound) + " s (setheatdt)");
                return error.set_error(ERRCODE_INCORRECTCONFIG);
            }
        }

    for (size_t i = 0; i < temperature_arrays.size(); i++)
        contacts.push_back(temperature_arrays[i]->set_cmbnd_flags(static_cast<int>(i), temperature_arrays, true));
    shared_cells.clear();
    for (const VEC_VC<double>* T : temperature_arrays) shared_cells.push_back(cells_beside_contacts(*T));
    initialized = true;
    return error;
}

int SHeat::whole_steps(double interval, double dT)
{
    const double q = interval / dT;
    return static_cast<int>(std::floor(q + std::fmin(1e-7 * std::fabs(q), 1e-4)));
}

void SHeat::set_cmbnd()
{
    using Sec3 = std::function<double(const HeatBase&, DBL3, DBL3, DBL3)>;
    const Sec3 flux_sec = [](const HeatBase& h, DBL3 relpos, DBL3, DBL3 stencil) { return h.CMBND_FluxSource_Sec(relpos, stencil); };
    const std::function<double(const HeatBase&, int, int, DBL3)> flux_pri = [](const HeatBase& h, int cell, int, DBL3) {
        return h.CMBND_FluxSource_Pri(cell);
    };
    const Sec3 coef_sec = [](const HeatBase& h, DBL3 relpos, DBL3, DBL3 stencil) { return h.CMBND_Coefficient_Sec(relpos, stencil); };
    const std::function<double(const HeatBase&, int, int)> coef_pri = [](const HeatBase& h, int cell, int) {
        return h.CMBND_Coefficient_Pri(cell);
    };
    for (const auto& list : contacts)
        for (const CMBNDInfo& contact : list) {
            const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
            if (sec >= temperature_arrays.size() || pri >= temperature_arrays.size()) continue;
            // the second derivatives along the normal: the sources' less the Laplacian along the
            // contact plane of the cell next inward on each side
            const VEC_VC<double>& Ts = *temperature_arrays[sec];
            const VEC_VC<double>& Tp = *temperature_arrays[pri];
            const auto view_s = vc_view(Ts), view_p = vc_view(Tp);
            const double* const values_s = Ts.quantity.data();
            const double* const values_p = Tp.quantity.data();
            const INT3 cs = contact.cell_shift;
            const int step_p = cs.x + static_cast<int>(Tp.n.x) * (cs.y + static_cast<int>(Tp.n.y) * cs.z);
            auto normal_derivative = [](double sources, const VCView<double, double>& v, const double* T, int idx, int normal, double K) {
                const int32_t f = v.flags[idx];
                if (!(f & NGBR_NOTEMPTY) || (f & NGBR_CMBND) || !(K > 0.0)) return sources;
                return heat_cell::contact_normal_derivative(sources, normal, vc_second_derivative_robin<0>(v, T, idx, f, K),
                                                            vc_second_derivative_robin<1>(v, T, idx, f, K),
                                                            vc_second_derivative_robin<2>(v, T, idx, f, K));
            };
            const Sec3 diff2_sec = [&](const HeatBase& h, DBL3 relpos, DBL3 stencil, DBL3 shift) {
                const double sources = h.CMBND_SecondDerivative_Sec(relpos, stencil);
                const DBL3 inward = relpos + shift;
                const int cell = Ts.position_to_cellidx(inward);
                if (cell < 0 || static_cast<size_t>(cell) >= Ts.linear_size()) return sources;
                const double K = -h.CMBND_Coefficient_Sec(inward, stencil);
                return normal_derivative(sources, view_s, values_s, cell, vc_cmbnd_normal_axis(shift), K);
            };
            const std::function<double(const HeatBase&, int, DBL3)> diff2_pri = [&](const HeatBase& h, int cell, DBL3 shift) {
                const double sources = h.CMBND_SecondDerivative_Pri(cell);
                const int cell2 = cell + step_p;
                if (cell2 < 0 || static_cast<size_t>(cell2) >= Tp.linear_size()) return sources;
                const double K = -h.CMBND_Coefficient_Pri(cell2);
                return normal_derivative(sources, view_p, values_p, cell2, vc_cmbnd_normal_axis(shift), K);
            };
            temperature_arrays[pri]->set_cmbnd_continuous(*temperature_arrays[sec], contact, flux_sec, flux_pri, coef_sec, coef_pri,
                                                          diff2_sec, diff2_pri, *heat_modules[sec], *heat_modules[pri]);
        }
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
    for (int s = 0; s <= n; s++) {
        const double step = s < n ? heat_dT : remainder_step(interval, heat_dT, n);
        if (s == n && step == 0.0) break;
        keep_shared_cells();
        for (HeatBase* heat : heat_modules) {
            if (heat->tmtype == 1) heat->IterateHeatEquation_1TM(step);
            else if (heat->tmtype == 2) heat->IterateHeatEquation_2TM(step);
        }
        share_rises();
        set_cmbnd();
    }
}

bool SHeat::shared_cells_fit(size_t i) const
{
    if (i >= shared_cells.size() || i >= temperature_arrays.size()) return false;
    const std::vector<int>& cells = shared_cells[i].cells;
    // (arrays resized since the run start are left alone until the next one)
    return !cells.empty() && static_cast<size_t>(cells.back()) < temperature_arrays[i]->linear_size();
}

void SHeat::keep_shared_cells()
{
    for (size_t i = 0; i < shared_cells.size(); i++) {
        if (!shared_cells_fit(i)) continue;
        SharedCells& sc = shared_cells[i];
        const VEC_VC<double>& T = *temperature_arrays[i];
        const int n = static_cast<int>(sc.cells.size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int c = 0; c < n; c++) sc.before[c] = T[sc.cells[c]];
    }
}

void SHeat::share_rises()
{
    for (size_t i = 0; i < shared_cells.size(); i++) {
        if (!shared_cells_fit(i)) continue;
        const SharedCells& sc = shared_cells[i];
        VEC_VC<double>& T = *temperature_arrays[i];
        const int n = static_cast<int>(sc.cells.size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int c = 0; c < n; c++) {
            const int idx = sc.cells[c];
            T[idx] = sc.before[c] + heat_cell::shared_rise(T[idx] - sc.before[c], sc.share[c]);
        }
    }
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
