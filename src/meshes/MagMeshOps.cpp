/*
 * Computes on the cell arrays of a magnetic mesh: grid sizes, readings such as the moving-mesh
 * shift, wall fit and topological charge, and patterns written straight into the magnetisation.
 * The functions keep no state between calls, so what they need comes in as arguments and results
 * are returned or left in the arrays. Cells are addressed as i + (j + k * ny) * nx, with x running
 * fastest. A second sub-lattice whose cell count differs from that of M is dropped and only M is
 * changed. The patterns rescale a direction by the length each cell already has, so those lengths
 * must be set before a pattern is applied.
 */
#include "meshes/MagMeshOps.h"

#include <algorithm>
#include <cmath>

#include "core/ThreadRandom.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "core/CellThreads.h"

namespace magmesh {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

double sign_of(int v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

size_t cells_along(double length, double cellsize)
{
    // Rounds to the nearest count and never returns 0: a length of 100 with cells of 30 gives 3,
    // and 10 with cells of 30 gives 0.33, which is raised to 1. MagneticMesh::UpdateConfiguration
    // then recomputes h as size / count, so the cells fill the rectangle exactly.
    const double c = std::round(length / cellsize);
    return c >= 1.0 ? (size_t)c : 1;
}

// average of M over every cell of [x0, x1) x all y x all z, empty cells included; zero for no cells
DBL3 strip_average(const VEC_VC<DBL3>& M, int x0, int x1)
{
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    // An empty strip occurs on very short meshes, and returning here also avoids dividing by a
    // zero count below.
    if (x1 <= x0) return DBL3();
    double sx = 0.0, sy = 0.0, sz = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sx, sy, sz) num_threads(cell_loop_threads((long long)(x1 - x0) * ny * nz))
    // The y and z loops are folded into one index, so each iteration is a whole x row starting at
    // jk * nx and a thin mesh with one z layer still splits across threads.
    for (int jk = 0; jk < ny * nz; jk++) {
        const int row = jk * nx;
        for (int i = x0; i < x1; i++) {
            const DBL3& v = M[row + i];
            sx += v.x;
            sy += v.y;
            sz += v.z;
        }
    }
    const double count = (double)(x1 - x0) * ny * nz;
    return DBL3(sx, sy, sz) / count;
}

// The layer of this mesh's cells across a face shared with another rectangle; false for an
// edge, corner or volume contact, or none.
bool face_contact_layer(const Rect& meshRect, const DBL3& h, const Rect& other, Rect& layer)
{
    // The overlap of the two rectangles in absolute coordinates. An axis on which they are apart
    // gives a negative thickness, and a gap smaller than TOLERANCE_D still counts as touching.
    Rect I(DBL3(std::max(meshRect.s.x, other.s.x), std::max(meshRect.s.y, other.s.y), std::max(meshRect.s.z, other.s.z)),
           DBL3(std::min(meshRect.e.x, other.e.x), std::min(meshRect.e.y, other.e.y), std::min(meshRect.e.z, other.e.z)));
    const DBL3 thickness = I.e - I.s;
    if (thickness.x <= -TOLERANCE_D || thickness.y <= -TOLERANCE_D || thickness.z <= -TOLERANCE_D) return false;

    const double t[3] = {std::fabs(thickness.x), std::fabs(thickness.y), std::fabs(thickness.z)};
    int thin_axis = -1, thin_count = 0, thick_count = 0;
    for (int a = 0; a < 3; a++) {
        if (t[a] < TOLERANCE_D) {
            thin_axis = a;
            thin_count++;
        }
        else if (t[a] > TOLERANCE_D)
            thick_count++;
    }
    // A shared face is flat along exactly one axis and extended along the other two. An edge
    // contact has two thin axes, a corner three and a volume overlap none.
    if (thin_count != 1 || thick_count != 2) return false;

    // one cell into this mesh across the touching face
    double* Is[3] = {&I.s.x, &I.s.y, &I.s.z};
    // The pointers let the layer be grown along whichever axis turned out thin, without a branch
    // per axis.
    double* Ie[3] = {&I.e.x, &I.e.y, &I.e.z};
    const double ms[3] = {meshRect.s.x, meshRect.s.y, meshRect.s.z};
    const double hh[3] = {h.x, h.y, h.z};
    // The flat overlap is thickened inwards. With this mesh from 0 to 100 and h = 5, a neighbour
    // ending at 0 touches the start face and gives the layer 0 to 5, while one starting at 100
    // gives 95 to 100.
    if (std::fabs(ms[thin_axis] - *Is[thin_axis]) < TOLERANCE_D) *Ie[thin_axis] += hh[thin_axis];
    else *Is[thin_axis] -= hh[thin_axis];
    layer = I;
    return true;
}

}  // namespace

