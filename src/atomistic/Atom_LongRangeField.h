#pragma once

// Atom_LongRangeField: what the two convolution modules of an atomistic mesh share (the
// macrocell demag field and the exact dipole-dipole field): the macrocell arrays M_dm (source) and
// H_dm (field), their mesh transfers from M1 and into Heff1, the stored fields of the evaluation
// speed-up on the convolution grid, the evaluation itself (plain, stored, extrapolated) and the
// Monte Carlo energy change of one moment in the field of the last convolution.
//
// An evaluation with macrocells convolves M_dm into H_dm (or a stored field) and transfers the
// result into Heff1; without macrocells (dipole-dipole field on the moment grid) it convolves M1
// straight into Heff1 (or into a stored field, which maps cell by cell onto Heff1).

#include <cmath>

#include "atomistic/Atom_LocalModule.h"
#include "atomistic/Atom_Mesh.h"
#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "core/ErrorRecord.h"
#include "demag/DemagBase.h"
#include "demag/DemagCellFormulas.h"
#include "meshes/Modules.h"

class Atom_LongRangeField : public DemagBase {
protected:
    // macrocell source (A/m or Bohr magnetons, by module) and field (A/m); empty without macrocells
    VEC<DBL3> M_dm;
    VEC<DBL3> H_dm;

    // Sizes M_dm and H_dm on the macrocell grid with their transfers (M1 into M_dm with the given
    // correction type and factor, H_dm into Heff1), and the stored fields 1 ... level on the grid
    // h_grid, each with its transfer into Heff1. Without macrocells M_dm and H_dm are emptied.
    // False when memory runs out. Empties the store.
    bool build_grids(Atom_Mesh& mesh, bool macrocells, const DBL3& h_grid, int in_type, double in_factor, int level);
    // empties the macrocell arrays and the stored fields, with their transfers
    void release_grids();

    // Macrocells that tile the moment cells exactly (a whole number of moment cells along each
    // axis) skip the transfer tables: the moments of each macrocell are summed directly (times
    // tiled_factor) and each moment takes the field of its macrocell by index.
    SZ3 tiled_ratio;
    double tiled_factor = 0.0;
    bool tiled = false;
    void gather_moments(const Atom_Mesh& mesh);
    void add_macrocell_field(Atom_Mesh& mesh, VEC<DBL3>& H) const;

    // the level the store can serve now on a grid of `cells` cells (0 when not sized for it)
    int usable_level(const Atom_Mesh& mesh, size_t cells) const;

    // One evaluation. convolve(In, Out, set) runs the module's convolution (display arrays
    // included) and returns its sum of In·field; energy_of(sum) gives the energy density. The
    // module's energy is updated by plain and stored evaluations and kept by extrapolations.
    template <typename Convolve, typename EnergyOf>
    void evaluate(Atom_Mesh& mesh, bool macrocells, double& energy, Convolve&& convolve, EnergyOf&& energy_of);

    // The energy change (J) of cell i of M1 becoming m_new in the field of `field` (the module's
    // display field of the last convolution, on the macrocell or moment grid): -muB_mu0 H·(m_new - m),
    // or -muB_mu0 H·m for a zero trial moment; 0 when the field has no cells.
    static double energy_change(const Atom_Mesh& mesh, const VEC<DBL3>& field, int i, const DBL3& m_new);

    // the module's destructor: the mesh's moments are periodic only through the module, and its
    // Monte Carlo no longer asks the module for energy changes
    static void detach_from_mesh(Atom_Mesh* mesh);

    // The end of a module's UpdateConfiguration: when its convolution is not current for the
    // macrocell grid of the mesh, or the mesh rectangle or the demag options changed, it is
    // uninitialised and sized again and the grids are emptied; the store is emptied in any case.
    template <typename Module>
    void reconfigure(Module& module, const Atom_Mesh& mesh, bool current, int cfgMessage, ErrorRecord& error);

    // The end of a module's Initialize: its display arrays on the grid h_grid, sized when the
    // module (module_id) is the displayed field or energy, an output over a rectangle needs them,
    // or a Monte Carlo stage reads the field; a failure leaves the module uninitialised. Under a
    // Monte Carlo stage the mesh takes its energy changes from the demag-type module.
    template <typename Module>
    void prepare_display(Module& module, Atom_Mesh& mesh, int module_id, const DBL3& h_grid, ErrorRecord& error);

