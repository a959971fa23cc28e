#pragma once

// The operations the magnetic mesh kinds (FMesh, AFMesh) share, written once over the cell
// arrays: fitting cells to the rectangle, the moving-mesh test, the coupling to touching dipole
// meshes, the domain-wall fit, the averages over non-empty cells and the magnetisation patterns.
//
// Where a second sub-lattice is given (M2 not null), every value written into M is written
// negated into M2, and the inversion and mirror transform both arrays alike.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "meshes/DWFit.h"
#include "core/CellThreads.h"

class Mesh;
class MeshBase;
class MeshOwner;

namespace magmesh {

// cells of a rectangle of that size: size / h rounded half away from zero, at least 1 per axis
SZ3 cells_fitting(const DBL3& size, const DBL3& h);

// The moving-mesh shift (metres along x) that M asks for: the end strip (a tenth of the length)
// against the inner halves, in the owner's mode and threshold; 0 when none.
double move_mesh_shift(const VEC_VC<DBL3>& M, double hx, const MeshOwner* owner);

// Turns the layer of cells of M (and M2) touching a dipole mesh along the dipole's average
// direction, keeping the lengths of M, and marks those cells skipped; status false clears the
// marks. Only face contacts count. A dipole mesh without magnetisation gives no direction: the
// cells are marked and keep their values.
void couple_to_dipoles(MeshBase& mesh, VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, bool status);

// (centre, width) of a wall in M along an axis (0 x, 1 y, 2 z) of a relative rectangle (null:
// the whole mesh), or (0, 0) for no wall (DWRunTimeFit::IsWall); component 0, 1, 2 fits that
// component, anything else the one whose plateaus at the two ends of the line differ most (with
// equal plateaus everywhere, the one with the largest average magnitude).
DBL2 fit_domain_wall(VEC_VC<DBL3>& M, Rect rel_rect, int axis, int component, DWRunTimeFit& fit);

// Average of term(idx, |M[idx]|) over the non-empty cells of M with a non-zero length inside the
// cell box of a rectangle relative to meshRect (null: the whole mesh); zero when no cell counts.
template <typename Term>
DBL3 average_over_nonempty(const VEC_VC<DBL3>& M, const Rect& meshRect, Rect rel_rect, const Term& term)
{
    if (!M.linear_size()) return DBL3();
    if (rel_rect.is_null()) rel_rect = Rect(DBL3(), meshRect.size());
    const Box box = M.box_from_rect_max(Rect(rel_rect.s + meshRect.s, rel_rect.e + meshRect.s));
    const int nx = (int)M.n.x, ny = (int)M.n.y;

    double sx = 0.0, sy = 0.0, sz = 0.0;
    long long count = 0;
    const int threads = cell_loop_threads((long long)(box.e.x - box.s.x) * (box.e.y - box.s.y));
    for (int k = box.s.z; k < box.e.z; k++) {
#pragma omp parallel for schedule(static) reduction(+ : sx, sy, sz, count) num_threads(threads)
        for (int j = box.s.y; j < box.e.y; j++) {
            for (int i = box.s.x; i < box.e.x; i++) {
                const int idx = i + (j + k * ny) * nx;
                if (!M.is_not_empty(idx)) continue;
                const double norm = M[idx].norm();
                if (norm == 0.0) continue;
                const DBL3 v = term(idx, norm);
                sx += v.x;
                sy += v.y;
                sz += v.z;
                count++;
            }
        }
    }
    return count ? DBL3(sx, sy, sz) / (double)count : DBL3();
}

// The cell box of M covering a rectangle relative to M's rectangle (null: every cell); false when
// M has no cells or the rectangle misses it.
bool cell_box(const VEC_VC<DBL3>& M, const Rect& rel_rect, Box& box);

// The topological charge of M over the non-empty cells whose centres lie in a relative rectangle
// (null: the whole array), and its density per cell into an array sized like M (0 in empty cells).
double topological_charge(const VEC_VC<DBL3>& M, Rect rel_rect);
void topological_charge_density(const VEC_VC<DBL3>& M, VEC<double>& density);

// Sum of weight(idx) M[idx] over the sum of the weights, over the non-empty cells whose centres lie
// in a relative rectangle (null: the whole array); zero when no cell carries a weight.
template <typename Weight>
DBL3 weighted_average(const VEC_VC<DBL3>& M, Rect rel_rect, const Weight& weight)
{
    if (!M.linear_size()) return DBL3();
    if (rel_rect.is_null()) rel_rect = Rect(DBL3(), M.rect.size());
    const int N = (int)M.linear_size();
    double w_sum = 0.0, wx = 0.0, wy = 0.0, wz = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : w_sum, wx, wy, wz) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        const DBL3 c = M.cellidx_to_position(idx);
        if (c.x < rel_rect.s.x - TOLERANCE_D || c.x > rel_rect.e.x + TOLERANCE_D || c.y < rel_rect.s.y - TOLERANCE_D ||
            c.y > rel_rect.e.y + TOLERANCE_D || c.z < rel_rect.s.z - TOLERANCE_D || c.z > rel_rect.e.z + TOLERANCE_D)
            continue;
        const double w = weight(idx);
        w_sum += w;
        wx += w * M[idx].x;
        wy += w * M[idx].y;
        wz += w * M[idx].z;
    }
    if (w_sum == 0.0) return DBL3();
    return DBL3(wx / w_sum, wy / w_sum, wz / w_sum);
}

