/*
 * Computes the applied field and its energy from one of three sources: an equation, a field array
 * or the uniform Ha. The full update and the single-moment energy change both take the field from
 * field_at, so they follow the same precedence. The setters change the CPU source first and then
 * bring the GPU twin, if there is one, to the same state. An array is used only while its cell
 * counts equal the mesh's, which Initialize restores after a resize.
 */
#include "atomistic/Atom_Zeeman.h"

#include <algorithm>
#include <new>

#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/Atom_ZeemanCUDA.h"
#include "atomistic/Atom_ZeemanCell.h"
#include "meshes/SimulationSharedData.h"
#include "services/OVF2.h"

using namespace atom_module;

Atom_Zeeman::Atom_Zeeman(Atom_Mesh* pMesh)
    : Atom_LocalModule(pMesh, "Atom_Zeeman", false),
      ProgramState(this, {SavedMember<DBL3>(&Ha, "Ha"), SavedMember<TEquation<double, double, double, double>>(&H_equation, "H_equation"),
                          SavedMember<VEC<DBL3>>(&Havec, "Havec")})
{
    finish_construction();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Modules

bool Atom_Zeeman::fit_field_array()
{
    const Atom_Mesh& mesh = *atom_mesh;
    // Only the cell counts are compared, so an array with matching counts is left untouched.
    if (!array_set() || Havec.n == mesh.M1.n) return true;
    bool ok = false;
    try {
        ok = Havec.resize(mesh.h, mesh.meshRect);
    }
    catch (const std::bad_alloc&) {
        ok = false;
    }
    // Both ways of failing, a false return and bad_alloc, end here, as does a resize that gives
    // other counts than the moments have. Clearing leaves field_at with the equation or Ha.
    if (!ok || Havec.n != mesh.M1.n) {
        Havec.clear();
        return false;
    }
    return true;
}

ErrorRecord Atom_Zeeman::Initialize()
{
    ErrorRecord error = initialize_display_for(MOD_ZEEMAN, ATOM_DATA_E_ZEE);
    if (!fit_field_array()) {
        initialized = false;
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    return error;
}

ErrorRecord Atom_Zeeman::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    if (cfg_resizes_mesh(cfgMessage)) {
        Uninitialize();
        // The equation may use the mesh lengths as constants, so they are renewed after a resize;
        // one recompile follows once all three are set.
        if (H_equation.is_set()) {
            const DBL3 L = atom_mesh->GetMeshDimensions();
            H_equation.set_constant("Lx", L.x, false);
            H_equation.set_constant("Ly", L.y, false);
            H_equation.set_constant("Lz", L.z, false);
            H_equation.recompile();
        }
    }
    // The twin comes last because it copies the holder's equation, which must already carry the
    // new lengths.
    if (!error && twin()) error = twin()->UpdateConfiguration(cfgMessage);
    return error;
}

void Atom_Zeeman::UpdateConfigurationValues(int cfgMessage)
{
    // No GPU refresh is asked for here: the twin gets the same message below and remakes its
    // equation from the one just recompiled.
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) RefreshEquationConstants(false);
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && H_equation.is_set()) H_equation.clear();
    if (twin()) twin()->UpdateConfigurationValues(cfgMessage);
}

// The order of the tests is the precedence of the sources. An array whose counts differ from the
// mesh's is passed over, since idx would then address another cell or none. With cHa = 0.5, an Ha
// of 1000 A/m gives 500, while an array value of 1000 stays 1000.
DBL3 Atom_Zeeman::field_at(int idx, const DBL3& r, double t, double cHa) const
{
    if (H_equation.is_set()) return H_equation.evaluate_vector(r.x, r.y, r.z, t) * cHa;
    if (array_usable()) return Havec[idx];
    return Ha * cHa;
}

double Atom_Zeeman::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const size_t cells = M1.linear_size();
    if (mesh.Heff1.linear_size() != cells) return energy = 0.0;
    DBL3* Heff1 = mesh.Heff1.data();
    // The display arrays are optional: one that does not have the mesh's size is not written.
    DBL3* Hm = Module_Heff.linear_size() == cells ? Module_Heff.data() : nullptr;
    double* em = Module_energy.linear_size() == cells ? Module_energy.data() : nullptr;

    const auto cHa_c = mesh.cell_parameter_mcoarse(mesh.cHA);
    const double t = mesh.GetStageTime();
    const int nx = static_cast<int>(M1.n.x), ny = static_cast<int>(M1.n.y), n = static_cast<int>(cells);
    const DBL3 h = M1.h;
    const double inv_V = 1.0 / (h.x * h.y * h.z);

    // Each iteration writes only its own cell's elements, so the sum S is the one value the
    // threads have to combine.
    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        // Unpacks the linear index, x fastest. With nx = 4 and ny = 3, idx 17 gives i = 1, j = 4 %
        // 3 = 1 and k = 17 / 12 = 1; the position is then the cell centre, (1.5, 1.5, 1.5) cell
        // sizes.
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const DBL3 H = field_at(idx, DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z), t, cHa_c(idx));
        Heff1[idx] = H;
        const double E = atom_zeeman_cell::energy(M1[idx], H);
        if (Hm) Hm[idx] = H;
        if (em) em[idx] = E * inv_V;
        S += E;
    }
    energy = energy_of_sum(S);
    return energy;
}

