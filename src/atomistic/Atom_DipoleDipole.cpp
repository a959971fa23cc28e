/*
 * Computes the dipole-dipole field and energy of an atomistic mesh by convolution, either on the
 * grid of the moments or on a coarser grid of macrocells. UpdateConfiguration settles a usable
 * macrocell size and passes on whether the present grid still fits; Initialize builds the
 * transfers, kernels and transforms while initialized is false; UpdateField then gives evaluate a
 * convolution and a rule for the energy. The flag using_macrocells selects the grid throughout and
 * is worked out again from h_dm and h at each Initialize.
 */
#include "atomistic/Atom_DipoleDipole.h"

#include <cmath>

#include "atomistic/Atom_DipoleDipoleCUDA.h"
#include "atomistic/Atom_LocalModule.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/DipoleTFunc.h"
#include "core/ConfigChange.h"
#include "demag/DemagDefs.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "solvers/ODEDefs.h"

namespace {

using demag_defs::LENGTH_TOLERANCE;
using ode_constants::MUB;
// -muB_mu0 / 2: the energy (J) of moments in Bohr magnetons in their own field is this times Σ m·H
constexpr double ENERGY_FACTOR = -5.8270321360017e-30;
// macrocells sum the moments they contain
constexpr int TRANSFER_SUM = 3;

// One axis beyond the tolerance is enough. Sizes that differ by rounding alone count as equal,
// which an exact comparison would not allow.
bool differs(const DBL3& a, const DBL3& b)
{
    const DBL3 d = a - b;
    return std::fabs(d.x) > LENGTH_TOLERANCE || std::fabs(d.y) > LENGTH_TOLERANCE || std::fabs(d.z) > LENGTH_TOLERANCE;
}

// macrocells usable for the dipole sum: the same whole number of moment cells along every axis
// (compared with the nearest integer: 0.7 nm / 0.1 nm is 6.999999999999999)
bool whole_macrocells(const DBL3& h_dm, const DBL3& h)
{
    const DBL3 r(h_dm.x / h.x, h_dm.y / h.y, h_dm.z / h.z);
    // With h = 0.5 nm, h_dm = 2 nm gives the ratio 4 and passes, while 0.2 nm gives 0.4, which
    // rounds to 0 and is refused. The test against 1 also stops a ratio close to 0, which would
    // otherwise pass as a whole number.
    for (double v : {r.x, r.y, r.z})
        if (std::round(v) < 1.0 || std::fabs(v - std::round(v)) > LENGTH_TOLERANCE) return false;
    // Whole ratios must also be equal: (4, 4, 2) is refused although each value is an integer.
    return std::fabs(r.y - r.x) < LENGTH_TOLERANCE && std::fabs(r.z - r.x) < LENGTH_TOLERANCE &&
           std::fabs(r.z - r.y) < LENGTH_TOLERANCE;
}

}  // namespace

