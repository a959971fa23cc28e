/*
 * Adds the field that a mechanical strain exerts on the magnetisation, with the strain kept in
 * mesh arrays on a grid separate from the magnetic one. UpdateConfiguration() sizes the
 * displacement and the two strain arrays; a uniform stress, a displacement file or a pair of
 * strain files then fills them, and each of these paths ends by copying the arrays to the GPU twin
 * if there is one. UpdateField() and GetEnergyChange() just read the strain, and both give zero
 * while the strain arrays have no cells.
 */
#include "modules/MElastic.h"

#include <algorithm>
#include <cmath>

#include "core/ConfigChange.h"
#include "core/VEC_VC_flags.h"
#include "modules/LocalModuleLoops.h"
#include "modules/MElasticCUDA.h"
#include "modules/MElasticCell.h"
#include "services/OVF2.h"
#include "core/CellThreads.h"

namespace {

constexpr int DATA_E_MEL = 37;

// the mechanical cell of an array holding the centre of magnetic cell idx (grid n, h)
int mechanical_cell(const VEC_VC<DBL3>& S, const SZ3& n, const DBL3& h, int idx)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    // x runs fastest, then y, then z: with nx = 4 and ny = 3, idx 17 is i = 1, j = 1, k = 1.
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    // With magnetic cells of 5 nm and mechanical cells of 20 nm, i = 4 has its centre at 22.5 nm
    // and falls in cell 1. The clamp keeps a centre that rounds past the last cell inside the
    // array; it needs nm of at least 1, so callers turn away empty arrays first.
    auto axis = [](double p, double hm, size_t nm) { return std::clamp(static_cast<int>(p / hm), 0, static_cast<int>(nm) - 1); };
    return S.index(axis((i + 0.5) * h.x, S.h.x, S.n.x), axis((j + 0.5) * h.y, S.h.y, S.n.y), axis((k + 0.5) * h.z, S.h.z, S.n.z));
}

// The data of a file resampled onto an array over the whole rectangles (the cell of the data
// holding each cell's centre, scaled), the shape taken from the values: cells whose value is zero
// within 1e-12 in every component become empty.
void copy_with_shape(VEC_VC<DBL3>& dst, const VEC<DBL3>& src)
{
    const int nx = static_cast<int>(dst.n.x), ny = static_cast<int>(dst.n.y), nz = static_cast<int>(dst.n.z);
    // Takes the nearest source cell without averaging: 4 cells from 2 read 0, 0, 1, 1, while 2
    // cells from 5 read 1 and 3 and pass over the rest.
    auto axis = [](int i, int n, size_t ns) { return std::min(static_cast<int>((i + 0.5) * ns / n), static_cast<int>(ns) - 1); };
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int c = dst.index(i, j, k);
                const DBL3 v = src[src.index(axis(i, nx, src.n.x), axis(j, ny, src.n.y), axis(k, nz, src.n.z))];
                dst[c] = v;
                // Just the not-empty bit changes here, and it can also bring back a cell that was
                // empty before.
                if (is_zero_moment(v)) dst.ngbrFlags[c] &= ~NGBR_NOTEMPTY;
                else dst.ngbrFlags[c] |= NGBR_NOTEMPTY;
            }
    // Must follow the whole loop: which neighbours a cell has is known only once the not-empty bit
    // of every cell is settled.
    dst.set_ngbrFlags();
}

