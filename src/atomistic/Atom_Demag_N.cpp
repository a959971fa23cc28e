/*
 * Gives each moment a demagnetising field that depends on that moment alone, and creates the GPU
 * twin for the same work. The full evaluation and the energy change of a single moment use the
 * same cell formulas, so their energies agree. Both read Nxy and the cell size afresh at every
 * call.
 */
#include "atomistic/Atom_Demag_N.h"

#include "atomistic/Atom_Demag_NCUDA.h"

#include "atomistic/Atom_Demag_NCell.h"

using namespace atom_module;

Atom_Demag_N::Atom_Demag_N(Atom_Mesh* pMesh) : Atom_LocalModule(pMesh, "Atom_Demag_N", false), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Atom_Demag_N::CreateCUDAModule()
{
    return make_twin<Atom_Demag_NCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA);
}

ErrorRecord Atom_Demag_N::Initialize() { return initialize_display_for(MOD_DEMAG_N, ATOM_DATA_E_DEMAG); }

double Atom_Demag_N::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const DBL2 N = mesh.Nxy.current_value;
    const double V = M1.h.x * M1.h.y * M1.h.z;
    const double c = atom_demag_n_cell::muB<double> / V;
    const double S = add_cell_terms(mesh, *this, [&](int idx) {
        const DBL3 H = atom_demag_n_cell::field(N.x, N.y, c, M1[idx]);
        return CellTerm{H, atom_demag_n_cell::energy(M1[idx], H)};
    });
    // the normalisation is taken now: the module keeps no volume of its own between evaluations
    const double volume = M1.get_nonempty_cells() * V;
    // A mesh without non-empty cells has zero volume: the result is then 0, not 0 / 0.
    energy = volume == 0.0 ? 0.0 : S / volume;
    return energy;
}

double Atom_Demag_N::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const DBL2 N = mesh.Nxy.current_value;
    const double c = atom_demag_n_cell::muB<double> / (M1.h.x * M1.h.y * M1.h.z);
    // The lambda rebuilds the field from the moment it is given, because H here changes with m.
    return moment_energy_change(mesh, spin_index, Mnew, [&](const DBL3& m) {
        return atom_demag_n_cell::energy(m, atom_demag_n_cell::field(N.x, N.y, c, m));
    });
}
