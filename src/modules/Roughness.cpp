/*
 * Turns the difference between a fine shape and the coarse mesh shape into a tensor F per mesh
 * cell, which then gives a field from the local moment alone. UpdateConfiguration sizes the fine
 * grid, the convolution and the tensor arrays; Initialize then fills F through FFT convolutions,
 * which is the costly step. UpdateField and GetEnergyChange only read F, so they need a completed
 * Initialize. A change to the fine shape makes F stale, so the shape methods here uninitialise the
 * module, and those that can alter the mesh shape rebuild M from the fine shape. The functions
 * registered at the end let mesh code reach all this without holding a module pointer.
 */
#include "modules/Roughness.h"

#include <cmath>

#include "core/ConfigChange.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "modules/RoughnessCUDA.h"
#include "modules/RoughnessCell.h"
#include "core/CellThreads.h"
#include "solvers/ODEDefs.h"

namespace {

using ode_constants::MU0;
// the output quantity of the roughness energy (shown over a rectangle)
constexpr int DATA_E_ROUGH = 25;

// The test is per component and absolute, not on the length of the vector.
bool near_zero(const DBL3& v)
{
    return std::fabs(v.x) < TOLERANCE_D && std::fabs(v.y) < TOLERANCE_D && std::fabs(v.z) < TOLERANCE_D;
}

bool same_within_tolerance(const DBL3& a, const DBL3& b)
{
    const DBL3 d = a - b;
    return std::fabs(d.x) < TOLERANCE_D && std::fabs(d.y) < TOLERANCE_D && std::fabs(d.z) < TOLERANCE_D;
}

// plain mean of every cell of a box (clamped to the array); zero for an empty box
DBL3 box_mean(const VEC<DBL3>& v, const Box& box)
{
    // Clamping both ends lets a box reach past the array without reading outside it. The divisor
    // is the number of cells actually visited, not the nominal size of the box.
    const int ex = std::min(box.e.x, (int)v.n.x), ey = std::min(box.e.y, (int)v.n.y), ez = std::min(box.e.z, (int)v.n.z);
    DBL3 sum;
    long long count = 0;
    for (int k = std::max(box.s.z, 0); k < ez; k++)
        for (int j = std::max(box.s.y, 0); j < ey; j++)
            for (int i = std::max(box.s.x, 0); i < ex; i++) {
                sum += v[i + v.n.x * (j + v.n.y * k)];
                count++;
            }
    return count ? sum / (double)count : DBL3();
}

}  // namespace