SZ3 cells_fitting(const DBL3& size, const DBL3& h)
{
    return SZ3(cells_along(size.x, h.x), cells_along(size.y, h.y), cells_along(size.z, h.z));
}

// Compares the left end strip a with the two inner halves b and c. In antisymmetric mode a centred
// wall makes b and c cancel; with a = 1, b = 1 and c = -0.2 along x the sum is 0.8 along a, the
// cosine is 1, and the result is -hx. In the other mode the difference c - b is tested and the
// signs of the result swap. The cosine is normalised, so the threshold limits the direction of the
// imbalance and not its size.
double move_mesh_shift(const VEC_VC<DBL3>& M, double hx, const MeshOwner* owner)
{
    if (!M.linear_size()) return 0.0;
    const int nx = (int)M.n.x;
    const double tenth = 0.1 * nx;
    // Rounds a tenth of the length up to whole cells: 100 cells give 10, 101 give 11. The small
    // amount taken off first keeps a floating-point excess over a whole number from adding a cell.
    const int k = (int)std::ceil(tenth - std::fmin(std::fabs(tenth) * 1e-7, 1e-4));

    const DBL3 a = strip_average(M, 0, k);
    const DBL3 b = strip_average(M, k, nx / 2);
    const DBL3 c = strip_average(M, nx / 2, nx - k);

    // Without an owner the mode is antisymmetric and the threshold 0.25, the same defaults
    // MagneticMesh::CheckMoveMesh passes to the GPU twin. Keep the two in step.
    const bool antisymmetric = owner ? owner->Get_MoveMeshAntisymmetric() : true;
    const double threshold = owner ? owner->Get_MoveMeshThreshold() : 0.25;
    const double s = antisymmetric ? 1.0 : -1.0;

    const DBL3 m = b * s + c;
    const double norms = m.norm() * a.norm();
    // Covers a perfectly balanced pattern, a strip that averages to zero and a mesh too short to
    // have inner strips; the division below would otherwise be 0 / 0.
    if (norms == 0.0) return 0.0;
    const double cos_angle = (m * a) / norms;
    if (cos_angle > threshold) return -s * hx;
    if (cos_angle < -threshold) return s * hx;
    return 0.0;
}

void couple_to_dipoles(MeshBase& mesh, VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, bool status)
{
    MeshOwner* owner = mesh.pSMesh;
    if (!owner || !M.linear_size()) return;
    if (M2 && M2->linear_size() != M.linear_size()) M2 = nullptr;

    for (int d = 0; d < owner->GetNumMeshes(); d++) {
        Mesh* dipole = dynamic_cast<Mesh*>(owner->GetMesh(d));
        // The cast yields null for meshes that are not of class Mesh, and the mesh itself is
        // passed over before its type is looked at.
        if (!dipole || dipole == &mesh || dipole->GetMeshType() != MESHTYPE_DIPOLE) continue;

        Rect I;
        if (!face_contact_layer(mesh.meshRect, mesh.h, dipole->meshRect, I)) continue;

        // The marks are set or cleared before the dipole's direction is known, so they follow
        // status even when the dipole has no magnetisation. Clearing stops after this step:
        // directions turned earlier are not restored.
        M.set_skipcells(I, status);
        if (M2) M2->set_skipcells(I, status);
        if (!status) continue;

        // a dipole without magnetisation gives no direction, and the cells keep their values
        const DBL3 Mdip = dipole->GetAverageMagnetization(Rect());
        const double Mdip_norm = Mdip.norm();
        if (Mdip_norm == 0.0) continue;
        const DBL3 u = Mdip / Mdip_norm;
        const int nx = (int)M.n.x, ny = (int)M.n.y;
        const Box box = M.box_from_rect_max(I);
        for (int k = box.s.z; k < box.e.z; k++)
            for (int j = box.s.y; j < box.e.y; j++)
                for (int i = box.s.x; i < box.e.x; i++) {
                    const int idx = i + (j + k * ny) * nx;
                    // Only the direction changes, since the old length is read before the cell is
                    // overwritten. A cell touched by two dipole meshes ends up along the one that
                    // comes later in the owner's list.
                    M[idx] = u * M[idx].norm();
                    if (M2) (*M2)[idx] = -M[idx];
                }
    }
}