// the gradient of u at a cell with the full one-sided difference at a face without neighbour
DBL33 displacement_gradient(const VEC_VC<DBL3>& u, int idx)
{
    // Each row of G is the derivative of the whole vector u along one axis; the calls below
    // replace a row only at a face with a single neighbour.
    DBL33 G = u.grad_neu(idx);
    const int32_t f = u.ngbrFlags[idx];
    auto one_sided = [&](DBL3& g, int32_t both, int32_t plus, int32_t pbc, int32_t cmbnd, int stride, double h) {
        // Keeps the row from grad_neu() when both neighbours exist, when neither does, or when the
        // face is periodic or a composite-medium boundary.
        if ((f & both) == both || !(f & both) || (f & pbc) || (f & cmbnd)) return;
        // For values 1, 3, 5 at spacing 2, the first cell gives (3 - 1) / 2 = 1 and the last (5 -
        // 3) / 2 = 1, equal to the central (5 - 1) / 4 = 1.
        g = (f & plus) ? (u[idx + stride] - u[idx]) / h : (u[idx] - u[idx - stride]) / h;
    };
    const int nx = static_cast<int>(u.n.x), nxy = static_cast<int>(u.n.x * u.n.y);
    one_sided(G.x, NGBR_X, NGBR_PX, NGBR_PBCX, NGBR_CMBND_X, 1, u.h.x);
    one_sided(G.y, NGBR_Y, NGBR_PY, NGBR_PBCY, NGBR_CMBND_Y, nx, u.h.y);
    one_sided(G.z, NGBR_Z, NGBR_PZ, NGBR_PBCZ, NGBR_CMBND_Z, nxy, u.h.z);
    return G;
}

}  // namespace

// Base classes are built before members, so ProgramState can take the address of Tsig here but its
// value does not exist yet.
MElastic::MElastic(Mesh* pMesh) : LocalModule(pMesh, "MElastic"), ProgramState(this, {SavedMember<DBL3>(&Tsig, "Tsig")})
{
    finish_construction();
}

// The arrays belong to the mesh and would outlast the module, so they are emptied here; owner_mesh
// must still be alive.
MElastic::~MElastic()
{
    owner_mesh->u_disp.clear();
    owner_mesh->strain_diag.clear();
    owner_mesh->strain_odiag.clear();
}

ErrorRecord MElastic::Initialize()
{
    ErrorRecord error(class_name);
    const Mesh& mesh = *owner_mesh;
    // The display arrays are also wanted when this energy is among the output data, even if the
    // module is not the one displayed.
    const bool output_wanted = mesh.IsOutputDataSet_withRect(DATA_E_MEL);
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, mesh.Module_Heff_Display == MOD_MELASTIC || output_wanted,
                                      mesh.Module_Energy_Display == MOD_MELASTIC || output_wanted, false);
    if (!error) initialized = true;
    return error;
}

ErrorRecord MElastic::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    // Every message drops the initialised state, including those that leave the arrays as they
    // are, so Initialize() has to run again.
    Uninitialize();
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHSHAPE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: break;
    default:
        forward_to_twin(error, cfgMessage);
        return error;
    }

    Mesh& mesh = *owner_mesh;
    const DBL3 L = mesh.meshRect.size();
    // Rounds to whole cells with a minimum of two: a 100 nm side at 30 nm gives 3 cells, a 10 nm
    // side at 20 nm gives 2.
    auto cells = [](double len, double h) {
        const double r = std::round(len / h);
        return r < 2.0 ? size_t(2) : static_cast<size_t>(r);
    };
    mesh.n_m = SZ3(cells(L.x, mesh.h_m.x), cells(L.y, mesh.h_m.y), cells(L.z, mesh.h_m.z));
    // The counts come from the requested cell size, so h_m is overwritten only after them. It then
    // divides the mesh exactly (100 nm in 3 cells gives 33.3 nm), and a repeated call finds the
    // same counts.
    mesh.h_m = DBL3(L.x / mesh.n_m.x, L.y / mesh.n_m.y, L.z / mesh.n_m.z);

    // the displacement takes the mesh's shape when new or on a new mechanical grid, whichever came
    // first, the cut or the module
    bool ok;
    if (mesh.u_disp.linear_size()) ok = mesh.resize_with_mesh_shape(mesh.u_disp, mesh.h_m);
    else ok = mesh.assign_with_mesh_shape(mesh.u_disp, mesh.h_m, DBL3());
    // The strain copies the shape of u_disp, which therefore has to be sized first. Both strain
    // arrays are made together, so testing strain_diag decides for the two.
    if (ok) {
        if (mesh.strain_diag.linear_size())
            ok = mesh.strain_diag.resize_with_shape(mesh.h_m, mesh.meshRect, mesh.u_disp) &&
                 mesh.strain_odiag.resize_with_shape(mesh.h_m, mesh.meshRect, mesh.u_disp);
        else
            ok = mesh.strain_diag.assign_with_shape(mesh.h_m, mesh.meshRect, DBL3(), mesh.u_disp) &&
                 mesh.strain_odiag.assign_with_shape(mesh.h_m, mesh.meshRect, DBL3(), mesh.u_disp);
    }
    // Leaves before the twin is told, so that it does not copy arrays that were only partly sized.
    if (!ok) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    // the twin takes the arrays as just sized
    forward_to_twin(error, cfgMessage);
    return error;
}