// The convolution base starts on the mesh's own grid, which matches the default refinement of 1;
// UpdateConfiguration below moves it to the fine grid if the two differ.
Roughness::Roughness(Mesh* pMesh)
    : Convolution<Roughness, RoughnessKernel<Roughness>>(pMesh->n, pMesh->h, true, INT3()),
      ProgramState<Roughness, std::tuple<INT3, VEC_VC<double>>, std::tuple<>>(
          this, {SavedMember<INT3>(&refine, "refine"), SavedMember<VEC_VC<double>>(&Mshape_fine, "Mshape_fine")}),
      owner_mesh(pMesh)
{
    // The kernel base gets its pointer to this object before any configuration or initialisation
    // work runs.
    RoughnessKernel<Roughness>::owner = this;
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // The GPU state is set only after the CPU side was configured without error, and a failure of
    // either step is kept in error_on_create.
    if (SimulationSharedData::cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

DBL3 Roughness::fine_cellsize() const
{
    const DBL3 hm = owner_mesh->h;
    return DBL3(hm.x / refine.x, hm.y / refine.y, hm.z / refine.z);
}

SZ3 Roughness::fine_cells() const
{
    const SZ3 nm = owner_mesh->n;
    return SZ3(refine.x * nm.x, refine.y * nm.y, refine.z * nm.z);
}

// The centre of the fine cell is located on each axis and divided by the mesh cell size. With mesh
// cells of 4 and fine cells of 2, i = 3 gives 3.5 · 2 / 4 = 1.75, so mesh cell 1. Using the centre
// keeps the result away from cell borders, where rounding could pick the neighbour.
int Roughness::mesh_cell_of(int fine_idx) const
{
    const VEC_VC<DBL3>& M = owner_mesh->M;
    const INT3 f = Mshape_fine.ijk(fine_idx);
    const DBL3 hf = Mshape_fine.h;
    auto axis = [](int i, double hfc, double hc, size_t nc) {
        int m = (int)((i + 0.5) * hfc / hc);
        // The upper clamp keeps the index inside M if the product rounds up past the last cell.
        return m < (int)nc ? m : (int)nc - 1;
    };
    return axis(f.x, hf.x, M.h.x, M.n.x) +
           (int)M.n.x * (axis(f.y, hf.y, M.h.y, M.n.y) + (int)M.n.y * axis(f.z, hf.z, M.h.z, M.n.z));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord Roughness::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("Roughness");
    // every message has the twin copy F again at its next initialisation
    if (pModuleCUDA) pModuleCUDA->UpdateConfiguration(cfgMessage);

    // a refinement below 1 has no fine grid: the previous one stays
    if (refine.x < 1 || refine.y < 1 || refine.z < 1) {
        refine = refine_in_use;
        return error.set_error(ERRCODE_INCORRECTCONFIG);
    }

    Mesh& mesh = *owner_mesh;
    const DBL3 h_f = fine_cellsize();
    const SZ3 n_f = fine_cells();
    // periodic images of the demagnetising field the mesh sees (its own demag, else the super-mesh's)
    const INT3 p = mesh.pSMesh ? mesh.pSMesh->Get_Demag_PBC_Images(&mesh) : INT3();

    // The kernels depend on the fine cell count, the fine cell size and the periodic images, so a
    // change in one of them drops F. A message that alters none of them leaves F valid and avoids
    // a new set of convolutions. Cell sizes are compared with a tolerance because h_f comes from a
    // division.
    if (n != n_f || !same_within_tolerance(h, h_f) || pbc_images != p) {
        Uninitialize();
        error = SetDimensions(n_f, h_f, true, p);
        // no fine grid is made for a convolution that cannot be had
        if (error.error_code) return error;
    }

    // F lives on the mesh grid, not on the fine grid: one value per mesh cell.
    if (!Fmul_diag.resize(mesh.h, mesh.meshRect) || !Fmul_offdiag.resize(mesh.h, mesh.meshRect))
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

    // An existing fine shape, including one restored from a saved state, is kept and not derived
    // from M again, since M cannot hold its finer detail.
    if (Mshape_fine.linear_size()) {
        // re-sized keeping its shape (nothing done when h_f and the rectangle are unchanged)
        if (!Mshape_fine.resize(h_f, mesh.meshRect)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    else {
        // A first fine shape starts completely filled and then takes the shape of M; while M has
        // no cells it stays filled.
        if (!Mshape_fine.assign(h_f, mesh.meshRect, 1.0)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (mesh.M.linear_size()) Mshape_fine.resize_with_shape(h_f, mesh.meshRect, mesh.M);
    }

    // Recorded only once all the sizing has succeeded, so the fallback for a refused value is a
    // refinement that worked.
    if (!error.error_code) refine_in_use = refine;
    return error;
}

ErrorRecord Roughness::SetRefinement(INT3 value)
{
    const INT3 previous = refine;
    // UpdateConfiguration reads the member, so the new value has to be in place before the call.
    refine = value;
    ErrorRecord error = UpdateConfiguration(CONFIGCHANGE_ROUGHNESSREFINE);
    if (error.error_code) {
        // back to the previous refinement and its fine grid
        refine = previous;
        // The result of this second pass is dropped; the caller gets the error of the refused
        // value.
        UpdateConfiguration(CONFIGCHANGE_ROUGHNESSREFINE);
    }
    return error;
}

ErrorRecord Roughness::copy_roughness(Roughness& other)
{
    ErrorRecord error("Roughness::copy_roughness");
    // Needed even if both modules have the same refinement: SetRefinement then finds no changed
    // grid and would keep the old F, although the shape is about to change.
    Uninitialize();
    error = SetRefinement(other.refine);
    if (error.error_code) return error;
    // The copy comes after SetRefinement, which gives the fine grid the other module's refinement,
    // and before RestoreMeshShape, which reads the copied shape.
    Mshape_fine.copy_region_from(other.Mshape_fine, Rect(), Rect());
    RestoreMeshShape();
    return error;
}

ErrorRecord Roughness::CreateCUDAModule()
{
    return make_twin<RoughnessCUDA>(ErrorRecord(std::string("Roughness")), owner_mesh->pMeshCUDA, this);
}

void Roughness::Uninitialize()
{
    initialized = false;
    // a new F must reach the twin
    if (pModuleCUDA) pModuleCUDA->Uninitialize();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Initialisation: the tensor field F

ErrorRecord Roughness::Initialize()
{
    ErrorRecord error("Roughness");
    Mesh& mesh = *owner_mesh;

    // F is computed only when it has been dropped, while the display arrays below are brought up
    // to date on each call, so changing the displayed quantity does not repeat the convolutions.
    if (!initialized) {
        // The kernels follow the same n.z test as the convolutions in Initialize_Fmul; the two
        // choices must agree. The kernels must also exist before either half of F is formed.
        error = n.z == 1 ? Calculate_Roughness_Kernels_2D() : Calculate_Roughness_Kernels_3D();
        if (!error.error_code) error = Initialize_Fmul(Fmul_diag, false);
        if (!error.error_code) error = Initialize_Fmul(Fmul_offdiag, true);
        if (!error.error_code) initialized = true;
    }

    // An output of this energy over a rectangle needs the per-cell arrays even if nothing is
    // displayed.
    const bool output_set = mesh.IsOutputDataSet_withRect(DATA_E_ROUGH);
    const bool show_field = mesh.Module_Heff_Display == MOD_ROUGHNESS || output_set;
    const bool show_energy = mesh.Module_Energy_Display == MOD_ROUGHNESS || output_set;
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, show_field, show_energy,
                                      mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);

    if (error.error_code) initialized = false;
    return error;
}

ErrorRecord Roughness::Initialize_Fmul(VEC<DBL3>& F, bool offdiag)
{
    ErrorRecord error("Roughness::Initialize_Fmul");
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    // The kernel multiplication reads this flag, so it is set before the first convolution.
    offdiag_pass = offdiag;

    const DBL3 h_f = fine_cellsize();
    VEC<DBL3> A, B, S;
    if (!A.assign(h_f, mesh.meshRect, DBL3()) || !B.assign(h_f, mesh.meshRect, DBL3()) ||
        !S.assign(h_f, mesh.meshRect, DBL3()))
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    // the fine shape and the convolution must be sized for this fine grid
    if (S.n != n || Mshape_fine.n != n || F.n != M.n) return error.set_error(ERRCODE_INCORRECTCONFIG);

    const long long N_c = M.nonempty_cells, N_f = Mshape_fine.nonempty_cells;
    // An entirely empty fine shape would make the ratio below divide by zero.
    if (N_f == 0) return error.set_error(ERRCODE_INCORRECTCONFIG);
    // filled volume of the coarse shape over that of the fine shape
    const double r = (double)(N_c * refine.x * refine.y * refine.z) / (double)N_f;

    const int nfine = (int)S.linear_size();
    auto convolve = [&](VEC<DBL3>& out) {
        if (n.z == 1) Convolute_2D(S, out, true);
        else Convolute_3D(S, out, true);
    };

    // the fine shape carrying the coarse shape's moment, less the coarse shape
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(nfine))
    for (int c = 0; c < nfine; c++) {
        // With 10 filled mesh cells, refine (2, 2, 1) and 32 filled fine cells, r = 40 / 32 =
        // 1.25. Filled fine cells get 0.25, the 8 empty ones inside filled mesh cells get −1, and
        // the source sums to 32 · 0.25 − 8 = 0. With equal shapes r is 1 and the source vanishes.
        if (Mshape_fine.is_not_empty(c)) S[c] = DBL3(r - 1.0);
        else S[c] = M.is_not_empty(mesh_cell_of(c)) ? DBL3(-1.0) : DBL3();
    }
    // S is reused for the second source, so this convolution has to finish before S is refilled.
    convolve(A);

    // minus the coarse shape
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(nfine))
    for (int c = 0; c < nfine; c++) S[c] = M.is_not_empty(mesh_cell_of(c)) ? DBL3(-1.0) : DBL3();
    convolve(B);

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(nfine))
    // Filled fine cells keep the result of the first source; empty ones take that of the second,
    // which leaves out the fine shape's own contribution.
    for (int c = 0; c < nfine; c++)
        if (Mshape_fine.is_empty(c)) A[c] = B[c];

    // per mesh cell, the mean over its fine cells
    const int ncells = (int)M.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int m = 0; m < ncells; m++) {
        if (M.is_not_empty(m)) {
            // The mean covers the empty fine cells too, with the values just taken from B, so it
            // is a mean over the whole mesh cell and not over its filled part.
            const Box box = A.box_from_rect_max(M.get_cellrect(m));
            F[m] = box.is_null() ? DBL3() : box_mean(A, box);
        }
        else F[m] = DBL3();
    }
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Field and energy

DBL3 Roughness::field(int c, const DBL3& m) const
{
    return roughness_cell::field(Fmul_diag[c], Fmul_offdiag[c], m);
}

double Roughness::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const int ncells = (int)M.linear_size();
    double sum = 0.0;

    // The display arrays may be unallocated; their sizes are tested once here, so the loops only
    // check a flag.
    const bool module_heff = Module_Heff.linear_size() != 0, module_energy = Module_energy.linear_size() != 0;
    if (mesh.GetMeshType() == MESHTYPE_FERROMAGNETIC) {
#pragma omp parallel for schedule(static) reduction(+ : sum) num_threads(cell_loop_threads(ncells))
        for (int c = 0; c < ncells; c++) {
            if (!M.is_not_empty(c)) continue;
            const DBL3 H = field(c, M[c]);
            mesh.Heff[c] += H;
            sum += M[c] * H;
            if (module_heff) Module_Heff[c] = H;
            if (module_energy) Module_energy[c] = -(MU0 / 2) * (M[c] * H);
        }
    }
    else if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
        const VEC_VC<DBL3>& M2 = mesh.M2;
        const bool module_heff2 = Module_Heff2.linear_size() != 0, module_energy2 = Module_energy2.linear_size() != 0;
#pragma omp parallel for schedule(static) reduction(+ : sum) num_threads(cell_loop_threads(ncells))
        for (int c = 0; c < ncells; c++) {
            if (!M.is_not_empty(c)) continue;
            // the field of the sub-lattice average, on both sub-lattices
            const DBL3 Mav = M[c] + M2[c];
            // Mav holds the sum of the two moments, and the halving happens here and in the energy
            // sum, as the field is linear in the moment. For z components 3 and −1 the sum is 2,
            // and H is the field of a moment of 1.
            const DBL3 H = field(c, Mav) * 0.5;
            mesh.Heff[c] += H;
            mesh.Heff2[c] += H;
            sum += 0.5 * (Mav * H);
            if (module_heff) Module_Heff[c] = H;
            if (module_heff2) Module_Heff2[c] = H;
            if (module_energy) Module_energy[c] = -(MU0 / 2) * (M[c] * H);
            if (module_energy2) Module_energy2[c] = -(MU0 / 2) * (M2[c] * H);
        }
    }

    const int nonempty = M.nonempty_cells;
    // The sum covers non-empty cells only, and so does the divisor; a mesh with none gives zero
    // energy instead of a division by zero.
    energy = nonempty ? -MU0 / (2.0 * nonempty) * sum : 0.0;
    return energy;
}

