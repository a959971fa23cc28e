/*
 * Assigns the applied field to a mesh and computes its energy, taking the field from the equation,
 * the loaded array or the uniform value Ha. UpdateField picks the source and runs one of two cell
 * loops: a general one that asks a callback for each cell's field, and a faster one for a single
 * constant field. The setters change the source on the CPU and then bring the GPU twin, if there
 * is one, into the same state. Configuration messages refresh the equation's constants or drop the
 * equation, and GetEnergyChange repeats the choice of source for a single cell.
 */
#include "modules/Zeeman.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "meshes/SimulationSharedData.h"
#include "modules/LocalModuleLoops.h"
#include "modules/ZeemanCUDA.h"
#include "modules/ZeemanCell.h"
#include "services/OVF2.h"
#include "core/CellThreads.h"
#include "solvers/ODEDefs.h"

namespace {

using ode_constants::MU0;

// Assigns the field field_at(idx, position) to every cell of the mesh, empty or not (M is zero
// there), on both sub-lattices; returns the sum of the energy densities (of the sub-lattice
// mean on two sub-lattices). Rows along x are shared out to the threads.
template <typename FieldAt>
double assign_field(Mesh& mesh, Modules& module, FieldAt&& field_at)
{
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    const size_t n = M.linear_size();
    // Without an effective field of matching size there is nothing to write to, so the energy sum
    // is zero. The display arrays below are optional: a size mismatch gives a null pointer and
    // their writes are skipped.
    if (mesh.Heff.linear_size() != n) return 0.0;
    const bool two = mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC && M2.linear_size() == n && mesh.Heff2.linear_size() == n;
    DBL3* Heff = mesh.Heff.data();
    DBL3* Heff2 = two ? mesh.Heff2.data() : nullptr;
    DBL3* Hm = module.Module_Heff.linear_size() == n ? module.Module_Heff.data() : nullptr;
    DBL3* Hm2 = two && module.Module_Heff2.linear_size() == n ? module.Module_Heff2.data() : nullptr;
    double* em = module.Module_energy.linear_size() == n ? module.Module_energy.data() : nullptr;
    double* em2 = two && module.Module_energy2.linear_size() == n ? module.Module_energy2.data() : nullptr;

    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    const DBL3 h = M.h;
    double S = 0.0;
#pragma omp parallel for collapse(2) schedule(static) reduction(+ : S) num_threads(cell_loop_threads((long long)nx * ny * nz))
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                // x runs fastest, then y, then z: with nx = 4 and ny = 3, cell (1, 2, 1) has index
                // 1 + (2 + 1*3)*4 = 21. Each iteration writes only to its own index, so the
                // threads share nothing but the reduced sum S.
                const int idx = i + (j + k * ny) * nx;
                // The position is that of the cell centre, measured from the mesh's own origin, as
                // the field equation expects.
                const DBL3 H = field_at(idx, DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z));
                Heff[idx] = H;
                const double e = zeeman_cell::energy_density(M[idx], H);
                if (Hm) Hm[idx] = H;
                if (em) em[idx] = e;
                if (two) {
                    Heff2[idx] = H;
                    const double e2 = zeeman_cell::energy_density(M2[idx], H);
                    if (Hm2) Hm2[idx] = H;
                    if (em2) em2[idx] = e2;
                    S += (e + e2) / 2.0;
                }
                else S += e;
            }
    return S;
}