ErrorRecord MElastic::CreateCUDAModule() { return create_twin<MElasticCUDA>(this); }

ErrorRecord MElastic::copy_strain_to_twin()
{
    if (!pModuleCUDA) return ErrorRecord(class_name);
    return static_cast<MElasticCUDA*>(pModuleCUDA)->CopyStrainToGPU();
}

double MElastic::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& sd = mesh.strain_diag;
    const VEC_VC<DBL3>& so = mesh.strain_odiag;
    if (!sd.linear_size() || !so.linear_size()) return energy = 0.0;
    const SZ3 n = M.n;
    const DBL3 h = M.h;
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    const auto B_c = mesh.cell_parameter_mcoarse(mesh.MEc);
    const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
    const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
    const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
    // The strain is read by index without asking whether the mechanical cell is empty, so a value
    // stored in an empty cell still acts. The field is added to Heff, so a second call without a
    // reset in between would count it twice.
    const double S = add_cell_terms(mesh, *this, [&](int idx) {
        const DBL2 B = B_c(idx);
        const DBL3 H = melastic_cell::field(M[idx], Ms_c(idx), B.x, B.y, ea1_c(idx), ea2_c(idx), ea3_c(idx), sd[mechanical_cell(sd, n, h, idx)],
                                            so[mechanical_cell(so, n, h, idx)]);
        return CellTerm{H, exchange_cell::energy_density(M[idx], H)};
    });
    energy = average_energy(mesh, S);
    return energy;
}

double MElastic::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& sd = mesh.strain_diag;
    const VEC_VC<DBL3>& so = mesh.strain_odiag;
    if (mesh.M.is_empty(spin_index) || !sd.linear_size() || !so.linear_size()) return 0.0;
    double Ms = mesh.Ms.current_value;
    DBL2 B = mesh.MEc.current_value;
    DBL3 ea1 = mesh.mcanis_ea1.current_value, ea2 = mesh.mcanis_ea2.current_value, ea3 = mesh.mcanis_ea3.current_value;
    // The locals start at the present values and are passed by reference, so that values varying
    // over the mesh can replace them for this cell.
    mesh.update_parameters_mcoarse(spin_index, mesh.Ms, Ms, mesh.MEc, B, mesh.mcanis_ea1, ea1, mesh.mcanis_ea2, ea2, mesh.mcanis_ea3, ea3);
    const DBL3 d = sd[mechanical_cell(sd, mesh.M.n, mesh.M.h, spin_index)];
    const DBL3 o = so[mechanical_cell(so, mesh.M.n, mesh.M.h, spin_index)];
    // The field depends on the moment itself, so it is worked out anew for the old and the trial
    // moment; the strain stays fixed.
    auto e = [&](const DBL3& X) { return exchange_cell::energy_density(X, melastic_cell::field(X, Ms, B.x, B.y, ea1, ea2, ea3, d, o)); };
    return local_energy_change(mesh, spin_index, Mnew, e);
}