namespace dwfit_choice {

// The component that shows the wall, for the automatic setting: the one whose plateaus (the
// means of the first and the last quarter of the profile, as the fit takes them) differ most.
// The component with the largest average along the line would miss a wall near the middle of
// the line: there the wall's own component averages to about 0 and a transverse component, which
// has a bump there and equal plateaus, wins. Where no component has two plateaus the one with the
// largest average magnitude is taken.
int dwfit_component(VEC_VC<DBL3>& M, const Rect& rect, const DBL3& start, const DBL3& end, double step,
                    const DBL3& stencil)
{
    const std::vector<DBL3>& profile = M.extract_profile(start, end, step, stencil);
    const int n = (int)profile.size();
    // Integer division, so the quarters can leave out middle points: 103 points give Nq = 25,
    // using points 0 to 24 and 78 to 102. Fewer than 4 points give 0 and go straight to the
    // average below.
    const int Nq = n / 4;
    if (Nq > 0) {
        DBL3 A, B;
        for (int i = 0; i < Nq; i++) {
            A += profile[i] / Nq;
            B += profile[n - Nq + i] / Nq;
        }
        const DBL3 d = A - B;
        const double dx = std::fabs(d.x), dy = std::fabs(d.y), dz = std::fabs(d.z);
        if (dx > 0.0 || dy > 0.0 || dz > 0.0) return (dz > dy && dz > dx) ? 2 : (dy > dz && dy > dx) ? 1 : 0;
    }
    const DBL3 A = M.average(rect);
    const double ax = std::fabs(A.x), ay = std::fabs(A.y), az = std::fabs(A.z);
    return (az > ay && az > ax) ? 2 : (ay > az && ay > ax) ? 1 : 0;
}

}  // namespace dwfit_choice

// Reduces the rectangle to a line of one point per cell through its middle and hands one component
// of it to the fit. fit_domain_wall_gpu in MagneticMesh.cpp builds the same line for the GPU, so a
// change to the geometry belongs in both.
DBL2 fit_domain_wall(VEC_VC<DBL3>& M, Rect rect, int axis, int component, DWRunTimeFit& fit)
{
    if (!M.linear_size()) return DBL2();
    if (rect.is_null()) rect = Rect(DBL3(), M.rect.size());
    const DBL3 h = M.h;

    DBL3 mid = (rect.s + rect.e) / 2.0;
    // The stencil starts as the full rectangle and is cut to one cell along the chosen axis, so
    // every point averages the whole cross-section.
    DBL3 start = mid, end = mid, stencil = rect.size();
    double step = 0.0;
    switch (axis) {
    case 0:
        // The line runs between the centres of the first and last cells: a rectangle from 0 to 100
        // with h = 5 gives 2.5 to 97.5, which is 20 points at step 5.
        start.x = rect.s.x + h.x / 2;
        end.x = rect.e.x - h.x / 2;
        stencil.x = step = h.x;
        break;
    case 1:
        start.y = rect.s.y + h.y / 2;
        end.y = rect.e.y - h.y / 2;
        stencil.y = step = h.y;
        break;
    default:
        start.z = rect.s.z + h.z / 2;
        end.z = rect.e.z - h.z / 2;
        stencil.z = step = h.z;
        break;
    }

    // Has to follow the switch, because the automatic choice samples the same line as the fit.
    if (component < 0 || component > 2) component = dwfit_choice::dwfit_component(M, rect, start, end, step, stencil);
    std::vector<DBL2>& profile = component == 0   ? M.extract_profile_component_x(start, end, step, stencil)
                                 : component == 1 ? M.extract_profile_component_y(start, end, step, stencil)
                                                  : M.extract_profile_component_z(start, end, step, stencil);
    return fit.FitDomainWall(profile);
}