// Fills macrocells with the weighted average of M over each macrocell of c cells (counts: the
// nearest whole numbers of macrocells, at least one per axis); a macrocell without weight holds
// zero. Every coordinate is tested against its own count, so a macrocell at an edge never takes
// cells of the next row or layer. False when the macrocell array cannot be sized.
template <typename Weight>
bool weighted_macrocells(const VEC_VC<DBL3>& M, VEC<DBL3>& macrocells, INT3 c, const Weight& weight)
{
    c = INT3(std::max(c.x, 1), std::max(c.y, 1), std::max(c.z, 1));
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    const INT3 N(std::max(1, (int)std::round((double)nx / c.x)), std::max(1, (int)std::round((double)ny / c.y)),
                 std::max(1, (int)std::round((double)nz / c.z)));
    if (!macrocells.resize(SZ3(N.x, N.y, N.z)) || macrocells.linear_size() != (size_t)N.x * N.y * N.z) return false;

    for (int kz = 0; kz < N.z; kz++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny * c.z))
        for (int jy = 0; jy < N.y; jy++) {
            for (int ix = 0; ix < N.x; ix++) {
                double w_sum = 0.0;
                DBL3 wM;
                for (int e = 0; e < c.z && kz * c.z + e < nz; e++)
                    for (int b = 0; b < c.y && jy * c.y + b < ny; b++)
                        for (int a = 0; a < c.x && ix * c.x + a < nx; a++) {
                            const int idx = (ix * c.x + a) + ((jy * c.y + b) + (kz * c.z + e) * ny) * nx;
                            if (!M.is_not_empty(idx)) continue;
                            const double w = weight(idx);
                            w_sum += w;
                            wM += M[idx] * w;
                        }
                macrocells[ix + (jy + kz * N.y) * N.x] = w_sum != 0.0 ? wM / w_sum : DBL3();
            }
        }
    }
    return true;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Magnetisation patterns

// Ms (sin theta cos phi, sin theta sin phi, cos theta), angles in degrees
DBL3 direction_value(double Ms, double theta, double phi);

// the chosen components multiplied by -1 in the non-empty cells of M
void invert_components(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, bool x, bool y, bool z);

// Mirror along "x", "y" or "z" (anything else: nothing). Only pairs whose cells are both filled
// exchange their values: the shape stays where it is, so a value moved into an empty cell would
// be lost and a filled cell left without a moment. Applied twice it restores the state.
void mirror_filled(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, const std::string& axis);

// Random directions (in_plane: in the xy plane) keeping the lengths of M, drawn serially in cell
// order from the seed, so a seed always gives the same state.
void set_random(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, int seed, bool in_plane);

// A tanh wall along x of a width (metres) from a position (metres): the longitudinal component
// (1 x, 2 y, 3 z; its sign reverses the wall) turns from +|M| to -|M|, the transverse one peaks
// at the centre. Nothing for equal components or a width not above 0; a one-cell wall is its
// own centre.
void set_domain_wall(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, int longitudinal, int transverse, double width,
                     double position);

// A Neel (bloch false) or Bloch skyrmion in a relative rectangle, cut at the mesh edges: core
// along the orientation (1 +z, else -z), chirality 1 or else -1.
void set_skyrmion(VEC_VC<DBL3>& M, VEC_VC<DBL3>* M2, int orientation, int chirality, const Rect& rect, bool bloch);

}  // namespace magmesh