// The field H0 assigned to the cells first .. last - 1 (H and Hm as flat arrays of doubles, Hm
// null when the field is not shown); returns Σ M over those cells. The sums go into twelve
// partial sums by the position in the run (four cells), so every vector width gives the same sum.
TAVIK_WIDEST
DBL3 assign_uniform_run(const double* __restrict M, double* __restrict H, double* __restrict Hm, int first, int last, const DBL3& H0)
{
    // Twelve doubles hold four whole cells, so entry l always carries component l % 3 and the
    // pattern can be repeated block after block.
    const double pattern[12] = {H0.x, H0.y, H0.z, H0.x, H0.y, H0.z, H0.x, H0.y, H0.z, H0.x, H0.y, H0.z};
    double q[12] = {};
    const int b = 3 * first, e = 3 * last;
    int j = b;
    for (; j + 12 <= e; j += 12) {
#pragma omp simd
        for (int l = 0; l < 12; l++) {
            H[j + l] = pattern[l];
            q[l] += M[j + l];
        }
        if (Hm)
#pragma omp simd
            for (int l = 0; l < 12; l++) Hm[j + l] = pattern[l];
    }
    // The tail starts on a cell boundary, so restarting l at 0 keeps the components aligned. A run
    // of 10 cells has 30 doubles: two blocks of twelve, then six left over that go into q[0] to
    // q[5].
    for (int l = 0; j < e; j++, l++) {
        H[j] = pattern[l];
        if (Hm) Hm[j] = pattern[l];
        q[l] += M[j];
    }
    // Entries three apart belong to the same component, so x gathers q[0], q[3], q[6] and q[9].
    // The fixed bracketing keeps the order of additions, and with it the rounding, the same.
    return DBL3((q[0] + q[3]) + (q[6] + q[9]), (q[1] + q[4]) + (q[7] + q[10]), (q[2] + q[5]) + (q[8] + q[11]));
}

// The same field H0 in every cell of a ferromagnetic mesh, the energy density not shown: the
// cells in runs of 1024; returns the sum of the energy densities, −μ0 H0·Σ M.
double assign_uniform_field(Mesh& mesh, Modules& module, const DBL3& H0)
{
    static_assert(sizeof(DBL3) == 3 * sizeof(double), "the runs read DBL3 arrays as doubles");
    const size_t n = mesh.M.linear_size();
    if (mesh.Heff.linear_size() != n) return 0.0;
    const double* M = reinterpret_cast<const double*>(mesh.M.quantity.data());
    double* H = reinterpret_cast<double*>(mesh.Heff.data());
    double* Hm = module.Module_Heff.linear_size() == n ? reinterpret_cast<double*>(module.Module_Heff.data()) : nullptr;
    const int N = static_cast<int>(n);
    constexpr int run = 1024;
    // Rounds up so that a partial last run is counted: 2500 cells give 3 runs, the last covering
    // cells 2048 to 2499 through the std::min below. An empty mesh gives no runs and a zero sum.
    const int runs = (N + run - 1) / run;
    double Sx = 0.0, Sy = 0.0, Sz = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : Sx, Sy, Sz) num_threads(cell_loop_threads(N))
    for (int r = 0; r < runs; r++) {
        const DBL3 s = assign_uniform_run(M, H, Hm, r * run, std::min(N, (r + 1) * run), H0);
        Sx += s.x;
        Sy += s.y;
        Sz += s.z;
    }
    // H0 is the same in each cell, so it can be taken out of the sum and multiplied once with the
    // total of M.
    return -MU0 * (H0 * DBL3(Sx, Sy, Sz));
}

}  // namespace

Zeeman::Zeeman(Mesh* pMesh)
    : LocalModule(pMesh, "Zeeman"),
      ProgramState(this, {SavedMember<DBL3>(&Ha, "Ha"), SavedMember<TEquation<double, double, double, double>>(&H_equation, "H_equation"),
                          SavedMember<VEC<DBL3>>(&Havec, "Havec")}),
      owner_supermesh(pMesh->pSMesh)
{
    finish_construction();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Modules

bool Zeeman::fit_field_array()
{
    const Mesh& mesh = *owner_mesh;
    // An absent array counts as fitted, and one whose cell counts already match is left as it is.
    if (!Havec.linear_size() || Havec.n == mesh.M.n) return true;
    bool ok = false;
    try {
        ok = Havec.resize(mesh.h, mesh.meshRect);
    }
    catch (const std::bad_alloc&) {
        ok = false;
    }
    // Clearing the array makes the later tests on Havec fail, so the module falls back to Ha
    // instead of indexing an array of the wrong size.
    if (!ok || Havec.n != mesh.M.n) {
        Havec.clear();
        return false;
    }
    return true;
}

ZeemanCUDA* Zeeman::twin() const { return static_cast<ZeemanCUDA*>(pModuleCUDA); }

ErrorRecord Zeeman::CreateCUDAModule() { return create_twin<ZeemanCUDA>(this); }

ErrorRecord Zeeman::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error, MOD_ZEEMAN, DATA_E_ZEE);
    if (!fit_field_array()) {
        initialized = false;
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    return error;
}

