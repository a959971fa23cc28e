#include "transport/STransport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "text/ValueToText.h"
#include "transport/Transport.h"
#include "transport/TransportCell.h"
#include "transport/STransportCUDA.h"
#include "transport/TransportCUDA.h"
#include "meshes/MeshCUDA.h"
#include "gpu/cuVEC_VC.h"

namespace {

constexpr double EPS = transport_cell::ZERO_BOUND;

bool transport_lists_change(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHSHAPE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_EQUATION:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
    case CONFIGCHANGE_ELECTRODES:
    case CONFIGCHANGE_TRANSPORTSOLVERDISABLED:
        return true;
    default:
        return false;
    }
}

DBL3 rect_centre(const Rect& r) { return (r.s + r.e) * 0.5; }

}  // namespace

STransport::STransport(MeshOwner* pSMesh_)
    : ProgramState(this,
                   {SavedMember<vector_lut<Rect>>(&electrode_rects, "electrode_rects"),
                    SavedMember<std::vector<double>>(&electrode_potentials, "electrode_potentials"),
                    SavedMember<int>(&ground_electrode_index, "ground_electrode_index"),
                    SavedMember<double>(&potential, "potential"), SavedMember<double>(&current, "current"),
                    SavedMember<double>(&net_current, "net_current"), SavedMember<double>(&resistance, "resistance"),
                    SavedMember<bool>(&constant_current_source, "constant_current_source"),
                    SavedMember<double>(&errorMaxLaplace, "errorMaxLaplace"),
                    SavedMember<int>(&maxLaplaceIterations, "maxLaplaceIterations"),
                    SavedMember<double>(&s_errorMax, "s_errorMax"), SavedMember<int>(&s_maxIterations, "s_maxIterations"),
                    SavedMember<DBL2>(&SOR_damping, "SOR_damping"), SavedMember<TEquation<double>>(&V_equation, "V_equation"),
                    SavedMember<TEquation<double>>(&I_equation, "I_equation")},
                   {}),
      pSMesh(pSMesh_)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // with the GPU enabled the twin is made at once
    if (SimulationSharedData::cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord STransport::CreateCUDAModule()
{
    ErrorRecord error("STransport");
    if (pModuleCUDA) return error;
    STransportCUDA* made = nullptr;
    try {
        made = new STransportCUDA(this);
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

STransportCUDA* STransport::twin() const { return static_cast<STransportCUDA*>(pModuleCUDA); }

void STransport::after_load()
{
    auto damping_usable = [](double w) { return w >= 0.1 && w <= 2.0; };
    if (!damping_usable(SOR_damping.x)) SOR_damping.x = default_SOR_damping_V;
    if (!damping_usable(SOR_damping.y)) SOR_damping.y = default_SOR_damping_S;
    auto error_usable = [](double e) { return e >= 0.0 && std::isfinite(e); };
    if (!error_usable(errorMaxLaplace)) errorMaxLaplace = default_errorMaxLaplace;
    if (!error_usable(s_errorMax)) s_errorMax = default_s_errorMax;
    if (maxLaplaceIterations < 1) maxLaplaceIterations = default_maxLaplaceIterations;
    if (s_maxIterations < 1) s_maxIterations = default_s_maxIterations;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

void STransport::empty_lists()
{
    meshTransports.clear();
    meshPotentials.clear();
    meshSpinAccumulations.clear();
    contactLists.clear();
}

ErrorRecord STransport::rebuild()
{
    ErrorRecord error("STransport");
    empty_lists();
    if (!pSMesh) return error;

    for (int i = 0; i < pSMesh->GetNumMeshes(); i++) {
        Mesh* mesh = dynamic_cast<Mesh*>(pSMesh->GetMesh(i));
        if (!mesh || !mesh->IsModuleSet(MOD_TRANSPORT)) continue;
        Transport* transport = dynamic_cast<Transport*>(mesh->GetModule(MOD_TRANSPORT));
        if (!transport) continue;
        meshTransports.push_back(transport);
        meshPotentials.push_back(&mesh->V);
        meshSpinAccumulations.push_back(&mesh->S);
    }

    // (an electrode potential set since the last solve stays to be taken by the next one: the
    // meshes hold again the potentials of the solution they hold)
    if (applied_potentials.size() != electrode_potentials.size()) potentials_pending = false;
    const std::vector<double>& held = potentials_pending ? applied_potentials : electrode_potentials;
    std::vector<std::vector<CMBNDInfo>> contacts;
    for (size_t i = 0; i < meshTransports.size(); i++) {
        meshTransports[i]->ClearElectrodePotentials();
        for (int e = 0; e < electrode_rects.size(); e++) {
            if (!meshTransports[i]->SetElectrodePotential(electrode_rects[e], held[e])) {
                // nothing is solved on a half-built problem: the lists stay empty until a rebuild succeeds
                empty_lists();
                return error.set_error(ERRCODE_OUTOFMEMORY);
            }
        }
        contacts.push_back(meshPotentials[i]->set_cmbnd_flags(static_cast<int>(i), meshPotentials, true));
        if (pSMesh->IsSAEquation() && meshSpinAccumulations[i]->linear_size())
            (void)meshSpinAccumulations[i]->set_cmbnd_flags(static_cast<int>(i), meshSpinAccumulations, true);
    }
    contactLists = std::move(contacts);

    // Contact faces: a body cut into meshes solves as the body in one mesh. Each boundary cell
    // that meets cells of another mesh takes the current through those faces into its own
    // equation; the contact bits mark exactly those cells. (The spin form keeps the continuity
    // steps of the contact records for S, and for V where S is driven: the bits of those steps
    // are kept to be taken back, STransport::SpinContactsAsFaces.)
    std::vector<const VEC_VC<double>*> grids(meshPotentials.begin(), meshPotentials.end());
    const std::vector<ContactPiece> pieces = build_contact_pieces(grids);
    for (size_t i = 0; i < meshTransports.size(); i++) {
        VEC_VC<double>& V = *meshPotentials[i];
        ContactFaces cf = contact_faces_of(pieces, static_cast<int>(i), (int)V.n.x, (int)V.n.y, (int)V.n.z);
        meshTransports[i]->contactStepBits.clear();
        if (pSMesh->IsSAEquation()) meshTransports[i]->KeepContactStepBits();
        set_cmbnd_flags_from_faces(V, cf);
        meshTransports[i]->SetContactFaces(std::move(cf));
    }

    if (!potentials_pending) applied_potentials = electrode_potentials;
    return error;
}

ErrorRecord STransport::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("STransport");
    Uninitialize();
    solution_held = false;
    // (the bodies the electrodes hold are found again)
    configuration_count++;
    if (transport_lists_change(cfgMessage)) {
        error = rebuild();
        // the contact flags the CPU arrays have just taken, onto the device (the electrode
        // conditions were set on both)
        for (size_t i = 0; i < meshTransports.size(); i++) {
            TransportCUDA* t = meshTransports[i]->twin();
            if (t && !t->pMeshCUDA->V.is_null() && !cuVEC_VC<float>::copy_flags_from_cpu(t->pMeshCUDA->V.dev(), *meshPotentials[i]) &&
                !error.error_code)
                error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
            // the spin accumulation's contact flags as well, once the twin holds its cells
            if (t && pSMesh->IsSAEquation() && meshSpinAccumulations[i]->linear_size() && !t->pMeshCUDA->S.is_null() &&
                cuVEC_VC<cuReal3>::get_n(t->pMeshCUDA->S.dev()).dim() == meshSpinAccumulations[i]->linear_size() &&
                !cuVEC_VC<cuReal3>::copy_flags_from_cpu(t->pMeshCUDA->S.dev(), *meshSpinAccumulations[i]) && !error.error_code)
                error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
    }
    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    solution_held = cfgMessage == CONFIGCHANGE_SIMULATIONLOADED && !error.error_code && holds_potential();
    return error;
}

void STransport::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) RefreshEquationConstants();
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE) {
        if (V_equation.is_set()) V_equation.clear();
        if (I_equation.is_set()) I_equation.clear();
    }
}

void STransport::Uninitialize()
{
    initialized = false;
    recalculate_solution = true;
}

ErrorRecord STransport::Initialize()
{
    if (!initialized) {
        // For a read at rest nothing is primed, solved or formed again (a read changes nothing:
        // the electric field and the conductivity stay those the state holds, as the current
        // they give), and the run's own initialisation is still to come.
        if (pSMesh && pSMesh->IsFieldsReadAtRest()) return ErrorRecord("STransport");
        if (!SimulationSharedData::disabled_transport_solver) {
            PrimePotential();
            for (Transport* t : meshTransports) {
                t->CalculateElectricField();
                t->CalculateElectricalConductivity(true);
            }
            // (a loaded solution is the run's: its next completed step solves from it, as that
            // run's would)
            if (!solution_held) solve();
            recalculate_solution = true;
            solution_recalculated = true;
        }
        solution_held = false;
        initialized = true;
    }
    return ErrorRecord("STransport");
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Electrodes

void STransport::AddElectrode(double electrode_potential, Rect electrode_rect)
{
    electrode_rects.push_back(electrode_rect, 0);
    electrode_potentials.push_back(electrode_potential);
    (void)UpdateConfiguration(CONFIGCHANGE_ELECTRODES);
}

bool STransport::DelElectrode(int index)
{
    if (index < 0 || index >= electrode_rects.size()) return false;
    electrode_rects.erase(index);
    electrode_potentials.erase(electrode_potentials.begin() + index);
    // the ground stays with its electrode: an electrode below it moves it down one place
    if (ground_electrode_index == index) ground_electrode_index = -1;
    else if (ground_electrode_index > index) ground_electrode_index--;
    (void)UpdateConfiguration(CONFIGCHANGE_ELECTRODES);
    return true;
}

void STransport::ClearElectrodes()
{
    electrode_rects.clear();
    electrode_potentials.clear();
    // no electrode is left to be the ground: a new one must not inherit the designation
    ground_electrode_index = -1;
    (void)UpdateConfiguration(CONFIGCHANGE_ELECTRODES);
}

bool STransport::SetElectrodeRect(int index, Rect electrode_rect)
{
    if (index < 0 || index >= electrode_rects.size()) return false;
    electrode_rects[index] = electrode_rect;
    (void)UpdateConfiguration(CONFIGCHANGE_ELECTRODES);
    return true;
}

bool STransport::SetElectrodePotential(int index, double electrode_potential)
{
    if (index < 0 || index >= electrode_rects.size()) return false;
    electrode_potentials[index] = electrode_potential;
    // the meshes take it with the solve it asks for: the potential they hold stays a solution of
    // the conditions they hold until then
    potentials_pending = true;
    recalculate_solution = true;
    return true;
}

bool STransport::apply_electrode_potentials()
{
    bool success = true;
    for (Transport* t : meshTransports)
        for (int e = 0; e < electrode_rects.size(); e++) success &= t->SetElectrodePotential(electrode_rects[e], electrode_potentials[e]);
    applied_potentials = electrode_potentials;
    potentials_pending = false;
    return success;
}

void STransport::DesignateGround(int index)
{
    if (index >= 0 && index < electrode_rects.size()) ground_electrode_index = index;
}

std::pair<Rect, double> STransport::GetElectrodeInfo(int index) const
{
    if (index < 0 || index >= electrode_rects.size()) return {Rect(), 0.0};
    return {electrode_rects[index], electrode_potentials[index]};
}

int STransport::GetElectrodeId(int index) const
{
    if (index < 0 || index >= electrode_rects.size()) return -1;
    return electrode_rects.get_id_from_index(index).y;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Drive

void STransport::SetPotential(double V)
{
    double a = 0.0, b = 0.0;
    for (int i = 0; i < electrode_rects.size(); i++) {
        if (i == ground_electrode_index) electrode_potentials[i] = b = -V / 2;
        else electrode_potentials[i] = a = V / 2;
    }
    // (the solution held is scaled to them below; the next completed step solves for them)
    if (!apply_electrode_potentials()) a = b = 0.0;
    recalculate_solution = true;
    const double old = potential;
    potential = a - b;
    if (old >= -EPS && old <= EPS) PrimePotential();
    else {
        const double factor = (1.0 / old) * potential;
        for (size_t i = 0; i < meshPotentials.size(); i++) {
            // a mesh with a GPU twin is scaled on the device
            TransportCUDA* t = meshTransports[i]->twin();
            if (t && !t->pMeshCUDA->V.is_null()) cuVEC_VC<float>::scale_values(t->pMeshCUDA->V.dev(), static_cast<float>(factor));
            else *meshPotentials[i] *= factor;
        }
    }
}

void STransport::SetPotential_Command(double V, bool clear_equation)
{
    if (clear_equation) V_equation.clear();
    constant_current_source = false;
    SetPotential(V);
}

bool STransport::holds_potential() const
{
    // meshes with a GPU twin: the device holds the present solution
    double sum = 0.0;
    for (size_t i = 0; i < meshPotentials.size(); i++) {
        if (!meshPotentials[i]->linear_size()) continue;
        TransportCUDA* t = meshTransports[i]->twin();
        if (t && !t->pMeshCUDA->V.is_null()) sum += cuVEC_VC<float>::average_nonempty(t->pMeshCUDA->V.dev(), cuRect());
        else sum += meshPotentials[i]->average_nonempty();
    }
    return sum >= EPS || sum <= -EPS;
}

void STransport::PrimePotential()
{
    if (holds_potential()) return;

    const int count = electrode_rects.size();
    if (ground_electrode_index < 0 || ground_electrode_index >= count || count < 2) return;
    const int other = ground_electrode_index == count - 1 ? count - 2 : count - 1;

    const DBL3 c1 = rect_centre(electrode_rects[ground_electrode_index]), c2 = rect_centre(electrode_rects[other]);
    const double v1 = electrode_potentials[ground_electrode_index], v2 = electrode_potentials[other];
    const DBL3 d = c2 - c1;
    const double d2 = d * d;
    if (!(d2 > 0.0)) return;

    for (VEC_VC<double>* V_mesh : meshPotentials) {
        VEC_VC<double>& V = *V_mesh;
        const int N = static_cast<int>(V.linear_size());
        if (V.ngbrFlags.size() != static_cast<size_t>(N)) continue;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!V.is_not_empty(idx)) continue;
            const DBL3 p = V.rect.s + V.cellidx_to_position(idx);
            V[idx] = v1 + ((p - c1) * d) / d2 * (v2 - v1);
        }
    }
    settled.builds = -1;
    // the primed values onto the devices of the meshes with a twin
    for (Transport* t : meshTransports)
        if (TransportCUDA* g = t->twin(); g && !g->pMeshCUDA->V.is_null() && t->pMesh->V.linear_size())
            (void)cuVEC<float>::set_from_cpu(cuVEC_VC<float>::base(g->pMeshCUDA->V.dev()), t->pMesh->V);
}

DBL2 STransport::CalculateElectrodeCurrents()
{
    // (a mesh with a GPU twin sums its currents on the device)
    double net = 0.0;
    const double I_set = current;
    current = 0.0;
    const int count = electrode_rects.size();
    // Where no current can pass through the electrodes (no conductor joins two of them at
    // different potentials, nor does a pumped current flow between two of one conductor), each
    // takes none: whatever the potential held leaves at their faces is the solve's error.
    const CurrentPaths paths = current_paths();
    for (int i = 0; i < count && paths.flows; i++) {
        double I_i = 0.0;
        const std::vector<Rect> later = later_electrodes(i);
        for (Transport* t : meshTransports) I_i += t->CalculateElectrodeCurrent(electrode_rects[i], later);
        net += I_i;
        if (i == ground_electrode_index) current = I_i;
    }
    if (count > 0) {
        current -= net / count;
        net_current = net;
    }
    measured_current = current;
    measured_unbalanced = paths.flows ? current_floor() : 0.0;
    measured_floor = std::max(measured_unbalanced, EPS);
    if (constant_current_source) {
        // (a potential that drives no current cannot be scaled to the current set)
        if (paths.drives && !no_current_flows()) SetPotential(std::fabs(potential / current) * I_set);
        current = I_set;
    }
    return DBL2(current, net_current);
}

std::vector<Rect> STransport::later_electrodes(int index) const
{
    std::vector<Rect> later;
    for (int j = index + 1; j < electrode_rects.size(); j++) later.push_back(electrode_rects[j]);
    return later;
}

double STransport::current_floor() const
{
    const bool spin_form = pSMesh && pSMesh->IsSAEquation();
    double unbalanced = 0.0;
    for (const Transport* t : meshTransports) {
        TransportCUDA* g = t->twin();
        unbalanced += g ? g->UnbalancedCurrent(spin_form) : t->UnbalancedCurrent(spin_form);
    }
    return unbalanced;
}

DBL2 STransport::SetCurrent(double I, bool clear_equation)
{
    if (clear_equation) I_equation.clear();
    if (potential > -EPS && potential < EPS) {
        V_equation.clear();
        constant_current_source = false;
        SetPotential(1.0);
    }
    current = I;
    constant_current_source = true;
    return CalculateElectrodeCurrents();
}

double STransport::GetResistance()
{
    CalculateElectrodeCurrents();
    if (!current_paths().drives || no_current_flows() || (current >= -EPS && current <= EPS)) {
        resistance = 0.0;
        return 0.0;
    }
    resistance = std::fabs(potential / current);
    return resistance;
}

std::string STransport::ElectrodeUnmeasured() const
{
    for (int i = 0; i < electrode_rects.size(); i++) {
        bool touches = false, holds = false;
        const std::vector<Rect> later = later_electrodes(i);
        for (const Transport* t : meshTransports) {
            if (!t->pMesh->V.linear_size() || !t->pMesh->meshRect.intersects(electrode_rects[i])) continue;
            touches = true;
            holds = holds || t->ElectrodeContact(electrode_rects[i], later).first > 0;
        }
        if (touches && !holds)
            return "the current through electrode " + std::to_string(i) +
                   " cannot be measured: it holds no potential, its rectangle lying on no outer face of a conductor's electric cells "
                   "(inside a mesh, on a contact between meshes, across a conductor one electric cell thick, or not a plane)";
    }
    return std::string();
}

std::string STransport::CurrentUnmeasured() const
{
    std::string why = ElectrodeUnmeasured();
    if (!why.empty()) return why;
    // A current set where no potential drives one is not applied, at any tolerance; where none
    // can pass at all, the electrodes' currents are none, which is what flows.
    const CurrentPaths paths = current_paths();
    if (constant_current_source && !paths.drives)
        return "the current set (" + ValueToText(current) + " A) is not applied: " + no_drive_reason(paths);
    if (!paths.flows) return why;
    // (where the solution leaves nothing unbalanced, the current measured is the one that flows,
    // none at no potential)
    if (no_current_flows() && measured_unbalanced > EPS)
        return std::string(constant_current_source ? "the current set (" + ValueToText(current) + " A) is not applied: " : "") +
               "the current through the electrodes cannot be measured: the potential held leaves " + ValueToText(measured_unbalanced) +
               " A unbalanced in its cells, no less than the " + ValueToText(std::fabs(measured_current)) +
               " A the electrodes take (a solve to a tighter tolerance, tsolverconfig, may measure it)";
    return why;
}

std::string STransport::ResistanceUnmeasured() const
{
    std::string why = ElectrodeUnmeasured();
    if (!why.empty()) return why;
    if (const CurrentPaths paths = current_paths(); !paths.drives) return no_drive_reason(paths) + ": the resistance V / I has no value";
    if (no_current_flows() || (current >= -EPS && current <= EPS))
        return "no current flows between the electrodes at the potential held (" + ValueToText(potential) + " V) beyond the " +
               ValueToText(measured_unbalanced) +
               " A the solution leaves unbalanced in its cells: the resistance V / I has no value (a solve to a tighter tolerance, "
               "tsolverconfig, may measure one)";
    return why;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Settings and equations

void STransport::SetChargeSolverConfig(double error, int iterations)
{
    errorMaxLaplace = error;
    maxLaplaceIterations = iterations > 0 ? iterations : 1000;
    recalculate_solution = true;
}

void STransport::SetSpinSolverConfig(double error, int iterations)
{
    s_errorMax = error;
    s_maxIterations = iterations > 0 ? iterations : 1000;
    recalculate_solution = true;
}

bool STransport::tolerance_below_device_floor() const
{
    if (errorMaxLaplace < device_sor_floor) return true;
    if (s_errorMax >= device_sor_floor) return false;
    for (const Transport* t : meshTransports)
        if (t && t->spinSolverKind != SPINSOLVE_NONE) return true;
    return false;
}

void STransport::RefreshEquationConstants()
{
    const auto constants = SimulationSharedData::userconstant_pairs();
    for (TEquation<double>* eq : {&V_equation, &I_equation}) {
        if (!eq->is_set()) continue;
        eq->set_userconstants(constants);
        eq->recompile();
    }
}

ErrorRecord STransport::set_stage_equation(TEquation<double>& equation, TEquation<double>& other, const std::string& text, int step)
{
    ErrorRecord error("STransport");
    if (equation.is_set() && step != 0) {
        equation.set_constant("Ss", step, true);
        RefreshEquationConstants();
        other.clear();
        return error;
    }
    RefreshEquationConstants();
    auto constants = SimulationSharedData::userconstant_pairs();
    constants.emplace_back("Ss", 0.0);
    if (!equation.make_from_string(text, constants)) return error.set_error(ERRCODE_INCORRECTSTRING);
    other.clear();
    return error;
}

ErrorRecord STransport::SetPotentialEquation(std::string text, int step) { return set_stage_equation(V_equation, I_equation, text, step); }

ErrorRecord STransport::SetCurrentEquation(std::string text, int step) { return set_stage_equation(I_equation, V_equation, text, step); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Solving

void STransport::SetCMBND_Charge()
{
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> flux_sec = &Transport::CMBND_FluxSource_Sec;
    const std::function<double(const Transport&, int, int, DBL3)> flux_pri = &Transport::CMBND_FluxSource_Pri;
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> coef_sec = &Transport::CMBND_Coefficient_Sec;
    const std::function<double(const Transport&, int, int)> coef_pri = &Transport::CMBND_Coefficient_Pri;
    const std::function<double(const Transport&, DBL3, DBL3, DBL3)> diff2_sec = &Transport::CMBND_SecondDerivative_Sec;
    const std::function<double(const Transport&, int, DBL3)> diff2_pri = &Transport::CMBND_SecondDerivative_Pri;
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            meshPotentials[pri]->set_cmbnd_continuous(*meshPotentials[sec], contact, flux_sec, flux_pri, coef_sec, coef_pri,
                                                      diff2_sec, diff2_pri, *meshTransports[sec], *meshTransports[pri], true);
        }
}

void STransport::SolvePoisson_Charge()
{
    charge_iterations = 0;
    for (Transport* t : meshTransports) t->UpdateConductivityUniformity();
    // Contact faces are part of each pass (the meshes' passes run one after the other, each
    // reading the others' present values); without them the contact step follows each pass.
    bool faces = false;
    for (Transport* t : meshTransports) faces |= t->HasContactFaces() && t->RefreshContactWeights(meshTransports);
    // The error of a pass does not see a contact step that follows it: with such contacts a pass
    // must follow one contact step before the loop may stop (a start already smooth inside each
    // mesh would otherwise stop after one pass with the contact values unsolved).
    bool contacts = false;
    if (!faces)
        for (const auto& list : contactLists) contacts |= !list.empty();
    const int min_passes = contacts ? 2 : 1;
    double err = 0.0;
    do {
        double maxChange = 0.0, maxValue = 0.0;
        if (faces)
            for (Transport* t : meshTransports) t->RefreshContactShifts(meshTransports);
        for (Transport* t : meshTransports) {
            const DBL2 cv = t->IterateChargeSolver_SOR(SOR_damping.x);
            if (takes_over_max(cv.x, maxChange)) maxChange = cv.x;
            if (takes_over_max(cv.y, maxValue)) maxValue = cv.y;
        }
        err = maxValue > 0.0 ? maxChange / maxValue : maxChange;
        if (!faces) SetCMBND_Charge();
        charge_iterations++;
    } while ((err > errorMaxLaplace || charge_iterations < min_passes) && charge_iterations < maxLaplaceIterations);

    // stopped by the limit: the next completed step goes on from here
    if (charge_iterations == maxLaplaceIterations) recalculate_solution = true;
    for (Transport* t : meshTransports) t->CalculateElectricField();
    energy = err;
}

void STransport::solve()
{
    if (potentials_pending) (void)apply_electrode_potentials();
    // with nowhere for a current to go the solution is known: no passes
    if (settle_without_current()) return;
    settled.builds = -1;
    if (pSMesh && pSMesh->IsSAEquation()) {
        if (twin()) twin()->SolvePoisson_Spin();
        else SolvePoisson_Spin();
    }
    else if (twin()) twin()->SolvePoisson_Charge();
    else SolvePoisson_Charge();
}

double STransport::UpdateField()
{
    if (SimulationSharedData::static_transport_solver || SimulationSharedData::disabled_transport_solver || !pSMesh) return 0.0;
    // (a read at rest takes the solution held)
    if (pSMesh->IsTimeStepComplete() && !pSMesh->IsFieldsReadAtRest()) update_solution();
    // the spin-accumulation fields follow M at every evaluation, solved or not (on the device
    // the twin adds them)
    if (pSMesh->IsSAEquation() && !pModuleCUDA) {
        for (Transport* t : meshTransports) t->CalculateSAField();
        CalculateSAInterfaceField();
    }
    return 0.0;
}

// A spin solve that stopped at its iteration limit above its tolerance (or with an error that is
// not a finite number) leaves S where the limit found it: the run says so, once until a solve
// reaches the tolerance again.
void STransport::tell_spin_limit()
{
    if (!pSMesh || !pSMesh->IsSAEquation()) return;
    const bool reached = energy <= s_errorMax;
    if (reached || spin_iterations < s_maxIterations) {
        if (reached) spin_limit_told = false;
        if (std::isfinite(energy)) return;
    }
    if (spin_limit_told) return;
    spin_limit_told = true;
    pSMesh->PostRunNotice("the spin-accumulation solve stopped at " + std::to_string(spin_iterations) + " iterations with error " +
                          ValueToText(energy) + " above its tolerance " + ValueToText(s_errorMax) +
                          " (ssolverconfig): S and the fields it drives are those of the last iteration");
}

void STransport::update_solution()
{
    if (V_equation.is_set()) {
        const double V = V_equation.evaluate(pSMesh->GetStageTime());
        constant_current_source = false;
        SetPotential(V);
        recalculate_solution = true;
        solution_recalculated = true;
    }
    else if (I_equation.is_set()) {
        const double I = I_equation.evaluate(pSMesh->GetStageTime());
        if (potential > -EPS && potential < EPS) {
            V_equation.clear();
            constant_current_source = false;
            SetPotential(1.0);
        }
        current = I;
        constant_current_source = true;
        CalculateElectrodeCurrents();
        recalculate_solution = true;
        solution_recalculated = true;
    }
    else solution_recalculated = recalculate_solution;

    if (recalculate_solution) {
        recalculate_solution = false;
        solve();
        if (constant_current_source) {
            CalculateElectrodeCurrents();
            const int k = charge_iterations;
            solve();
            charge_iterations += k;
        }
        tell_spin_limit();
    }
    else charge_iterations = 0;
}
