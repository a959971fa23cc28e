#pragma once

// Atom_LocalModule: what the interaction modules of an atomistic mesh share. The module keeps its
// mesh and the mesh's non-empty volume (taken at every Initialize, 0 before the first);
// Initialize sizes the display arrays when the module's field or energy density is shown or its
// output quantity over a rectangle is saved; configuration messages leave the module
// uninitialised, and the modules made with reinitialise set (exchange and DMI) initialise again at
// once; the twin, when there is one, then takes the message. The torque is that of the module's own field on M1.
//
// A module class derives from Atom_LocalModule, then its optional second base, then
// ProgramState, and ends its constructor with finish_construction().
//
// The loops below give each module's per-cell term as a small callable inlined into one OpenMP
// loop: the energy term of a cell is in joules (per moment), its display density that over the
// cell volume, and the module energy the sum over the non-empty volume.

#include <string>

#include "atomistic/Atom_LocalModuleCell.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "atomistic/Atom_Mesh.h"
#include "core/CellThreads.h"
#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "meshes/MeshDefs.h"
#include "meshes/Modules.h"

class Atom_LocalModule : public Modules {
protected:
    // the owning mesh (not owned)
    Atom_Mesh* atom_mesh;
    // the mesh's non-empty volume (m3) at the last Initialize
    double magnetic_volume = 0.0;
    // the error context of the module's operations: its class name
    std::string class_name;
    // exchange and DMI initialise again inside UpdateConfiguration
    bool reinitialise_on_configuration;

    Atom_LocalModule(Atom_Mesh* pMesh, std::string class_name_, bool reinitialise);

    // the first configuration (message CONFIGCHANGE_SIMULATIONLOADED) and, with the GPU enabled,
    // the twin; the most derived constructor's last step
    void finish_construction();

    // Initialize of the display arrays: sized as field_shown and energy_shown ask; initialized
    // is set on success and the magnetic volume is taken in every case
    ErrorRecord initialize_display(bool field_shown, bool energy_shown);
    // the usual wish: the module's id shown as field (energy), or its output quantity saved
    ErrorRecord initialize_display_for(int moduleID, int outputID);

    // the module energy density of a sum of per-moment energies (J/m3; 0 without volume)
    double energy_of_sum(double sum) const { return magnetic_volume == 0.0 ? 0.0 : sum / magnetic_volume; }

public:
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    ErrorRecord CreateCUDAModule() override;
    // the torque of the module's field on M1: from the twin's arrays while it exists
    DBL3 GetTorque(Rect rect) override;

    double GetMagneticVolumeTaken() const { return magnetic_volume; }
};

namespace atom_module {

// the zero test of a trial moment: every component within the single-precision value of 1e-12
inline bool is_zero_moment(const DBL3& m)
{
    constexpr double t = static_cast<double>(1e-12f);
    return m.x >= -t && m.x <= t && m.y >= -t && m.y <= t && m.z >= -t && m.z <= t;
}

// the field (A/m) and the energy (J) of one cell
struct CellTerm {
    DBL3 H;
    double E;
};

// Adds term(idx) -> CellTerm to Heff1 at every non-empty cell, fills the display arrays when they
// are sized (the energy as a density) and returns the sum of the energies.
template <typename Term>
double add_cell_terms(Atom_Mesh& mesh, Modules& module, Term&& term)
{
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const int n = static_cast<int>(M1.linear_size());
    if (mesh.Heff1.linear_size() != M1.linear_size()) return 0.0;
    DBL3* Heff1 = mesh.Heff1.data();
    DBL3* Hm = module.Module_Heff.linear_size() == M1.linear_size() ? module.Module_Heff.data() : nullptr;
    double* em = module.Module_energy.linear_size() == M1.linear_size() ? module.Module_energy.data() : nullptr;
    const double inv_V = 1.0 / (M1.h.x * M1.h.y * M1.h.z);

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        if (!M1.is_not_empty(idx)) continue;
        const CellTerm t = term(idx);
        Heff1[idx] += t.H;
        if (Hm) Hm[idx] = t.H;
        if (em) em[idx] = t.E * inv_V;
        S += t.E;
    }
    return S;
}

// The energy change (J) at cell idx of a term whose energy energy(e) depends on the unit
// direction e of the moment: 0 for an empty cell, the present energy for a zero trial moment,
// else the change.
template <typename Energy>
double direction_energy_change(const Atom_Mesh& mesh, int idx, const DBL3& Mnew, Energy&& energy)
{
    const VEC_VC<DBL3>& M1 = mesh.M1;
    if (!M1.is_not_empty(idx)) return 0.0;
    const double e_old = energy(M1[idx].normalized());
    if (is_zero_moment(Mnew)) return e_old;
    return energy(Mnew.normalized()) - e_old;
}

// The same for a term whose energy energy(m) depends on the moment with its length.
template <typename Energy>
double moment_energy_change(const Atom_Mesh& mesh, int idx, const DBL3& Mnew, Energy&& energy)
{
    const VEC_VC<DBL3>& M1 = mesh.M1;
    if (!M1.is_not_empty(idx)) return 0.0;
    const double e_old = energy(M1[idx]);
    if (is_zero_moment(Mnew)) return e_old;
    return energy(Mnew) - e_old;
}

}  // namespace atom_module