// The cast is unchecked: pModuleCUDA must hold the type made by CreateCUDAModule. A null pointer
// stays null, which callers test for.
Atom_ZeemanCUDA* Atom_Zeeman::twin() const { return static_cast<Atom_ZeemanCUDA*>(pModuleCUDA); }

ErrorRecord Atom_Zeeman::CreateCUDAModule()
{
    return make_twin<Atom_ZeemanCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA, this);
}

double Atom_Zeeman::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    if (!M1.is_not_empty(spin_index)) return 0.0;
    // The shortcut holds only when Ha is the source; a zero Ha says nothing about an equation or
    // an array.
    if (!H_equation.is_set() && !array_usable() && Ha.norm() < static_cast<double>(1e-12f)) return 0.0;

    double cHa = mesh.cHA.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.cHA, cHa);
    const DBL3 H = field_at(spin_index, M1.cellidx_to_position(spin_index), mesh.GetStageTime(), cHa);
    // The applied field does not depend on the moment, so a single H serves both the old and the
    // new direction.
    return moment_energy_change(mesh, spin_index, Mnew, [&H](const DBL3& m) { return atom_zeeman_cell::energy(m, H); });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// ZeemanBase

void Atom_Zeeman::RefreshEquationConstants(bool refresh_gpu)
{
    const auto constants = SimulationSharedData::userconstant_pairs();
    if (constants.empty()) return;
    H_equation.set_userconstants(constants);
    H_equation.recompile();
    if (refresh_gpu && twin() && H_equation.is_set()) (void)twin()->SetFieldEquation(H_equation);
}

void Atom_Zeeman::SetField(DBL3 Hxyz)
{
    // The equation and the array both take precedence over Ha in field_at, so they must go or the
    // new value would have no effect.
    if (H_equation.is_set()) H_equation.clear();
    if (array_set()) Havec.clear();
    Ha = Hxyz;
    if (twin()) twin()->SetField(cuReal3(Hxyz));
}

DBL3 Atom_Zeeman::GetField()
{
    if (H_equation.is_set()) {
        // An equation has no single value, so the one at the mesh centre and the present stage
        // time stands for it, without the cHa factor.
        const DBL3 c = atom_mesh->GetMeshDimensions() / 2.0;
        return H_equation.evaluate_vector(c.x, c.y, c.z, atom_mesh->GetStageTime());
    }
    return Ha;
}

ErrorRecord Atom_Zeeman::SetFieldEquation(std::string equation_text, int step)
{
    ErrorRecord error = set_field_equation(class_name, equation_text, step, *atom_mesh);
    if (twin()) {
        // a rejected text leaves the CPU without compiled equation (the field falls back to the
        // array or Ha): the twin follows; a text refused before compiling changes neither
        if (!H_equation.is_set()) twin()->ClearFieldEquation();
        else if (!error) error = twin()->SetFieldEquation(H_equation);
    }
    return error;
}

ErrorRecord Atom_Zeeman::SetFieldFromOVF2(std::string fileName)
{
    ErrorRecord error = load_field_array(class_name, fileName, [this] { return fit_field_array(); });
    if (twin()) {
        // the array read (which clears the equation), or none after a failed read or fit
        if (array_set()) {
            const ErrorRecord copied = twin()->SetFieldVEC(Havec);
            // A CPU error is kept in preference to the result of the copy to the twin.
            if (!error) error = copied;
        }
        else twin()->ClearFieldVEC();
    }
    if (error) return error;
    // the displayed module field shows the loaded field before the next update
    if (Module_Heff.n == Havec.n) std::copy(Havec.data(), Havec.data() + Havec.linear_size(), Module_Heff.data());
    return error;
}

void Atom_Zeeman::SetEquationConstant_Tb(double Tbase)
{
    if (!H_equation.is_set()) return;
    H_equation.set_constant("Tb", Tbase, true);
    // The twin evaluates its own copy of the equation, so a new base temperature reaches the
    // device only by handing the equation over again.
    if (twin()) (void)twin()->SetFieldEquation(H_equation);
}