    // Set_PBC of a module: the images, the mesh's moments made periodic (its own record kept, so
    // that a failure is reported), then the module reconfigured for the new images
    template <typename Module>
    void set_pbc(Module& module, Atom_Mesh* mesh, INT3 images, ErrorRecord& error);

private:
    void subtract_self(VEC<DBL3>& F, const VEC<DBL3>& source);
};

template <typename Module>
void Atom_LongRangeField::reconfigure(Module& module, const Atom_Mesh& mesh, bool current, int cfgMessage,
                                      ErrorRecord& error)
{
    if (!current || cfgMessage == CONFIGCHANGE_MESHRECT || cfgMessage == CONFIGCHANGE_DEMAGOPTIONS) {
        module.Uninitialize();
        error = module.SetDimensions(mesh.n_dm, mesh.h_dm, true, demag_pbc_images);
        release_grids();
    }
    empty_store();
}

template <typename Module>
void Atom_LongRangeField::prepare_display(Module& module, Atom_Mesh& mesh, int module_id, const DBL3& h_grid,
                                          ErrorRecord& error)
{
    // the stage type of the Monte Carlo stages
    constexpr int SS_MONTECARLO = 33;
    const bool rect_output = mesh.IsOutputDataSet_withRect(ATOM_DATA_E_DEMAG);
    const bool monte_carlo = mesh.IsStageSet(SS_MONTECARLO);
    const bool want_field = mesh.Module_Heff_Display == module_id || rect_output || monte_carlo;
    const bool want_energy = mesh.Module_Energy_Display == module_id || rect_output || monte_carlo;
    ErrorRecord display = module.UpdateModuleDisplayArrays(h_grid, mesh.meshRect, want_field, want_energy, false);
    if (display) module.initialized = false;
    error = display;

    if (monte_carlo) mesh.Set_Demag_MonteCarlo_Flag(true);
}

template <typename Module>
void Atom_LongRangeField::set_pbc(Module& module, Atom_Mesh* mesh, INT3 images, ErrorRecord& error)
{
    demag_pbc_images = images;
    if (mesh) error = mesh->Set_Magnetic_PBC(images);
    error = module.UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
}

template <typename Convolve, typename EnergyOf>
void Atom_LongRangeField::evaluate(Atom_Mesh& mesh, bool macrocells, double& energy, Convolve&& convolve,
                                   EnergyOf&& energy_of)
{
    if (macrocells) gather_moments(mesh);
    const VEC<DBL3>& source = macrocells ? M_dm : static_cast<const VEC<DBL3>&>(mesh.M1);

    const int level = usable_level(mesh, source.linear_size());
    // a stored field of a trial taken back leaves the history before anything reads it
    if (level) take_back_stores(mesh.pSMesh->GetEvaluationStamp(), saved_count);
    // asked once: a true answer moves the super-mesh's last update time on
    const bool due = level && mesh.pSMesh->IsSpeedupUpdateDue();

    if (!level || (!due && saved_count < level)) {
        if (macrocells) {
            energy = energy_of(convolve(M_dm, H_dm, true));
            add_macrocell_field(mesh, H_dm);
        }
        else energy = energy_of(convolve(mesh.M1, mesh.Heff1, false));
        return;
    }

    if (due) {
        VEC<DBL3>& F = saved_fields[next_store_slot(level, mesh.pSMesh->GetSubStepTime(), mesh.pSMesh->GetEvaluationStamp())];
        energy = energy_of(convolve(source, F, true));
        if (macrocells) {
            add_macrocell_field(mesh, F);
            subtract_self(F, source);
        }
        else F.transfer.transfer_out(false);
        return;
    }

    double weights[MAX_SAVED_FIELDS];
    extrapolation_weights(level, mesh.pSMesh->GetSubStepTime(), weights);
    const DBL3* fields[MAX_SAVED_FIELDS];
    for (int k = 0; k < level; k++) fields[k] = saved_fields[k].data();
    const DBL3 self = self_demag_factors;
    const DBL3* M = source.data();
    DBL3* out = macrocells ? H_dm.data() : mesh.Heff1.data();
    const int cells = (int)source.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
    for (int i = 0; i < cells; i++) {
        const DBL3 H = demag_extrapolated_field(fields, weights, level, (size_t)i, self, M[i]);
        if (macrocells) out[i] = H;
        else out[i] += H;
    }
    if (macrocells) add_macrocell_field(mesh, H_dm);
}
