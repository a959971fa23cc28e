/*
 * Computes exchange and DM interaction together for one of three DMI kinds. The kind stored at
 * construction selects a template instance once per call, so the cell loop carries no run-time
 * switch on it. UpdateField adds both fields to the mesh's effective field and sums the energy,
 * while GetEnergyChange rebuilds the two neighbour sums around one spin for a trial move.
 */
#include "atomistic/Atom_DMExchange.h"

#include "atomistic/Atom_DMExchangeCUDA.h"
#include "atomistic/Atom_ExchangeCell.h"

using namespace atom_module;
using atom_dmi_cell::Kind;

Atom_DMIModule::Atom_DMIModule(Atom_Mesh* pMesh, const char* class_name_, int moduleID, Kind kind_)
    : Atom_LocalModule(pMesh, class_name_, true), module_id(moduleID), kind(kind_)
{}

ErrorRecord Atom_DMIModule::Initialize()
{
    const Atom_Mesh& mesh = *atom_mesh;
    const bool shown = mesh.GetShownFieldModule() == module_id || mesh.IsOutputDataSet_withRect(ATOM_DATA_E_EXCH);
    // A torque output alone asks for the display without counting as shown.
    return initialize_display(shown || mesh.IsOutputDataSet(ATOM_DATA_T_EXCH), shown);
}

ErrorRecord Atom_DMIModule::CreateCUDAModule()
{
    switch (kind) {
    case Kind::bulk: return make_twin<Atom_DMExchangeCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
    case Kind::interfacial: return make_twin<Atom_iDMExchangeCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
    default: return make_twin<Atom_viDMExchangeCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
    }
}

template <Kind K>
double Atom_DMIModule::update_field()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const int n = static_cast<int>(M1.linear_size());
    // The loop writes Heff1 by M1's index, so a field array of another size ends the step with
    // zero energy.
    if (mesh.Heff1.linear_size() != M1.linear_size()) return energy = 0.0;

    const auto mu_s_c = mesh.cell_parameter_mcoarse(mesh.mu_s);
    const auto J_c = mesh.cell_parameter_mcoarse(mesh.J);
    const auto D_c = mesh.cell_parameter_mcoarse(mesh.D);
    const auto Ddir_c = mesh.cell_parameter_mcoarse(mesh.D_dir);
    DBL3* Heff1 = mesh.Heff1.data();
    // Both display arrays must match the mesh, since the loop tests only Hm before writing to
    // either.
    const bool shown = Module_Heff.linear_size() == M1.linear_size() && Module_energy.linear_size() == M1.linear_size();
    DBL3* Hm = shown ? Module_Heff.data() : nullptr;
    double* em = shown ? Module_energy.data() : nullptr;
    const bool show_total = mesh.Module_Heff_Display == MOD_EXCHANGE;
    // Turns a cell's energy in J into the energy density shown, in J/m³.
    const double inv_V = 1.0 / (M1.h.x * M1.h.y * M1.h.z);

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(n))
    // Each pass writes only its own cell and reads M1 without changing it, so cells can run in
    // parallel; S is the one shared value and goes through the reduction.
    for (int idx = 0; idx < n; idx++) {
        if (!M1.is_not_empty(idx)) continue;
        DBL3 H_exch, H_dm;
        const DBL3 Ddir = K == Kind::vector ? Ddir_c(idx) : DBL3();
        atom_dmi_cell::fields(mu_s_c(idx), J_c(idx), D_c(idx), atom_exchange_cell::neighbour_sum(M1, idx), atom_dmi_cell::dm_sum<K>(M1, idx, Ddir),
                              H_exch, H_dm);
        const DBL3 H = H_exch + H_dm;
        Heff1[idx] += H;
        // The module's energy uses the full field, even when the display below holds the DM part
        // alone.
        S += atom_exchange_cell::energy(M1[idx], H);
        if (Hm) {
            const DBL3 F = show_total ? H : H_dm;
            Hm[idx] = F;
            em[idx] = atom_exchange_cell::energy(M1[idx], F) * inv_V;
        }
    }
    energy = energy_of_sum(S);
    return energy;
}

double Atom_DMIModule::UpdateField()
{
    switch (kind) {
    case Kind::bulk: return update_field<Kind::bulk>();
    case Kind::interfacial: return update_field<Kind::interfacial>();
    default: return update_field<Kind::vector>();
    }
}

template <Kind K>
double Atom_DMIModule::energy_change(int spin_index, const DBL3& Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    if (!M1.is_not_empty(spin_index)) return 0.0;
    double J = mesh.J.current_value, D = mesh.D.current_value;
    DBL3 Ddir = mesh.D_dir.current_value;
    if constexpr (K == Kind::vector) mesh.update_parameters_mcoarse(spin_index, mesh.J, J, mesh.D, D, mesh.D_dir, Ddir);
    else mesh.update_parameters_mcoarse(spin_index, mesh.J, J, mesh.D, D);
    // F is in joules, with no mu_s factor, because it is multiplied by unit directions below.
    const DBL3 F = atom_exchange_cell::neighbour_sum(M1, spin_index) * J + atom_dmi_cell::dm_sum<K>(M1, spin_index, Ddir) * D;
    const DBL3 s_old = M1[spin_index].normalized();
    // A zero trial moment gives the energy of the present direction, not a difference. With F =
    // (0, 0, 2) and the spin along +z this is −2, while a flip to −z gives −(2 · (−1 − 1)) = 4.
    if (is_zero_moment(Mnew)) return -(F * s_old);
    return -(F * (Mnew.normalized() - s_old));
}

double Atom_DMIModule::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    switch (kind) {
    case Kind::bulk: return energy_change<Kind::bulk>(spin_index, Mnew);
    case Kind::interfacial: return energy_change<Kind::interfacial>(spin_index, Mnew);
    default: return energy_change<Kind::vector>(spin_index, Mnew);
    }
}

Atom_DMExchange::Atom_DMExchange(Atom_Mesh* pMesh)
    : Atom_DMIModule(pMesh, "Atom_DMExchange", MOD_DMEXCHANGE, Kind::bulk), ProgramState(this, {})
{
    finish_construction();
}
