/*
 * Computes the nearest-neighbour exchange field and energy on the CPU, and the energy change of a
 * single moment. UpdateField normalises each moment once into the work array sized by Initialize,
 * then lets add_cell_terms run a per-cell function over the mesh. GetEnergyChange reads M1
 * directly, because the work array is only as recent as the last field evaluation.
 */
#include "atomistic/Atom_Exchange.h"

#include <new>

#include "atomistic/Atom_ExchangeCUDA.h"
#include "atomistic/Atom_ExchangeCell.h"
#include "atomistic/Atom_Mesh.h"

using namespace atom_module;

Atom_Exchange::Atom_Exchange(Atom_Mesh* pMesh) : Atom_LocalModule(pMesh, "Atom_Exchange", true), ProgramState(this, {})
{
    // Called from this body because it leads to the virtual Initialize, which would not reach this
    // class's version from the base constructor.
    finish_construction();
}

ErrorRecord Atom_Exchange::Initialize()
{
    ErrorRecord error = initialize_display_for(MOD_EXCHANGE, ATOM_DATA_E_EXCH);
    // without the work array the evaluation normalises the neighbours in place
    try {
        unit_directions.resize(atom_mesh->M1.linear_size());
    }
    catch (const std::bad_alloc&) {
        unit_directions.clear();
    }
    return error;
}

ErrorRecord Atom_Exchange::CreateCUDAModule()
{
    return make_twin<Atom_ExchangeCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}

double Atom_Exchange::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const auto mu_s_c = mesh.cell_parameter_mcoarse(mesh.mu_s);
    const auto J_c = mesh.cell_parameter_mcoarse(mesh.J);
    const int n = static_cast<int>(M1.linear_size());
    // A work array of another size, after a failed allocation for example, is ignored and the
    // neighbours are normalised one by one.
    DBL3* units = unit_directions.size() == M1.linear_size() ? unit_directions.data() : nullptr;
    if (units) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int idx = 0; idx < n; idx++) units[idx] = atom_exchange_cell::unit(M1[idx]);
    }
    double S = 0.0;
    if (!mu_s_c.varies() && !J_c.varies()) {
        // the same parameters in every cell: one field factor for the loop
        const double k = mesh.J.current_value * field_factor(mesh.mu_s.current_value);
        S = add_cell_terms(mesh, *this, [&](int idx) {
            const DBL3 H = atom_exchange_cell::neighbour_sum(M1, idx, units) * k;
            return CellTerm{H, atom_exchange_cell::energy(M1[idx], H)};
        });
    }
    else {
        S = add_cell_terms(mesh, *this, [&](int idx) {
            const DBL3 H = atom_exchange_cell::field(mu_s_c(idx), J_c(idx), atom_exchange_cell::neighbour_sum(M1, idx, units));
            return CellTerm{H, atom_exchange_cell::energy(M1[idx], H)};
        });
    }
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
    const DBL3 S = atom_exchange_cell::neighbour_sum(M1, spin_index);
    const DBL3 s_old = M1[spin_index].normalized();
    // A zero Mnew asks for the present bond energy instead of a difference. Aligned with six
    // neighbours, S is 6 s_old: this returns -6J, while a reversal gives -J(-2)(6) = 12J.
    if (is_zero_moment(Mnew)) return atom_exchange_cell::bond_energy(J, s_old, S);
    return atom_exchange_cell::bond_energy(J, Mnew.normalized() - s_old, S);
}
