#pragma once

// The anisotropy modules of an atomistic mesh whose energy e(K1, K2, a, b, c) of a moment
// depends on its direction cosines on the axes ea1, ea2, ea3 (as stored, not normalised):
//   UpdateField: a = m·ea1 / mu_s (and b, c), H = −(1/(mu_s μ0 μB)) (∂e/∂a ea1 + ∂e/∂b ea2 + ∂e/∂c ea3);
//   GetEnergyChange: the cosines of the unit directions, e(new) − e(old), or e(old) for a zero
//   trial moment.
// The cell formulas are a Cell class (Atom_Anisotropy_*Cell.h). A cell with mu_s = 0 has zero
// cosines and no field.

#include "atomistic/Atom_LocalModule.h"

template <typename Cell>
class Atom_AnisotropyModule : public Atom_LocalModule {
    int module_id;

    // the cosines of a moment m with the scale 1/length on the axes
    static DBL3 cosines(const DBL3& m, double scale, const DBL3& ea1, const DBL3& ea2, const DBL3& ea3)
    {
        if constexpr (Cell::three_axes) return DBL3(m * ea1, m * ea2, m * ea3) * scale;
        else return DBL3((m * ea1) * scale, 0.0, 0.0);
    }

protected:
    Atom_AnisotropyModule(Atom_Mesh* pMesh, const char* class_name_, int moduleID)
        : Atom_LocalModule(pMesh, class_name_, false), module_id(moduleID)
    {}

public:
    ErrorRecord Initialize() override { return initialize_display_for(module_id, ATOM_DATA_E_ANIS); }

    double UpdateField() override
    {
        Atom_Mesh& mesh = *atom_mesh;
        const VEC_VC<DBL3>& M1 = mesh.M1;
        const auto mu_s_c = mesh.cell_parameter_mcoarse(mesh.mu_s);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
        const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
        const double S = atom_module::add_cell_terms(mesh, *this, [&](int idx) {
            const double mu_s = mu_s_c(idx), K1 = K1_c(idx), K2 = K2_c(idx);
            const DBL3 ea1 = ea1_c(idx);
            const DBL3 ea2 = Cell::three_axes ? ea2_c(idx) : DBL3(), ea3 = Cell::three_axes ? ea3_c(idx) : DBL3();
            const double k = atom_module::field_factor(mu_s);
            const DBL3 p = cosines(M1[idx], mu_s == 0.0 ? 0.0 : 1.0 / mu_s, ea1, ea2, ea3);
            const DBL3 g = Cell::gradient(K1, K2, p.x, p.y, p.z);
            DBL3 H = ea1 * (-k * g.x);
            if constexpr (Cell::three_axes) H += ea2 * (-k * g.y) + ea3 * (-k * g.z);
            return atom_module::CellTerm{H, Cell::energy(K1, K2, p.x, p.y, p.z)};
        });
        energy = energy_of_sum(S);
        return energy;
    }

    double GetEnergyChange(int spin_index, DBL3 Mnew) override
    {
        const Atom_Mesh& mesh = *atom_mesh;
        if (!mesh.M1.is_not_empty(spin_index)) return 0.0;
        double K1 = mesh.K1.current_value, K2 = mesh.K2.current_value;
        DBL3 ea1 = mesh.mcanis_ea1.current_value, ea2 = mesh.mcanis_ea2.current_value, ea3 = mesh.mcanis_ea3.current_value;
        if constexpr (Cell::three_axes)
            mesh.update_parameters_mcoarse(spin_index, mesh.K1, K1, mesh.K2, K2, mesh.mcanis_ea1, ea1, mesh.mcanis_ea2, ea2,
                                           mesh.mcanis_ea3, ea3);
        else mesh.update_parameters_mcoarse(spin_index, mesh.K1, K1, mesh.K2, K2, mesh.mcanis_ea1, ea1);
        return atom_module::direction_energy_change(mesh, spin_index, Mnew, [&](const DBL3& s) {
            const DBL3 p = cosines(s, 1.0, ea1, ea2, ea3);
            return Cell::energy(K1, K2, p.x, p.y, p.z);
        });
    }
};