void MElastic::SetUniformStress(const DBL3& sigma)
{
    Tsig = sigma;
    Mesh& mesh = *owner_mesh;
    VEC_VC<DBL3>& u = mesh.u_disp;
    VEC_VC<DBL3>& sd = mesh.strain_diag;
    VEC_VC<DBL3>& so = mesh.strain_odiag;
    // One strain serves the whole mesh: it uses the present Ym and Pr, not values varying from
    // cell to cell.
    const DBL3 e = melastic_cell::uniform_strain(sigma, mesh.Ym.current_value, mesh.Pr.current_value);
    const int nx = static_cast<int>(u.n.x), ny = static_cast<int>(u.n.y), nz = static_cast<int>(u.n.z);
    // The displacement is strain times the cell centre's distance from the mesh corner: e.x =
    // 0.001 with 5 nm cells gives 0.0075 nm at i = 1.
    const DBL3 hm = u.h;
    // The displacement of the uniform strain is kept for display and output; the strain itself is
    // Hooke's, written to every cell: a difference of the displacement would lose it at cells
    // without a neighbour along an axis (a bar one cell wide, a cell cut free), where the gradient
    // has nothing to difference.
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny * nz))
    for (int j = 0; j < ny; j++)
        for (int k = 0; k < nz; k++)
            for (int i = 0; i < nx; i++) u[u.index(i, j, k)] = DBL3((i + 0.5) * hm.x * e.x, (j + 0.5) * hm.y * e.y, (k + 0.5) * hm.z * e.z);
    const int N = static_cast<int>(u.linear_size());
    if (sd.linear_size() == u.linear_size() && so.linear_size() == u.linear_size()) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            sd[idx] = e;
            so[idx] = DBL3();
        }
    }
    // the setter reports nothing: a twin that cannot take the strain has recorded the device fault
    copy_strain_to_twin();
}

void MElastic::CalculateStrainFromDisplacement()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& u = mesh.u_disp;
    VEC_VC<DBL3>& sd = mesh.strain_diag;
    VEC_VC<DBL3>& so = mesh.strain_odiag;
    const int N = static_cast<int>(u.linear_size());
    if (sd.linear_size() != u.linear_size() || so.linear_size() != u.linear_size()) return;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        // Empty cells are zeroed rather than skipped, since UpdateField() would otherwise pick up
        // their old strain.
        if (u.is_empty(idx)) {
            sd[idx] = DBL3();
            so[idx] = DBL3();
            continue;
        }
        melastic_cell::strain_of(displacement_gradient(u, idx), sd[idx], so[idx]);
    }
}

ErrorRecord MElastic::SetDisplacementFromOVF2(const std::string& fileName)
{
    ErrorRecord error(class_name);
    VEC<DBL3> data;
    OVF2 ovf2;
    error = ovf2.Read_OVF2_VEC(fileName, data);
    if (error) return error;
    // Checked before resampling, which needs at least one cell in the source to have a valid
    // index.
    if (!data.linear_size() || !owner_mesh->u_disp.linear_size()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    copy_with_shape(owner_mesh->u_disp, data);
    // Works from the neighbour flags that copy_with_shape() has just rebuilt, and does not itself
    // update the twin; the copy below does.
    CalculateStrainFromDisplacement();
    return copy_strain_to_twin();
}

ErrorRecord MElastic::SetStrainFromOVF2(const std::string& fileName_diag, const std::string& fileName_odiag)
{
    ErrorRecord error(class_name);
    // both files are read before anything changes: a failing second file leaves the strain whole
    VEC<DBL3> diag, odiag;
    OVF2 ovf2;
    error = ovf2.Read_OVF2_VEC(fileName_diag, diag);
    if (error) return error;
    error = ovf2.Read_OVF2_VEC(fileName_odiag, odiag);
    if (error) return error;
    Mesh& mesh = *owner_mesh;
    if (!diag.linear_size() || !odiag.linear_size() || !mesh.strain_diag.linear_size()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    // Each array takes its shape from its own file, so a cell without shear is empty in
    // strain_odiag while it may stay filled in strain_diag; u_disp is left as it was.
    copy_with_shape(mesh.strain_diag, diag);
    copy_with_shape(mesh.strain_odiag, odiag);
    return copy_strain_to_twin();
}
