/*
 * Sums the mesh's list of anisotropy terms over its moments, for the field step and for
 * single-spin trials. Both paths form direction cosines on the three axes and use the same cell
 * formula; UpdateField also asks it for the gradient, GetEnergyChange only for the energy. The
 * terms are read from the mesh on each call, so no copy of them is kept here.
 */
#include "atomistic/Atom_Anisotropy_Tensorial.h"

#include "atomistic/Atom_Anisotropy_TensorialCUDA.h"

#include "atomistic/Atom_Anisotropy_TensorialCell.h"

using namespace atom_module;

Atom_Anisotropy_Tensorial::Atom_Anisotropy_Tensorial(Atom_Mesh* pMesh)
    : Atom_LocalModule(pMesh, "Atom_Anisotropy_Tensorial", false), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_Anisotropy_Tensorial::CreateCUDAModule()
{
    return make_twin<Atom_Anisotropy_TensorialCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}

ErrorRecord Atom_Anisotropy_Tensorial::Initialize() { return initialize_display_for(MOD_ANITENS, ATOM_DATA_E_ANIS); }

double Atom_Anisotropy_Tensorial::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const std::vector<DBL4>& terms = mesh.Kt;
    // Without terms the step ends before the cell loop, leaving only the stored energy set to
    // zero.
    if (terms.empty()) return energy = 0.0;
    const auto mu_s_c = mesh.cell_parameter_mcoarse(mesh.mu_s);
    const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1);
    const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2);
    const auto K3_c = mesh.cell_parameter_mcoarse(mesh.K3);
    const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
    const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
    const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
    const double S = add_cell_terms(mesh, *this, [&](int idx) {
        const double mu_s = mu_s_c(idx);
        const DBL3 ea1 = ea1_c(idx), ea2 = ea2_c(idx), ea3 = ea3_c(idx);
        const DBL3& m = M1[idx];
        // A zero mu_s gives zero cosines instead of a division by zero.
        const DBL3 p = mu_s == 0.0 ? DBL3() : DBL3(m * ea1, m * ea2, m * ea3) / mu_s;
        DBL3 g;
        // For one term (2, 2, 0, 0) with K1 = 3 and a = 0.5, coef is 6, so e = 6 · 0.25 = 1.5 and
        // g = (6 · 2 · 0.5, 0, 0) = (6, 0, 0).
        const double e = atom_tensorial_cell::energy(terms, K1_c(idx), K2_c(idx), K3_c(idx), p, &g);
        const double k = field_factor(mu_s);
        return CellTerm{(ea1 * g.x + ea2 * g.y + ea3 * g.z) * (-k), e};
    });
    energy = energy_of_sum(S);
    return energy;
}

double Atom_Anisotropy_Tensorial::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    if (!mesh.M1.is_not_empty(spin_index) || mesh.Kt.empty()) return 0.0;
    double K1 = mesh.K1.current_value, K2 = mesh.K2.current_value, K3 = mesh.K3.current_value;
    DBL3 ea1 = mesh.mcanis_ea1.current_value, ea2 = mesh.mcanis_ea2.current_value, ea3 = mesh.mcanis_ea3.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.K1, K1, mesh.K2, K2, mesh.K3, K3, mesh.mcanis_ea1, ea1, mesh.mcanis_ea2,
                                   ea2, mesh.mcanis_ea3, ea3);
    return direction_energy_change(mesh, spin_index, Mnew, [&](const DBL3& s) {
        // The cast gives the template a typed pointer, as R cannot be deduced from a bare nullptr;
        // a null gradient skips that work.
        return atom_tensorial_cell::energy(mesh.Kt, K1, K2, K3, DBL3(s * ea1, s * ea2, s * ea3), static_cast<DBL3*>(nullptr));
    });
}
