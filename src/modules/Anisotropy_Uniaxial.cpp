/*
 * Computes the field and energy of the uniaxial anisotropy. UpdateField picks one of three loops:
 * two sub-lattices, uniform parameters, or parameters that vary between cells. They all call the
 * same cell formula, as does GetEnergyChange for a trial M in one cell, so a change to the formula
 * reaches every path.
 */
#include "modules/Anisotropy_Uniaxial.h"

#include "modules/Anisotropy_UniaxialCUDA.h"
#include "modules/Anisotropy_UniaxialCell.h"
#include "modules/LocalModuleLoops.h"

Anisotropy_Uniaxial::Anisotropy_Uniaxial(Mesh* pMesh) : LocalModule(pMesh, "Anisotropy_Uniaxial"), ProgramState(this, {})
{
    // Called from the body, when both base classes have been constructed.
    finish_construction();
}

ErrorRecord Anisotropy_Uniaxial::CreateCUDAModule() { return create_twin<Anisotropy_UniaxialCUDA>(); }

ErrorRecord Anisotropy_Uniaxial::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error, MOD_ANIUNI, DATA_E_ANIS);
    return error;
}

double Anisotropy_Uniaxial::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    double S = 0.0;
    if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
        const VEC_VC<DBL3>& M2 = mesh.M2;
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1_AFM);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2_AFM);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        S = add_cell_terms2(mesh, *this, [&](int idx) {
            // Component x goes with M and y with M2, while the single axis ea1 serves both.
            const DBL2 Ms = Ms_c(idx), K1 = K1_c(idx), K2 = K2_c(idx);
            const DBL3 ea1 = ea1_c(idx);
            CellTerm2 t;
            t.eA = anisotropy_cell::uniaxial(Ms.x, K1.x, K2.x, ea1, M[idx], t.HA);
            t.eB = anisotropy_cell::uniaxial(Ms.y, K1.y, K2.y, ea1, M2[idx], t.HB);
            return t;
        });
    }
    else if (const double Ms0 = mesh.Ms.current_value, K10 = mesh.K1.current_value, K20 = mesh.K2.current_value;
             !parameters_vary(mesh.Ms, Ms0, mesh.K1, K10, mesh.K2, K20, mesh.mcanis_ea1, mesh.mcanis_ea1.current_value)) {
        // None of the four parameters varies on this branch, so one set of values serves the whole
        // mesh and no cell needs a lookup.
        const DBL3 ea10 = mesh.mcanis_ea1.current_value;
        S = add_cell_terms(mesh, *this, [&M, Ms0, K10, K20, ea10](int idx) {
            CellTerm t;
            // At 30° from the axis with M of length Ms, sin²θ = 1/4, so ε = K1/4 + K2/16.
            t.e = anisotropy_cell::uniaxial(Ms0, K10, K20, ea10, M[idx], t.H);
            return t;
        });
    }
    else {
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        // The order of the arguments here sets the indices used below: 0 is Ms, 1 is K1, 2 is K2
        // and 3 is ea1. Change both together, since swapping K1 and K2 would still compile.
        S = add_cell_terms_rows(mesh, *this, CellParameterRows(Ms_c, K1_c, K2_c, ea1_c), [&](int idx, const auto& p) {
            CellTerm t;
            t.e = anisotropy_cell::uniaxial(p.template value<0>(idx), p.template value<1>(idx), p.template value<2>(idx),
                                            p.template value<3>(idx), M[idx], t.H);
            return t;
        });
    }
    energy = average_energy(mesh, S);
    return energy;
}

double Anisotropy_Uniaxial::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    // These start from the current values and must pass through update_parameters_mcoarse with the
    // cell index before the lambda reads them.
    double Ms = mesh.Ms.current_value, K1 = mesh.K1.current_value, K2 = mesh.K2.current_value;
    DBL3 ea1 = mesh.mcanis_ea1.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.Ms, Ms, mesh.K1, K1, mesh.K2, K2, mesh.mcanis_ea1, ea1);
    return local_energy_change(mesh, spin_index, Mnew, [&](const DBL3& m) {
        // Needed only as the formula's output argument; the energy alone is returned.
        DBL3 H;
        return anisotropy_cell::uniaxial(Ms, K1, K2, ea1, m, H);
    });
}