bool cell_box(const VEC_VC<DBL3>& M, const Rect& rel_rect, Box& box)
{
    if (!M.linear_size()) return false;
    if (rel_rect.is_null()) {
        box = M.whole_box();
        return true;
    }
    // The caller's rectangle starts from the mesh corner while M.rect is absolute, hence the
    // offset. When the function returns false, box is left as it was.
    const Rect abs_rect(rel_rect.s + M.rect.s, rel_rect.e + M.rect.s);
    if (!M.rect.intersects(abs_rect)) return false;
    box = M.box_from_rect_max(abs_rect);
    return true;
}

namespace {

// (m . (dm/dx x dm/dy)) hx hy of one non-empty cell, m = M/|M| with |M| taken at the cell
inline double topocharge_cell(const DBL3& Mv, const DBL33& grad, const DBL3& h)
{
    const double Mnorm = Mv.norm();
    if (Mnorm == 0.0) return 0.0;
    const DBL3 m = Mv / Mnorm;
    // Dividing the gradient of M by |M| leaves out the term from a varying length. That term is
    // parallel to m and drops out of m . (dm/dx x dm/dy), so the result is the same as with the
    // full derivative of m.
    const DBL3 dmdx = grad.x / Mnorm, dmdy = grad.y / Mnorm;
    return (m * (dmdx ^ dmdy)) * h.x * h.y;
}

}  // namespace

// Sums the solid angle swept by m cell by cell and divides by 4 pi and by the number of z layers.
// A texture that wraps the sphere once in each layer therefore gives a magnitude near 1 whatever
// the thickness.
double topological_charge(const VEC_VC<DBL3>& M, Rect rel_rect)
{
    if (!M.linear_size()) return 0.0;
    if (rel_rect.is_null()) rel_rect = Rect(DBL3(), M.rect.size());
    const DBL3 hM = M.h;
    const int N = (int)M.linear_size();
    double sum = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sum) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        const DBL3 c = M.cellidx_to_position(idx);
        // Both edges are inclusive within the tolerance, so a cell centre lying exactly on a
        // border shared by two rectangles is counted in each of them.
        if (c.x < rel_rect.s.x - TOLERANCE_D || c.x > rel_rect.e.x + TOLERANCE_D || c.y < rel_rect.s.y - TOLERANCE_D ||
            c.y > rel_rect.e.y + TOLERANCE_D || c.z < rel_rect.s.z - TOLERANCE_D || c.z > rel_rect.e.z + TOLERANCE_D)
            continue;
        sum += topocharge_cell(M[idx], M.grad_neu(idx), hM);
    }
    return sum / (4.0 * PI * (double)M.n.z);
}

// Each value already holds the cell area and the layer factor, so the entries add up to
// topological_charge over the whole array. An array of another size is left untouched.
void topological_charge_density(const VEC_VC<DBL3>& M, VEC<double>& density)
{
    const int N = (int)M.linear_size();
    if ((int)density.linear_size() != N) return;
    const double factor = 1.0 / (4.0 * PI * (double)M.n.z);
    const DBL3 hM = M.h;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++)
        density[idx] = M.is_not_empty(idx) ? topocharge_cell(M[idx], M.grad_neu(idx), hM) * factor : 0.0;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Magnetisation patterns

DBL3 direction_value(double Ms, double theta, double phi)
{
    // theta is measured from +z and phi from +x in the xy plane: theta = 90, phi = 180 gives -Ms
    // along x, up to rounding.
    const double t = theta * DEG, p = phi * DEG;
    return DBL3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)) * Ms;
}

void invert_components(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, bool x, bool y, bool z)
{
    const DBL3 f(x ? -1.0 : 1.0, y ? -1.0 : 1.0, z ? -1.0 : 1.0);
    const int N = (int)M.linear_size();
    if (M2 && M2->linear_size() != M.linear_size()) M2 = nullptr;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        DBL3& v = M[idx];
        v = DBL3(v.x * f.x, v.y * f.y, v.z * f.z);
        if (M2) {
            DBL3& v2 = (*M2)[idx];
            v2 = DBL3(v2.x * f.x, v2.y * f.y, v2.z * f.z);
        }
    }
}