double Roughness::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    if (!M.is_not_empty(spin_index)) return 0.0;
    const double V = mesh.h.x * mesh.h.y * mesh.h.z;
    const DBL3 m = M[spin_index];
    const DBL3 H_old = field(spin_index, m);
    if (near_zero(Mnew)) return -MU0 * V * (m * H_old);
    // The field depends on the cell's own moment, so the trial moment needs its own H; reusing
    // H_old would miss that the product is quadratic in the moment.
    const DBL3 H_new = field(spin_index, Mnew);
    return -MU0 * V * (Mnew * H_new - m * H_old);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Shapes

void Roughness::RestoreMeshShape()
{
    Mesh& mesh = *owner_mesh;
    const bool two_sublattices = mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC;
    // M and M2 are both reshaped from the same fine shape, so their filled cells stay the same.
    mesh.M.resize_with_shape(mesh.h, mesh.meshRect, Mshape_fine);
    if (two_sublattices) mesh.M2.resize_with_shape(mesh.h, mesh.meshRect, Mshape_fine);

    // a cell that became non-empty starts along -x with the 0 K magnetisation (+x for sub-lattice B)
    const double Ms0 = mesh.Ms.value_at_0K;
    const int ncells = (int)mesh.M.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int c = 0; c < ncells; c++) {
        // A zero moment in a filled cell marks it as newly filled; cells that already carry a
        // moment keep their direction and length.
        if (mesh.M.is_not_empty(c) && near_zero(mesh.M[c])) {
            mesh.M[c] = DBL3(-Ms0, 0.0, 0.0);
            if (two_sublattices) mesh.M2[c] = DBL3(Ms0, 0.0, 0.0);
        }
    }
    // with the GPU on, the mesh's shape edits bring M from its twin before and hand it back after
}