Atom_DipoleDipole::Atom_DipoleDipole(Atom_Mesh* pMesh)
    : ProgramState<Atom_DipoleDipole, std::tuple<INT3>, std::tuple<>>(this,
                                                                      {SavedMember<INT3>(&demag_pbc_images, "demag_pbc_images")}),
      atom_mesh(pMesh)
{
    // Initialize and UpdateConfiguration repeat this test, so a module made without a mesh keeps
    // reporting the error.
    if (!atom_mesh) {
        error_on_create = ErrorRecord(std::string("Atom_DipoleDipole"));
        error_on_create.set_error(ERRCODE_INCORRECTCONFIG);
        return;
    }
    error_on_create = SetDimensions(atom_mesh->n_dm, atom_mesh->h_dm, true, INT3());
    // The GPU twin is only made once the CPU dimensions have been set without error.
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

Atom_DipoleDipole::~Atom_DipoleDipole() { detach_from_mesh(atom_mesh); }

ErrorRecord Atom_DipoleDipole::Initialize_Mesh_Transfer()
{
    ErrorRecord error(std::string("Atom_DipoleDipole"));
    Atom_Mesh& mesh = *atom_mesh;
    // Worked out here as well as in Initialize, so that the transfers are right when this is
    // called on its own.
    using_macrocells = differs(mesh.h_dm, mesh.h);
    const int level = mesh.pSMesh ? mesh.pSMesh->GetEvaluationSpeedup() : 0;
    if (!build_grids(mesh, using_macrocells, using_macrocells ? mesh.h_dm : mesh.h, TRANSFER_SUM, 1.0, level))
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_DipoleDipole::Initialize()
{
    ErrorRecord error(std::string("Atom_DipoleDipole"));
    if (!atom_mesh) return error.set_error(ERRCODE_INCORRECTCONFIG);
    Atom_Mesh& mesh = *atom_mesh;
    using_macrocells = differs(mesh.h_dm, mesh.h);

    // Kernels and plans are kept until initialized is cleared. The volume and the display arrays
    // below are renewed at every call.
    if (!initialized) {
        error = Initialize_Mesh_Transfer();
        // A grid one cell deep takes the 2D kernels. UpdateField chooses its convolution by the
        // same test on n.z, and the two must agree.
        error = n.z == 1 ? Calculate_DipoleDipole_Kernels_2D(using_macrocells) : Calculate_DipoleDipole_Kernels_3D(using_macrocells);
        self_demag_factors =
            using_macrocells
                ? DipoleTFunc::SelfDemag_PBC(mesh.h_dm, DBL3((double)mesh.n_dm.x, (double)mesh.n_dm.y, (double)mesh.n_dm.z), demag_pbc_images)
                : DBL3();
        // the transforms of the size that runs, planned here so that a plan that cannot be had is said
        if (!error) error = PlanTransforms();
        // Set after the plans, so a plan that fails leaves the module to be built again by the
        // next Initialize.
        if (!error) initialized = true;
    }

    // Empty cells are left out: 1000 filled cells of 0.5 nm a side give 1000 x 1.25e-28 = 1.25e-25
    // m3.
    magnetic_volume = mesh.M1.get_nonempty_cells() * mesh.h.x * mesh.h.y * mesh.h.z;

    prepare_display(*this, mesh, MOD_DIPOLEDIPOLE, using_macrocells ? mesh.h_dm : mesh.h, error);
    return error;
}

ErrorRecord Atom_DipoleDipole::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_DipoleDipole"));
    if (!atom_mesh) return error.set_error(ERRCODE_INCORRECTCONFIG);
    Atom_Mesh& mesh = *atom_mesh;

    // Unusable macrocells fall back to the cells of the moments. This changes the mesh itself and
    // has to come before the comparison below, which reads n_dm and h_dm.
    if (!whole_macrocells(mesh.h_dm, mesh.h)) {
        mesh.h_dm = mesh.h;
        mesh.n_dm = mesh.n;
    }

    // Cell counts, cell size and periodic images must all match for the present grid to count as
    // current.
    const bool current = n == mesh.n_dm && !differs(h, mesh.h_dm) && pbc_images == demag_pbc_images;
    reconfigure(*this, mesh, current, cfgMessage, error);
    if (!error && pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Atom_DipoleDipole::CreateCUDAModule()
{
    return make_twin<Atom_DipoleDipoleCUDA>(ErrorRecord(std::string("Atom_DipoleDipole")), atom_mesh ? atom_mesh->paMeshCUDA : nullptr, this);
}

ErrorRecord Atom_DipoleDipole::Set_PBC(INT3 images)
{
    ErrorRecord error(std::string("Atom_DipoleDipole::Set_PBC"));
    set_pbc(*this, atom_mesh, images, error);
    return error;
}

double Atom_DipoleDipole::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    const VEC<DBL3>& grid = using_macrocells ? M_dm : static_cast<const VEC<DBL3>&>(mesh.M1);
    // If the module is not initialized or the arrays no longer match the grid, the energy is 0 and
    // no field is added. H_dm matters only with macrocells.
    if (!initialized || grid.size() != n || (using_macrocells && H_dm.size() != n) || mesh.Heff1.linear_size() != mesh.M1.linear_size())
        return energy = 0.0;

    VEC<DBL3>* field = Module_Heff.linear_size() ? &Module_Heff : nullptr;
    VEC<double>* density = Module_energy.linear_size() ? &Module_energy : nullptr;
    // the convolution's energy array is -(mu0/2) m·H per cell: moments in Bohr magnetons become
    // magnetisations over the cell volume
    const double to_density = MUB / (h.x * h.y * h.z);
    // Only the densities per cell are converted here. The sum is returned unscaled because
    // energy_of applies its own factor.
    auto convolve = [&](const VEC<DBL3>& In, VEC<DBL3>& Out, bool set) {
        const double sum = n.z == 1 ? Convolute_2D(In, Out, set, field, density) : Convolute_3D(In, Out, set, field, density);
        if (density) {
            double* e = density->data();
            const int cells = (int)density->linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
            for (int i = 0; i < cells; i++) e[i] *= to_density;
        }
        return sum;
    };
    // with or without macrocells the sum is that of the moments: Σ m·H, m in Bohr magnetons
    auto energy_of = [&](double sum) { return magnetic_volume != 0.0 ? ENERGY_FACTOR * sum / magnetic_volume : 0.0; };
    // A sum of 1e6 over 1.25e-25 m3 becomes -5.827e-30 x 1e6 / 1.25e-25, about -46.6 J/m3; a mesh
    // with no filled cells gives 0 instead of a division by zero.
    evaluate(mesh, using_macrocells, energy, convolve, energy_of);
    return energy;
}

// Uses the field kept in Module_Heff, which UpdateField hands to the convolution to fill, so the
// change is measured in the field of an earlier evaluation and not in one recomputed for Mnew.
double Atom_DipoleDipole::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    return energy_change(*atom_mesh, Module_Heff, spin_index, Mnew);
}
