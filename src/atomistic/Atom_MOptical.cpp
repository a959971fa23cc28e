/*
 * Applies a z-directed field to the moments and computes its energy, using one energy formula for
 * both the full pass and a single-moment trial. UpdateField walks the whole grid, adding to Heff1
 * and filling the display arrays that are sized for it. GetEnergyChange evaluates one cell and
 * writes to none of these arrays.
 */
#include "atomistic/Atom_MOptical.h"

#include "atomistic/Atom_MOpticalCUDA.h"

#include "atomistic/Atom_MOpticalCell.h"

using namespace atom_module;

Atom_MOptical::Atom_MOptical(Atom_Mesh* pMesh) : Atom_LocalModule(pMesh, "Atom_MOptical", false), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_MOptical::CreateCUDAModule()
{
    return make_twin<Atom_MOpticalCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}

ErrorRecord Atom_MOptical::Initialize() { return initialize_display_for(MOD_MOPTICAL, ATOM_DATA_E_MO); }

ErrorRecord Atom_MOptical::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    if (cfg_resizes_mesh(cfgMessage)) Uninitialize();
    if (pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

double Atom_MOptical::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const size_t cells = M1.linear_size();
    if (mesh.Heff1.linear_size() != cells) return energy = 0.0;
    DBL3* Heff1 = mesh.Heff1.data();
    // A display array whose size differs from the grid becomes a null pointer, so the loop skips
    // it instead of writing out of range.
    DBL3* Hm = Module_Heff.linear_size() == cells ? Module_Heff.data() : nullptr;
    double* em = Module_energy.linear_size() == cells ? Module_energy.data() : nullptr;
    const auto cHmo_c = mesh.cell_parameter_mcoarse(mesh.cHmo);
    const double inv_V = 1.0 / (M1.h.x * M1.h.y * M1.h.z);
    const int n = static_cast<int>(cells);

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        const double Hmo = cHmo_c(idx);
        Heff1[idx].z += Hmo;
        const double E = atom_moptical_cell::energy(Hmo, M1[idx].z);
        if (Hm) Hm[idx] = DBL3(0.0, 0.0, Hmo);
        if (em) em[idx] = E * inv_V;
        S += E;
    }
    energy = energy_of_sum(S);
    return energy;
}

double Atom_MOptical::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    // An empty cell keeps this value, as the local one is evaluated for non-empty cells only.
    double Hmo = mesh.cHmo.current_value;
    if (mesh.M1.is_not_empty(spin_index)) mesh.update_parameters_mcoarse(spin_index, mesh.cHmo, Hmo);
    // With Hmo = 1000, a moment of m.z = 2 gives -2000 muB_mu0 and one of m.z = -2 gives +2000
    // muB_mu0.
    return moment_energy_change(mesh, spin_index, Mnew, [Hmo](const DBL3& m) { return atom_moptical_cell::energy(Hmo, m.z); });
}