// Moves values between mirrored positions without changing the sign of any component. Each loop
// covers only half the planes, since going further would swap the pairs back: with nx = 5 cells 0
// and 4, then 1 and 3 are exchanged, and the middle cell 2 stays.
void mirror_filled(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, const std::string& axis)
{
    if (!M.linear_size() || axis.size() != 1) return;
    if (M2 && M2->linear_size() != M.linear_size()) M2 = nullptr;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    auto at = [&](int i, int j, int k) { return i + (j + k * ny) * nx; };
    // both sub-lattices exchange a pair alike, when it is filled in each of them
    auto exchange = [&](int a, int b) {
        if (!M.is_not_empty(a) || !M.is_not_empty(b)) return;
        if (M2 && (!M2->is_not_empty(a) || !M2->is_not_empty(b))) return;
        std::swap(M[a], M[b]);
        if (M2) std::swap((*M2)[a], (*M2)[b]);
    };
    switch (axis[0]) {
    case 'x':
        for (int p = 0; p < nx / 2; p++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)ny * nz))
            for (int j = 0; j < ny; j++)
                for (int k = 0; k < nz; k++) exchange(at(p, j, k), at(nx - 1 - p, j, k));
        }
        break;
    case 'y':
        for (int p = 0; p < ny / 2; p++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * nz))
            for (int i = 0; i < nx; i++)
                for (int k = 0; k < nz; k++) exchange(at(i, p, k), at(i, ny - 1 - p, k));
        }
        break;
    case 'z':
        for (int p = 0; p < nz / 2; p++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
            for (int i = 0; i < nx; i++)
                for (int j = 0; j < ny; j++) exchange(at(i, j, p), at(i, j, nz - 1 - p));
        }
        break;
    default: break;
    }
}

// Empty cells draw no numbers, so the pattern of a seed depends on the shape as well as on the
// grid. Running the loop in parallel would break the tie between draw order and cell order.
void set_random(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, int seed, bool in_plane)
{
    // serial, from the first state only: a seed always gives the same pattern
    ThreadRandom random(seed);
    const int N = (int)M.linear_size();
    if (M2 && M2->linear_size() != M.linear_size()) M2 = nullptr;
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        if (in_plane) {
            const double phi = 2.0 * PI * random.rand();
            M[idx] = DBL3(std::cos(phi), std::sin(phi), 0.0) * M[idx].norm();
        }
        else {
            const double u1 = random.rand();
            const double u2 = random.rand();
            // Makes cos theta, not theta, uniform between -1 and 1, which spreads the directions
            // evenly over the sphere; a uniform theta would crowd them at the poles. For example
            // u1 = 0.5 gives theta = 90 degrees.
            const double theta = std::acos(1.0 - 2.0 * u1), phi = 2.0 * PI * u2;
            M[idx] = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * M[idx].norm();
        }
        if (M2) (*M2)[idx] = -M[idx];
    }
}

// Writes only the cells inside the wall. The domains on either side keep their values, so they
// have to be set separately to match its two ends.
void set_domain_wall(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, int longitudinal, int transverse, double width,
                     double position)
{
    // Written as a negated comparison so that a NaN width is rejected too.
    if (!M.linear_size() || longitudinal == transverse || !(width > 0.0)) return;
    if (M2 && M2->linear_size() != M.linear_size()) M2 = nullptr;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    const double hx = M.h.x;
    const double cells = width / hx;
    // Counts whole cells, with a small allowance so that a ratio such as 1.9999999999 becomes 2
    // while 2.9 stays 2. A width below one cell gives 0 and nothing is written.
    const int W = (int)std::floor(cells + std::fmin(std::fabs(cells) * 1e-7, 1e-4));
    const int P = (int)(position / hx);
    const int L_axis = std::abs(longitudinal), T_axis = std::abs(transverse);
    const double L_sign = sign_of(longitudinal), T_sign = sign_of(transverse);

    for (int k = 0; k < nz; k++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)ny * std::max(W, 0)))
        for (int j = 0; j < ny; j++) {
            // A wall starting before the mesh is clipped here, but i - P below still counts from
            // its true start, so the visible part keeps its shape.
            for (int i = std::max(P, 0); i < P + W && i < nx; i++) {
                const int idx = i + (j + k * ny) * nx;
                if (!M.is_not_empty(idx)) continue;
                const double Mnorm = M[idx].norm();
                // a one-cell wall is its own centre
                const double u = W > 1 ? ((double)(i - P) / (W - 1) - 0.5) * 12.0 : 0.0;
                // Slot 0 is unused so that the axis numbers 1 to 3 index the array directly. For
                // two different axes tanh^2 + 1 / cosh^2 = 1 keeps the length of the cell.
                double c[4] = {0.0, 0.0, 0.0, 0.0};
                if (L_axis >= 1 && L_axis <= 3) c[L_axis] += -L_sign * std::tanh(u) * Mnorm;
                if (T_axis >= 1 && T_axis <= 3) c[T_axis] += T_sign * Mnorm / std::cosh(u);
                M[idx] = DBL3(c[1], c[2], c[3]);
                if (M2) (*M2)[idx] = -M[idx];
            }
        }
    }
}