void Roughness::RecalculateRoughness()
{
    const int nx = (int)Mshape_fine.n.x, ny = (int)Mshape_fine.n.y, nz = (int)Mshape_fine.n.z;
    const int m = nz / 2;
    auto idx = [&](int i, int j, int k) { return i + nx * (j + ny * k); };

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny * nz))
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            // With a single layer m would be 0 and the divisions below would fail, so this case is
            // handled apart.
            if (nz < 2) {
                Mshape_fine[idx(i, j, 0)] = 1.0;
                continue;
            }
            // filled depth from the middle layer upwards and downwards, in units of half the thickness
            int up = 0;
            while (m + up < nz && Mshape_fine.is_not_empty(idx(i, j, m + up))) up++;
            int down = 0;
            while (m - 1 - down >= 0 && Mshape_fine.is_not_empty(idx(i, j, m - 1 - down))) down++;
            // Each run stops at the first empty cell, yet filled cells beyond the gap get the same
            // value. With nz = 8, m = 4 and the upper half filled for three layers from the
            // middle, its filled cells get 3 / 4 = 0.75. If layer m itself is empty, filled cells
            // above it get 0.
            for (int k = m; k < nz; k++)
                if (Mshape_fine.is_not_empty(idx(i, j, k))) Mshape_fine[idx(i, j, k)] = (double)up / m;
            for (int k = 0; k < m; k++)
                if (Mshape_fine.is_not_empty(idx(i, j, k))) Mshape_fine[idx(i, j, k)] = (double)down / m;
        }
    }
}

