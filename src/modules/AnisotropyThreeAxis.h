#pragma once

// The cell loops of the anisotropies written in the frame of the three axes ea1, ea2, ea3 with
// the constants K1, K2 (biaxial, cubic). The term is given as
//     cell(Ms, K1, K2, ea1, ea2, ea3, M, H) -> ε   (writes H)

#include "modules/LocalModuleLoops.h"

template <typename Cell>
double update_three_axis_anisotropy(Mesh& mesh, Modules& module, Cell&& cell)
{
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    double S = 0.0;
    if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1_AFM);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2_AFM);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
        const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
        S = add_cell_terms2(mesh, module, [&](int idx) {
            const DBL2 Ms = Ms_c(idx), K1 = K1_c(idx), K2 = K2_c(idx);
            const DBL3 ea1 = ea1_c(idx), ea2 = ea2_c(idx), ea3 = ea3_c(idx);
            CellTerm2 t;
            t.eA = cell(Ms.x, K1.x, K2.x, ea1, ea2, ea3, M[idx], t.HA);
            t.eB = cell(Ms.y, K1.y, K2.y, ea1, ea2, ea3, M2[idx], t.HB);
            return t;
        });
    }
    else {
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
        const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
        S = add_cell_terms(mesh, module, [&](int idx) {
            CellTerm t;
            t.e = cell(Ms_c(idx), K1_c(idx), K2_c(idx), ea1_c(idx), ea2_c(idx), ea3_c(idx), M[idx], t.H);
            return t;
        });
    }
    return average_energy(mesh, S);
}

// the energy change with the ferromagnetic parameters and M, whatever the mesh kind
template <typename Cell>
double three_axis_anisotropy_energy_change(const Mesh& mesh, int idx, const DBL3& Mnew, Cell&& cell)
{
    double Ms = mesh.Ms.current_value, K1 = mesh.K1.current_value, K2 = mesh.K2.current_value;
    DBL3 ea1 = mesh.mcanis_ea1.current_value, ea2 = mesh.mcanis_ea2.current_value, ea3 = mesh.mcanis_ea3.current_value;
    mesh.update_parameters_mcoarse(idx, mesh.Ms, Ms, mesh.K1, K1, mesh.K2, K2, mesh.mcanis_ea1, ea1, mesh.mcanis_ea2, ea2,
                                   mesh.mcanis_ea3, ea3);
    return local_energy_change(mesh, idx, Mnew, [&](const DBL3& m) {
        DBL3 H;
        return cell(Ms, K1, K2, ea1, ea2, ea3, m, H);
    });
}