// Fills a disc: a uniform core out to 0.4 R, then a ring in which the z component reverses by a
// tanh profile up to R. Cells beyond R keep their values, so the surroundings have to be
// magnetised against the core beforehand.
void set_skyrmion(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, int orientation, int chirality, const Rect& rect, bool bloch)
{
    if (!M.linear_size()) return;
    if (M2 && M2->linear_size() != M.linear_size()) M2 = nullptr;
    const double sc = orientation == 1 ? 1.0 : -1.0, sx = chirality == 1 ? 1.0 : -1.0;
    const double x0 = (rect.s.x + rect.e.x) / 2.0, y0 = (rect.s.y + rect.e.y) / 2.0;
    // The radius comes from the x extent alone. A rectangle shorter in y cuts the disc off instead
    // of squeezing it.
    const double R = (rect.e.x - rect.s.x) / 2.0;
    const DBL3 h = M.h;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    const int i0 = std::max(0, (int)std::round(rect.s.x / h.x)), i1 = std::min(nx, (int)std::round(rect.e.x / h.x));
    const int j0 = std::max(0, (int)std::round(rect.s.y / h.y)), j1 = std::min(ny, (int)std::round(rect.e.y / h.y));
    const int k0 = std::max(0, (int)std::round(rect.s.z / h.z)), k1 = std::min(nz, (int)std::round(rect.e.z / h.z));

    for (int k = k0; k < k1; k++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)(j1 - j0) * (i1 - i0)))
        for (int j = j0; j < j1; j++) {
            for (int i = i0; i < i1; i++) {
                const int idx = i + (j + k * ny) * nx;
                if (!M.is_not_empty(idx)) continue;
                const double Mnorm = M[idx].norm();
                // These point from the cell towards the centre, which fixes the sense of the
                // in-plane part below.
                const double dx = x0 - (i + 0.5) * h.x, dy = y0 - (j + 0.5) * h.y;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d > R) continue;
                if (d < 0.4 * R) M[idx] = DBL3(0.0, 0.0, sc * Mnorm);
                else {
                    // Q runs from tanh(-2) = -0.964 at 0.4 R through 0 at 0.7 R, where the moment
                    // lies fully in plane, to 0.964 at R. The z component is -Q times the core
                    // direction.
                    const double Q = std::tanh((d - 0.7 * R) * 2.0 * 3.3333333333333335 / R);
                    const bool centre = std::fabs(dx) < TOLERANCE_D && std::fabs(dy) < TOLERANCE_D;
                    const double ux = centre ? 0.0 : dx / d, uy = centre ? 0.0 : dy / d;
                    // Neel: radial in-plane part; Bloch: azimuthal, reversed with the core
                    const DBL2 u = bloch ? DBL2(-sx * uy, sx * ux) : DBL2(sc * sx * ux, sc * sx * uy);
                    const double s = std::sqrt(1.0 - Q * Q);
                    // For the Neel form this sc cancels the one already in u, so with chirality 1
                    // the in-plane part points to the centre whichever way the core points. In the
                    // Bloch form it is the only sc and reverses the rotation. As u has unit
                    // length, s and Q together preserve |M|.
                    M[idx] = DBL3(s * u.x * sc * Mnorm, s * u.y * sc * Mnorm, -Q * sc * Mnorm);
                }
                if (M2) (*M2)[idx] = -M[idx];
            }
        }
    }
}

}  // namespace magmesh