void Roughness::ClearRoughness()
{
    // The fine shape may change while the grid sizes stay the same, so F has to be dropped
    // explicitly.
    Uninitialize();
    Mesh& mesh = *owner_mesh;
    Mshape_fine.resize_with_shape(fine_cellsize(), mesh.meshRect, mesh.M);
    // The fill measure is computed from the new non-empty flags, so it follows the reshaping.
    RecalculateRoughness();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Registration

void register_roughness_module()
{
    register_module(MOD_ROUGHNESS, "Roughness", [](MeshBase* mesh) -> Modules* {
        Mesh* m = dynamic_cast<Mesh*>(mesh);
        // A mesh that is not a Mesh gets no module, and the caller receives null.
        return m ? new Roughness(m) : nullptr;
    });

    // The module is looked up on each call instead of being captured, so these functions stay
    // valid when modules are added to or removed from a mesh. The result is null if the mesh has
    // no such module.
    auto module_of = [](Mesh& mesh) { return dynamic_cast<Roughness*>(mesh.GetModule(MOD_ROUGHNESS)); };
    MeshModuleCalls& calls = mesh_module_calls();
    calls.roughness_array = [module_of](Mesh& mesh) -> VEC_VC<double>* {
        Roughness* r = module_of(mesh);
        // The caller gets a pointer into the module itself, valid only while that module exists.
        return r ? &r->Mshape_fine : nullptr;
    };
    calls.roughness_change_mesh_shape = [module_of](Mesh& mesh, const ShapeAction& action) -> ErrorRecord {
        Roughness* r = module_of(mesh);
        // Without the module nothing is edited here and a default record is returned.
        if (!r) return ErrorRecord();
        return r->change_mesh_shape(action);
    };
    calls.roughness_copy = [module_of](Mesh& destination, Mesh& source) -> ErrorRecord {
        Roughness* to = module_of(destination);
        Roughness* from = module_of(source);
        // Copying needs the module on both meshes; otherwise neither is touched.
        if (!to || !from) return ErrorRecord();
        return to->copy_roughness(*from);
    };
}