bool Zeeman::resets_on(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: return true;
    default: return false;
    }
}

ErrorRecord Zeeman::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    if (resets_on(cfgMessage)) {
        Uninitialize();
        // The equation may refer to the mesh lengths, which these messages can change. All three
        // are set before the single recompile, so the compiled form sees them together.
        if (H_equation.is_set()) {
            const DBL3 L = owner_mesh->GetMeshDimensions();
            H_equation.set_constant("Lx", L.x, false);
            H_equation.set_constant("Ly", L.y, false);
            H_equation.set_constant("Lz", L.z, false);
            H_equation.recompile();
        }
    }
    forward_to_twin(error, cfgMessage);
    return error;
}

void Zeeman::UpdateConfigurationValues(int cfgMessage)
{
    // Changed user constants are passed on with refresh_gpu false because the twin receives the
    // same message just below. A new stage drops the equation, after which UpdateField uses the
    // array or Ha.
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) RefreshEquationConstants(false);
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && H_equation.is_set()) H_equation.clear();
    if (twin()) twin()->UpdateConfigurationValues(cfgMessage);
}

double Zeeman::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    double S = 0.0;
    if (H_equation.is_set()) {
        // The stage time is read once, before the loop, so the whole mesh is evaluated at the same
        // instant.
        const double t = stage_time();
        const auto cHa_c = mesh.cell_parameter_mcoarse(mesh.cHA);
        S = assign_field(mesh, *this, [&](int idx, const DBL3& r) {
            return H_equation.evaluate_vector(r.x, r.y, r.z, t) * cHa_c(idx);
        });
    }
    else if (Havec.linear_size() && Havec.n == mesh.M.n) {
        const VEC<DBL3>& field = Havec;
        S = assign_field(mesh, *this, [&](int idx, const DBL3&) { return field[idx]; });
    }
    else if (mesh.GetMeshType() == MESHTYPE_FERROMAGNETIC && Module_energy.linear_size() != mesh.M.linear_size() &&
             !parameters_vary(mesh.cHA, mesh.cHA.current_value)) {
        // This path needs one sub-lattice, an unvarying cHA and no energy array of the mesh's
        // size, since it yields only the total and never a per-cell energy.
        S = assign_uniform_field(mesh, *this, Ha * mesh.cHA.current_value);
    }
    else {
        const DBL3 H0 = Ha;
        const auto cHa_c = mesh.cell_parameter_mcoarse(mesh.cHA);
        S = assign_field(mesh, *this, [&](int idx, const DBL3&) {
            return H0 * cHa_c(idx);
        });
    }
    // S is a plain sum of densities over the cells, so it still has to be averaged here.
    energy = average_energy(mesh, S);
    return energy;
}

double Zeeman::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    // An empty cell carries no moment and contributes no energy, whatever the field.
    if (M.is_empty(spin_index)) return 0.0;

    DBL3 H;
    // The array is used only when no equation is set and its counts match the mesh, which keeps
    // the source the same as in UpdateField. This branch covers the other two sources, both scaled
    // by cHA.
    if (H_equation.is_set() || !(Havec.linear_size() && Havec.n == M.n)) {
        // A negligible uniform field gives no energy change, so the parameter lookup is skipped.
        if (!H_equation.is_set() && Ha.norm() < 1e-12) return 0.0;
        double cHa = mesh.cHA.current_value;
        mesh.update_parameters_mcoarse(spin_index, mesh.cHA, cHa);
        if (H_equation.is_set()) {
            // Inverts the cell index: with 4 by 3 cells per layer, index 21 gives i = 1, j = 5 % 3
            // = 2 and k = 21 / 12 = 1.
            const int i = spin_index % static_cast<int>(M.n.x);
            const int j = (spin_index / static_cast<int>(M.n.x)) % static_cast<int>(M.n.y);
            const int k = spin_index / static_cast<int>(M.n.x * M.n.y);
            const DBL3 r((i + 0.5) * M.h.x, (j + 0.5) * M.h.y, (k + 0.5) * M.h.z);
            H = H_equation.evaluate_vector(r.x, r.y, r.z, stage_time()) * cHa;
        }
        else H = Ha * cHa;
    }
    else H = Havec[spin_index];

    const double V = mesh.h.x * mesh.h.y * mesh.h.z;
    // A zero Mnew asks for the energy of the present moment instead of a difference. Both results
    // are multiplied by the cell volume, so they are energies in joules, not densities.
    if (is_zero_moment(Mnew)) return -MU0 * V * (M[spin_index] * H);
    return -MU0 * V * ((Mnew - M[spin_index]) * H);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// ZeemanBase

