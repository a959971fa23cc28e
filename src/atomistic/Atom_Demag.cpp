/*
 * Computes the demagnetising field of an atomistic mesh on a coarser grid of macrocells.
 * Initialize prepares the kernels, the transfer between moments and macrocells and the transforms;
 * UpdateField then passes a convolution and an energy rule to the evaluation shared with other
 * code. The grid n, h must follow the mesh's n_dm, h_dm, which UpdateConfiguration checks, and a
 * step on an unprepared grid yields zero energy.
 */
#include "atomistic/Atom_Demag.h"

#include <cmath>

#include "atomistic/Atom_DemagCUDA.h"
#include "atomistic/Atom_Demag_NCell.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/Atom_LocalModule.h"
#include "core/ConfigChange.h"
#include "demag/DemagDefs.h"
#include "demag/DemagTFunc.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"

namespace {

using demag_defs::LENGTH_TOLERANCE;
// the moments' transfer into macrocells: total moment over the macrocell volume
constexpr int TRANSFER_MOMENT_DENSITY = 5;

}  // namespace

// The periodic image counts are the only saved member; the grid is taken from the mesh. Without a
// mesh, construction stops with a configuration error before any dimensions are set.
Atom_Demag::Atom_Demag(Atom_Mesh* pMesh)
    : ProgramState<Atom_Demag, std::tuple<INT3>, std::tuple<>>(this, {SavedMember<INT3>(&demag_pbc_images, "demag_pbc_images")}),
      atom_mesh(pMesh)
{
    if (!atom_mesh) {
        error_on_create = ErrorRecord(std::string("Atom_Demag"));
        error_on_create.set_error(ERRCODE_INCORRECTCONFIG);
        return;
    }
    error_on_create = SetDimensions(atom_mesh->n_dm, atom_mesh->h_dm, true, INT3());
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

Atom_Demag::~Atom_Demag() { detach_from_mesh(atom_mesh); }

ErrorRecord Atom_Demag::Initialize_Mesh_Transfer()
{
    ErrorRecord error(std::string("Atom_Demag"));
    Atom_Mesh& mesh = *atom_mesh;
    // A mesh outside a supermesh has no evaluation speedup setting, so level 0 is used.
    const int level = mesh.pSMesh ? mesh.pSMesh->GetEvaluationSpeedup() : 0;
    // Moments in Bohr magnetons become a magnetisation in A/m: eight moments of 1 μB in a
    // macrocell of 1 nm³ give 8 · 9.274e-24 / 1e-27, about 7.4e4 A/m.
    if (!build_grids(mesh, true, mesh.h_dm, TRANSFER_MOMENT_DENSITY, atom_demag_n_cell::muB<double>, level))
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_Demag::Initialize()
{
    ErrorRecord error(std::string("Atom_Demag"));
    if (!atom_mesh) return error.set_error(ERRCODE_INCORRECTCONFIG);
    Atom_Mesh& mesh = *atom_mesh;

    // This work depends on the grid and the periodic images, not on the moments, so it is skipped
    // while initialized holds.
    if (!initialized) {
        error = n.z == 1 ? Calculate_Demag_Kernels_2D(true) : Calculate_Demag_Kernels_3D(true);
        error = Initialize_Mesh_Transfer();
        DemagTFunc dtf;
        self_demag_factors =
            dtf.SelfFactorsPeriodic(mesh.h_dm, DBL3((double)mesh.n_dm.x, (double)mesh.n_dm.y, (double)mesh.n_dm.z), demag_pbc_images, true);
        // the transforms of the size that runs, planned here so that a plan that cannot be had is said
        if (!error) error = PlanTransforms();
        if (!error) initialized = true;
    }

    // Done at every Initialize, even with the kernels kept, because the set of macrocells holding
    // moments can change while the grid stays the same. The count is the divisor of the energy in
    // UpdateField.
    if (M_dm.linear_size()) {
        M_dm.transfer.transfer_in(true);
        non_empty_macrocells = M_dm.get_nonempty_cells();
    }
    else non_empty_macrocells = 0;

    prepare_display(*this, mesh, MOD_DEMAG, mesh.h_dm, error);
    return error;
}

ErrorRecord Atom_Demag::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_Demag"));
    if (!atom_mesh) return error.set_error(ERRCODE_INCORRECTCONFIG);
    const Atom_Mesh& mesh = *atom_mesh;

    const DBL3 dh = h - mesh.h_dm;
    // Cell counts and image counts must match exactly, but the cell sizes are floating-point
    // lengths and need only agree within the tolerance.
    const bool current = n == mesh.n_dm && std::fabs(dh.x) < LENGTH_TOLERANCE && std::fabs(dh.y) < LENGTH_TOLERANCE &&
                         std::fabs(dh.z) < LENGTH_TOLERANCE && pbc_images == demag_pbc_images;
    reconfigure(*this, mesh, current, cfgMessage, error);
    if (!error && pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Atom_Demag::CreateCUDAModule()
{
    return make_twin<Atom_DemagCUDA>(ErrorRecord(std::string("Atom_Demag")), atom_mesh ? atom_mesh->paMeshCUDA : nullptr, this);
}

ErrorRecord Atom_Demag::Set_PBC(INT3 images)
{
    ErrorRecord error(std::string("Atom_Demag::Set_PBC"));
    set_pbc(*this, atom_mesh, images, error);
    return error;
}

double Atom_Demag::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    // not prepared for the present grid (a configuration message without Initialize yet)
    if (!initialized || M_dm.size() != n || H_dm.size() != n) return energy = 0.0;

    // A display array that has not been sized is passed as null, so the convolution gets no target
    // for it.
    VEC<DBL3>* field = Module_Heff.linear_size() ? &Module_Heff : nullptr;
    VEC<double>* density = Module_energy.linear_size() ? &Module_energy : nullptr;
    auto convolve = [&](const VEC<DBL3>& In, VEC<DBL3>& Out, bool set) {
        // The choice follows the same n.z test as the kernels in Initialize; the two must agree,
        // as each convolution needs the kernels of its own dimension.
        return n.z == 1 ? Convolute_2D(In, Out, set, field, density) : Convolute_3D(In, Out, set, field, density);
    };
    auto energy_of = [&](double sum) {
        // The sum is averaged over non-empty macrocells and halved, since each pair interaction is
        // counted from both ends. A sum of 8 over 4 macrocells gives −DEMAG_MU0; with none filled
        // the result is zero instead of a division by zero.
        return non_empty_macrocells ? -DEMAG_MU0 * sum / (2.0 * non_empty_macrocells) : 0.0;
    };
    evaluate(mesh, true, energy, convolve, energy_of);
    return energy;
}

double Atom_Demag::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    // No convolution is started here for the trial: the field handed on is Module_Heff, the array
    // UpdateField offers to the convolution.
    return energy_change(*atom_mesh, Module_Heff, spin_index, Mnew);
}
