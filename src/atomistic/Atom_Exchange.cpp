#include "atomistic/Atom_Exchange.h"

#include "atomistic/Atom_ExchangeCell.h"

using namespace atom_module;

Atom_Exchange::Atom_Exchange(Atom_Mesh* pMesh) : Atom_LocalModule(pMesh, "Atom_Exchange", true), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_Exchange::Initialize() { return initialize_display_for(MOD_EXCHANGE, ATOM_DATA_E_EXCH); }

double Atom_Exchange::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const auto mu_s_c = mesh.cell_parameter_mcoarse(mesh.mu_s);
    const auto J_c = mesh.cell_parameter_mcoarse(mesh.J);
    const double S = add_cell_terms(mesh, *this, [&](int idx) {
        const DBL3 H = atom_exchange_cell::field(mu_s_c(idx), J_c(idx), M1.ngbr_dirsum(idx));
        return CellTerm{H, atom_exchange_cell::energy(M1[idx], H)};
    });
    energy = energy_of_sum(S);
    return energy;
}

double Atom_Exchange::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    if (!M1.is_not_empty(spin_index)) return 0.0;
    double J = mesh.J.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.J, J);
    const DBL3 S = M1.ngbr_dirsum(spin_index);
    const DBL3 s_old = M1[spin_index].normalized();
    if (is_zero_moment(Mnew)) return atom_exchange_cell::bond_energy(J, s_old, S);
    return atom_exchange_cell::bond_energy(J, Mnew.normalized() - s_old, S);
}