void Zeeman::RefreshEquationConstants(bool refresh_gpu)
{
    H_equation.set_userconstants(SimulationSharedData::userconstant_pairs());
    H_equation.recompile();
    if (refresh_gpu && twin() && H_equation.is_set()) twin()->SetFieldEquation(H_equation);
}

void Zeeman::SetField(DBL3 Hxyz)
{
    // The equation and the array are tested before Ha, so both must go for the new uniform value
    // to take effect.
    if (H_equation.is_set()) H_equation.clear();
    if (Havec.linear_size()) Havec.clear();
    Ha = Hxyz;
    if (twin()) twin()->SetField(cuReal3(Hxyz));

    // the Curie-temperature set-up of the mesh depends on the applied field
    Mesh& mesh = *owner_mesh;
    const int type = mesh.GetMeshType();
    bool has_moment = true;
    if (type == MESHTYPE_FERROMAGNETIC) has_moment = std::fabs(mesh.atomic_moment.current_value) >= 1e-12;
    else if (type == MESHTYPE_ANTIFERROMAGNETIC) {
        const DBL2 am = mesh.atomic_moment_AFM.current_value;
        // Two sub-lattices are judged by the sum of their moments, so equal and opposite values
        // count as no moment and the Curie temperature is not set again.
        has_moment = std::fabs(am.x + am.y) >= 1e-12;
    }
    if (has_moment && std::fabs(mesh.T_Curie) > 1e-12) mesh.SetCurieTemperature(mesh.T_Curie, false);
}

DBL3 Zeeman::GetField()
{
    if (H_equation.is_set()) {
        const DBL3 c = owner_mesh->GetMeshDimensions() / 2.0;
        return H_equation.evaluate_vector(c.x, c.y, c.z, stage_time());
    }
    return Ha;
}

ErrorRecord Zeeman::SetFieldEquation(std::string equation_text, int step)
{
    ErrorRecord error = set_field_equation(class_name, equation_text, step, *owner_mesh);
    if (twin()) {
        // a rejected text leaves the CPU without compiled equation: the twin follows
        if (H_equation.is_set()) error = twin()->SetFieldEquation(H_equation);
        else twin()->ClearFieldEquation();
    }
    return error;
}

ErrorRecord Zeeman::SetFieldFromOVF2(std::string fileName)
{
    ErrorRecord error = load_field_array(class_name, fileName, [this] { return fit_field_array(); });
    if (twin()) {
        // A failed read or fit has left Havec empty, so the twin drops its array too and the load
        // error is kept for the return below.
        if (Havec.linear_size()) error = twin()->SetFieldVEC(Havec);
        else twin()->ClearFieldVEC();
    }
    if (error) return error;

    // the displayed module field shows the loaded field before the next update
    if (Module_Heff.n == Havec.n) std::copy(Havec.data(), Havec.data() + Havec.linear_size(), Module_Heff.data());
    if (owner_mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC && Module_Heff2.n == Havec.n)
        std::copy(Havec.data(), Havec.data() + Havec.linear_size(), Module_Heff2.data());
    return error;
}

void Zeeman::SetEquationConstant_Tb(double Tbase)
{
    if (!H_equation.is_set()) return;
    H_equation.set_constant("Tb", Tbase, true);
    // The twin is handed the whole equation again so that it works with the new base temperature.
    if (twin()) twin()->SetFieldEquation(H_equation);
}
