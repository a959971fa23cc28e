// The least-squares fit commands: curve fits of two numbered arrays (dp_fitlorentz,
// dp_fitlorentz2, dp_fitskyrmion, dp_fitdw) and the spin-torque commands of a ferromagnetic mesh
// with the spin-accumulation solver (dp_fitstt, dp_fitsot, dp_fitsotstt, dp_calcsot,
// dp_fitadiabatic, dp_fitnonadiabatic).
//
// A fit prints its parameters, each as "label value +/- error", and returns the values followed
// by their errors to a script client. A mesh that does not allow the fit, and a torque that has
// not been computed, fail the command with their codes (35 to 38, 34) in the call's record: the
// frame shows the error once and a script client receives its text.

#include <cmath>
#include <string>
#include <vector>

#include "core/CellThreads.h"
#include "dataproc/FitOperations.h"
#include "meshes/Mesh.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "text/ValueToText.h"
#include "transport/STransport.h"
#include "transport/Transport.h"

namespace {

// a set value counts as zero strictly inside this bound
constexpr double ZERO_BOUND = 1e-12;

// Each number its own return value.
void return_numbers(CommandCall& call, const std::vector<double>& values)
{
    if (!call.returns) return;
    call.values_returned = true;
    if (!call.returnData) return;
    call.returnData->clear();
    for (double v : values) call.returnData->push_back(ValueToText(v));
}

struct Labelled {
    const char* label;
    DBL2 value;
};

// "label value +/- error" joined by ", "
std::string fit_line(const std::vector<Labelled>& parameters)
{
    std::string line;
    for (size_t j = 0; j < parameters.size(); j++) {
        if (j) line += ", ";
        line += std::string(parameters[j].label) + ValueToText(parameters[j].value.x) + " +/- " + ValueToText(parameters[j].value.y);
    }
    return line;
}

// the values, then their errors
std::vector<double> values_then_errors(const std::vector<Labelled>& parameters, const std::vector<double>& extra = {})
{
    std::vector<double> out;
    for (const Labelled& p : parameters) out.push_back(p.value.x);
    for (const Labelled& p : parameters) out.push_back(p.value.y);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

void print_and_return(Simulation& sim, CommandCall& call, const std::vector<Labelled>& parameters, const double* rsq = nullptr)
{
    if (call.print) sim.TD->PrintNotice(fit_line(parameters) + (rsq ? ", R^2 = " + ValueToText(*rsq) : std::string()));
    return_numbers(call, rsq ? values_then_errors(parameters, {*rsq}) : values_then_errors(parameters));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Curve fits

using CurveFit = ErrorRecord (*)(const DPArrays&, int, int, std::vector<DBL2>&);

// labels: in the operation's order of parameters; order: the printed (and returned) order
void curve_fit(Simulation& sim, CommandCall& call, CurveFit fit, const std::vector<const char*>& labels, const std::vector<int>& order)
{
    int dp_x = 0, dp_y = 0;
    if (call.parse(dp_x, dp_y)) return print_help(sim, call);
    std::vector<DBL2> results;
    call.error = fit(sim.dpArr, dp_x, dp_y, results);
    if (call.error) return;
    if (results.size() != labels.size()) {
        call.error = ErrorRecord(call.name).set_error(ERRCODE_INCORRECTARRAYS);
        return;
    }
    std::vector<Labelled> parameters;
    for (int j : order) parameters.push_back({labels[j], results[j]});
    print_and_return(sim, call, parameters);
}

void dp_fitlorentz(Simulation& sim, CommandCall& call)
{
    curve_fit(sim, call, dpfit::fit_lorentz, {"S = ", "H0 = ", "dH = ", "y0 = "}, {0, 1, 2, 3});
}

void dp_fitlorentz2(Simulation& sim, CommandCall& call)
{
    curve_fit(sim, call, dpfit::fit_lorentz2, {"S = ", "A = ", "H0 = ", "dH = ", "y0 = "}, {0, 1, 2, 3, 4});
}

void dp_fitskyrmion(Simulation& sim, CommandCall& call)
{
    curve_fit(sim, call, dpfit::fit_skyrmion, {"R = ", "x0 = ", "Ms = ", "w = "}, {0, 1, 2, 3});
}

// the operation gives A, x0, D; the command prints and returns D, x0, A
void dp_fitdw(Simulation& sim, CommandCall& call) { curve_fit(sim, call, dpfit::fit_domainwall, {"A = ", "x0 = ", "D = "}, {2, 1, 0}); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spin-torque fits

Transport* transport_of(Mesh& mesh) { return dynamic_cast<Transport*>(mesh.GetModule(MOD_TRANSPORT)); }

bool is_zero(double v) { return std::fabs(v) < ZERO_BOUND; }

// the mesh named, when it has the type and a transport module (and, for the ferromagnet, the
// super-mesh solves the spin accumulation)
Mesh* transport_mesh(Simulation& sim, const std::string& name, int type, bool needs_sa_equation)
{
    if (!sim.SMesh.contains(name)) return nullptr;
    MeshBase* base = sim.SMesh[name];
    if (!base || base->GetMeshType() != type || !base->IsModuleSet(MOD_TRANSPORT)) return nullptr;
    if (needs_sa_equation && !sim.SMesh.IsSAEquation()) return nullptr;
    Mesh* mesh = dynamic_cast<Mesh*>(base);
    return mesh && transport_of(*mesh) ? mesh : nullptr;
}

void refuse(CommandCall& call, int code) { call.error = ErrorRecord(call.name).set_error(code); }

// The whole mesh in coordinates relative to its start corner.
Rect whole_mesh(const Mesh& mesh)
{
    const Rect r = mesh.GetMeshRect();
    return Rect(DBL3(), r.size());
}

// Adds (or copies) src onto T cell by cell at the proportional index of src (nearest sampling).
void sample_into(VEC<DBL3>& T, const VEC<DBL3>& src, bool add)
{
    const SZ3 n = T.size(), ns = src.size();
    const int N = static_cast<int>(T.linear_size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        const INT3 c = T.ijk(idx);
        const INT3 s(static_cast<int>((long long)c.x * ns.x / n.x), static_cast<int>((long long)c.y * ns.y / n.y),
                     static_cast<int>((long long)c.z * ns.z / n.z));
        const DBL3 v = src[src.index(s)];
        T[idx] = add ? T[idx] + v : v;
    }
}

VEC<DBL3>& interfacial_torque(Simulation& sim, Transport& t)
{
    static VEC<DBL3> none;
    STransport* st = dynamic_cast<STransport*>(sim.SMesh.FindSuperMeshModule(MOD_STRANSPORT));
    if (!st) {
        none.clear();
        return none;
    }
    return st->GetInterfacialSpinTorque(&t);
}

// The torque to fit on M's grid: the bulk torque, the interfacial torque or their sum, as the
// mesh has them enabled (interfacial only: ts_eff zero). False, code 34 stored, when a torque the
// sum needs holds no cells or T cannot be made.
bool assemble_torque(Simulation& sim, CommandCall& call, Mesh& mesh, VEC<DBL3>& T, bool interfacial_only = false)
{
    Transport& t = *transport_of(mesh);
    const bool ts = !interfacial_only && !is_zero(mesh.ts_eff.value_at_0K);
    const bool tsi = interfacial_only || !is_zero(mesh.tsi_eff.value_at_0K);
    if (!T.assign(mesh.M.h, mesh.M.rect, DBL3()) || !T.linear_size()) {
        refuse(call, ERRCODE_NOTCOMPUTED);
        return false;
    }
    bool first = true;
    if (tsi || !ts) {
        const VEC<DBL3>& Tsi = interfacial_torque(sim, t);
        if (!Tsi.linear_size()) {
            refuse(call, ERRCODE_NOTCOMPUTED);
            return false;
        }
        sample_into(T, Tsi, false);
        first = false;
    }
    if (ts) {
        const VEC<DBL3>& Ts = t.GetSpinTorque();
        if (!Ts.linear_size()) {
            refuse(call, ERRCODE_NOTCOMPUTED);
            return false;
        }
        sample_into(T, Ts, !first);
    }
    return true;
}

// Parses (meshname) (rectangle) or, with hm, (meshname) hm_mesh (rectangle); the rectangle
// defaults to the whole mesh (set once the mesh is known: have_rect false).
bool parse_mesh_and_rect(Simulation& sim, CommandCall& call, std::string& meshName, std::string* hmName, Rect& rect, bool& have_rect)
{
    sim.EnsureMeshNameFirst(call, false);
    have_rect = true;
    ErrorRecord& parsed = hmName ? call.parse(meshName, *hmName, rect) : call.parse(meshName, rect);
    if (parsed == ERRCODE_PARAMMISMATCH_SILENT && !call.refusal) {
        // no rectangle: the names alone (a text read last would take the rest of the line)
        call.error.reset_codes();
        have_rect = false;
        meshName = call.fields.front();
        if (hmName) {
            if (call.fields.size() < 2) call.parse(meshName, *hmName);
            else *hmName = call.fields[1];
        }
    }
    if (call.error) {
        print_help(sim, call);
        return false;
    }
    return true;
}

void dp_fitstt(Simulation& sim, CommandCall& call)
{
    std::string meshName;
    Rect rect;
    bool have_rect = false;
    if (!parse_mesh_and_rect(sim, call, meshName, nullptr, rect, have_rect)) return;
    Mesh* fm = transport_mesh(sim, meshName, MESHTYPE_FERROMAGNETIC, true);
    if (!fm || (is_zero(fm->ts_eff.value_at_0K) && is_zero(fm->tsi_eff.value_at_0K))) return refuse(call, ERRCODE_SPINTRANSPORT_TS);
    if (!have_rect) rect = whole_mesh(*fm);

    VEC<DBL3> T;
    if (!assemble_torque(sim, call, *fm, T)) return;
    DBL2 P, beta;
    double Rsq = 0.0;
    call.error = dpfit::fit_stt(T, fm->M, transport_of(*fm)->GetChargeCurrent(), rect, P, beta, Rsq);
    if (call.error) return;
    print_and_return(sim, call, {{"P = ", P}, {"beta = ", beta}}, &Rsq);
}

// the ferromagnet and the heavy metal of the spin-orbit fits; null with code 37 stored
bool sot_meshes(Simulation& sim, CommandCall& call, const std::string& meshName, const std::string& hmName, Mesh*& fm, Mesh*& hm)
{
    fm = transport_mesh(sim, meshName, MESHTYPE_FERROMAGNETIC, true);
    hm = fm ? transport_mesh(sim, hmName, MESHTYPE_METAL, false) : nullptr;
    if (!fm || !hm) {
        refuse(call, ERRCODE_SPINTRANSPORT_HM);
        return false;
    }
    return true;
}

void dp_fitsot(Simulation& sim, CommandCall& call)
{
    std::string meshName, hmName;
    Rect rect;
    bool have_rect = false;
    if (!parse_mesh_and_rect(sim, call, meshName, &hmName, rect, have_rect)) return;
    Mesh *fm = nullptr, *hm = nullptr;
    if (!sot_meshes(sim, call, meshName, hmName, fm, hm)) return;
    if (!have_rect) rect = whole_mesh(*fm);

    VEC<DBL3> T;
    if (!assemble_torque(sim, call, *fm, T, true)) return;
    DBL2 SHAeff, flST;
    double Rsq = 0.0;
    call.error = dpfit::fit_sot(T, fm->M, transport_of(*hm)->GetChargeCurrent(), rect, SHAeff, flST, Rsq);
    if (call.error) return;
    print_and_return(sim, call, {{"SHAeff = ", SHAeff}, {"flST = ", flST}}, &Rsq);
}

void dp_fitsotstt(Simulation& sim, CommandCall& call)
{
    std::string meshName, hmName;
    Rect rect;
    bool have_rect = false;
    if (!parse_mesh_and_rect(sim, call, meshName, &hmName, rect, have_rect)) return;
    Mesh *fm = nullptr, *hm = nullptr;
    if (!sot_meshes(sim, call, meshName, hmName, fm, hm)) return;
    if (!have_rect) rect = whole_mesh(*fm);

    VEC<DBL3> T;
    if (!assemble_torque(sim, call, *fm, T)) return;
    DBL2 SHAeff, flST, P, beta;
    double Rsq = 0.0;
    // the ferromagnet's current first: both are display buffers of their own modules
    const VEC_VC<DBL3>& Jc = transport_of(*fm)->GetChargeCurrent();
    const VEC_VC<DBL3>& Jhm = transport_of(*hm)->GetChargeCurrent();
    call.error = dpfit::fit_sotstt(T, fm->M, Jhm, Jc, rect, SHAeff, flST, P, beta, Rsq);
    if (call.error) return;
    print_and_return(sim, call, {{"SHAeff = ", SHAeff}, {"flST = ", flST}, {"P = ", P}, {"beta = ", beta}}, &Rsq);
}

void dp_calcsot(Simulation& sim, CommandCall& call)
{
    std::string hmName, fmName;
    if (call.parse(hmName, fmName)) return print_help(sim, call);
    auto of_type = [&](const std::string& name, int type) -> Mesh* {
        if (!sim.SMesh.contains(name)) return nullptr;
        MeshBase* base = sim.SMesh[name];
        return base && base->GetMeshType() == type ? dynamic_cast<Mesh*>(base) : nullptr;
    };
    Mesh* fm = of_type(fmName, MESHTYPE_FERROMAGNETIC);
    Mesh* hm = of_type(hmName, MESHTYPE_METAL);
    if (!fm || !hm) return refuse(call, ERRCODE_MESHORDER_METAL_FM);

    const double SHA = hm->SHA.value_at_0K, l_sf = hm->l_sf.value_at_0K, elC = hm->elecCond.value_at_0K;
    const double d_N = hm->GetMeshRect().height();
    // the interface conductances belong to the upper mesh of the pair
    const DBL2 Gmix = fm->GetMeshRect().s.z >= hm->GetMeshRect().s.z ? fm->Gmix.value_at_0K : hm->Gmix.value_at_0K;
    const double gr = 2 * Gmix.x / elC, gi = 2 * Gmix.y / elC;
    const double a = std::tanh(d_N / l_sf) / l_sf, b = 1 - 1 / std::cosh(d_N / l_sf);
    const double SHAeff = SHA * b * (a * gr + gr * gr - gi * gi) / ((a + gr) * (a + gr) + gi * gi);
    const double flST = (a * gi + 2 * gr * gi) / (gr * gr - gi * gi + a * gr);
    // a zero spin-flip length, conductivity or conductance leaves the formulas without a value
    if (!std::isfinite(SHAeff) || !std::isfinite(flST)) return refuse(call, ERRCODE_INCORRECTVALUE);
    if (call.print) sim.TD->PrintNotice("SHAeff = " + ValueToText(SHAeff) + ", flST = " + ValueToText(flST));
    return_numbers(call, {SHAeff, flST});
}

// dp_fitadiabatic (P) and dp_fitnonadiabatic (beta)
void stt_variation(Simulation& sim, CommandCall& call, bool fit_P)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double abs_err = 0.1, Rsq = 0.9, T_ratio = 0.1;
    int stencil = 3;
    if (call.parse_ran_out(meshName, abs_err, Rsq, T_ratio, stencil)) {
        call.error.reset_codes();
        stencil = 3;
        if (call.parse_ran_out(meshName, abs_err, Rsq, T_ratio)) {
            // fewer than three cut-offs: none of the user's
            call.error.reset_codes();
            abs_err = 0.1;
            Rsq = 0.9;
            T_ratio = 0.1;
            meshName = call.fields.front();
        }
    }
    if (call.error) return print_help(sim, call);
    Mesh* fm = transport_mesh(sim, meshName, MESHTYPE_FERROMAGNETIC, true);
    if (!fm || (is_zero(fm->ts_eff.value_at_0K) && is_zero(fm->tsi_eff.value_at_0K))) return refuse(call, ERRCODE_SPINTRANSPORT);

    VEC<DBL3> T;
    if (!assemble_torque(sim, call, *fm, T)) return;
    if (call.print) sim.TD->PrintNotice("Fitting... Please wait.");
    call.error = dpfit::fit_stt_variation(T, fm->M, transport_of(*fm)->GetChargeCurrent(), fm->cust_sca, fit_P, abs_err, Rsq, T_ratio,
                                          stencil);
    if (call.error) return;
    if (call.print)
        sim.TD->PrintNotice(fit_P ? "Finished fitting P - see results in Cust_S display."
                                  : "Finished fitting beta - see results in Cust_S display.");
    command_hooks::update_display(sim);
}

void dp_fitadiabatic(Simulation& sim, CommandCall& call) { stt_variation(sim, call, true); }
void dp_fitnonadiabatic(Simulation& sim, CommandCall& call) { stt_variation(sim, call, false); }

}  // namespace

void add_dataproc_fit_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_DP_FITLORENTZ] = dp_fitlorentz;
    handlers[CMDCODE_DP_FITLORENTZ2] = dp_fitlorentz2;
    handlers[CMDCODE_DP_FITSKYRMION] = dp_fitskyrmion;
    handlers[CMDCODE_DP_FITDW] = dp_fitdw;
    handlers[CMDCODE_DP_FITSTT] = dp_fitstt;
    handlers[CMDCODE_DP_FITSOT] = dp_fitsot;
    handlers[CMDCODE_DP_FITSOTSTT] = dp_fitsotstt;
    handlers[CMDCODE_DP_CALCSOT] = dp_calcsot;
    handlers[CMDCODE_DP_FITADIABATIC] = dp_fitadiabatic;
    handlers[CMDCODE_DP_FITNONADIABATIC] = dp_fitnonadiabatic;
}
