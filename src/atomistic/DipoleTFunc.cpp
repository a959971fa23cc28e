/*
 * Evaluates the point-dipole tensor over a padded convolution grid, summing periodic images where
 * an axis has them. Each grid index is turned into a list of displacements per axis, and fill adds
 * up a tensor element for every combination of the three lists. The diagonal and off-diagonal
 * tensors share that walk and differ only in the element they supply. Zero displacement is handled
 * apart, since the dipole formula divides by the distance cubed.
 */
#include "atomistic/DipoleTFunc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CellThreads.h"
#include "demag/DemagTFunc.h"
#include "solvers/ODEDefs.h"

namespace {

using ode_constants::MUB;
constexpr double FOUR_PI = 12.566370614359172;

// the displacements (in cells) that grid index i stands for along one axis: one without images
// (none on the middle plane), 2P + 1 along a periodic axis
struct AxisOffsets {
    int first = 0, count = 0, step = 0;
};

AxisOffsets axis_offsets(int i, int n, int N, int images)
{
    AxisOffsets a;
    if (images) {
        // centred on the nearest copy, so that the tensor has the parities its transform keeps
        const int nearest = i <= N / 2 ? i : i - N;
        // With N = 8, one image and i = 6, nearest is -2 and first is -10, so the displacements
        // are -10, -2 and 6.
        a.first = nearest - images * N;
        a.count = 2 * images + 1;
        a.step = N;
        return a;
    }
    // With n = 4 and N = 8, indices 0 to 3 stand for themselves, 5 to 7 become -3 to -1, and 4
    // keeps a count of 0.
    if (i < n) a = {i, 1, 0};
    else if (i > N - n) a = {i - N, 1, 0};
    return a;
}

// calls fn(x, y, z) (metres) for every displacement grid cell (i, j, k) stands for
template <typename Fn>
void for_each_displacement(int i, int j, int k, const SZ3& n, const SZ3& N, const INT3& im, Fn&& fn)
{
    const AxisOffsets ax = axis_offsets(i, (int)n.x, (int)N.x, im.x), ay = axis_offsets(j, (int)n.y, (int)N.y, im.y),
                      az = axis_offsets(k, (int)n.z, (int)N.z, im.z);
    // A count of 0 on one axis empties the whole nest, which is how a middle plane stays zero.
    for (int c = 0; c < az.count; c++)
        for (int b = 0; b < ay.count; b++)
            for (int a = 0; a < ax.count; a++)
                fn(ax.first + a * ax.step, ay.first + b * ay.step, az.first + c * az.step);
}

// A negative count would give axis_offsets a negative number of copies; with the sign dropped, -2
// means the same five copies as 2.
INT3 image_counts(const INT3& im) { return INT3(std::abs(im.x), std::abs(im.y), std::abs(im.z)); }

template <typename Element>
bool fill(VEC<DBL3>& D, const SZ3& n, const SZ3& N, const INT3& images, Element&& element)
{
    if (D.linear_size() != N.x * N.y * N.z) return false;
    D.set(DBL3());
    const INT3 im = image_counts(images);
    DBL3* d = D.data();
    // The loop below is shared out over j and each (i, j, k) writes its own element of d, so
    // threads need no locking as long as element changes no shared state.
    const int Nz = (int)N.z, Ny = (int)N.y, Nx = (int)N.x;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(Ny * Nz * Nx))
    for (int j = 0; j < Ny; j++)
        for (int k = 0; k < Nz; k++)
            for (int i = 0; i < Nx; i++) {
                DBL3 v;
                for_each_displacement(i, j, k, n, N, im, [&](int dx, int dy, int dz) { v += element(dx, dy, dz); });
                d[i + (size_t)Nx * (j + (size_t)Ny * k)] = v;
            }
    return true;
}

}  // namespace

DBL3 DipoleTFunc::SelfDemag(const DBL3& h)
{
    // The factors depend on shape alone, so the edges are scaled to at most 1: (2, 2, 4) nm
    // becomes (0.5, 0.5, 1). Each axis then takes its turn as the first argument.
    const DBL3 r = h / std::max({h.x, h.y, h.z});
    DemagTFunc dtf;
    return DBL3(dtf.SelfFactors(r.x, r.y, r.z), dtf.SelfFactors(r.y, r.x, r.z), dtf.SelfFactors(r.z, r.y, r.x));
}

DBL3 DipoleTFunc::SelfDemag_PBC(const DBL3& h, const DBL3& n, const INT3& images)
{
    DBL3 D;
    // The counts are used with their sign here, so they must not be negative: -1 would leave the
    // loop empty and D zero.
    for (int a = -images.x; a <= images.x; a++)
        for (int b = -images.y; b <= images.y; b++)
            for (int c = -images.z; c <= images.z; c++) {
                const int dx = (int)(a * n.x), dy = (int)(b * n.y), dz = (int)(c * n.z);
                if (dx == 0 && dy == 0 && dz == 0) {
                    // The cell itself acts as a uniformly magnetised cuboid, while its images
                    // below count as point dipoles.
                    const DBL3 N = SelfDemag(h);
                    D += N * (-MUB / (h.x * h.y * h.z));
                    continue;
                }
                const DBL3 r(dx * h.x, dy * h.y, dz * h.z);
                const double rn = r.norm(), e = MUB / (FOUR_PI * rn * rn * rn);
                D += DBL3(3 * (r.x / rn) * (r.x / rn) - 1, 3 * (r.y / rn) * (r.y / rn) - 1, 3 * (r.z / rn) * (r.z / rn) - 1) * e;
            }
    return D;
}

bool DipoleTFunc::CalcDiagTens(VEC<DBL3>& D, const SZ3& n, const SZ3& N, const DBL3& h, bool include_self, const INT3& images)
{
    const DBL3 self = include_self ? SelfDemag(h) * (-MUB / (h.x * h.y * h.z)) : DBL3();
    return fill(D, n, N, images, [&](int i, int j, int k) {
        // The arguments are displacements in cells and may be negative. Zero comes up only for
        // grid cell 0 without an image shift, so self is added once, even in a periodic sum.
        if (!i && !j && !k) return self;
        const DBL3 r(i * h.x, j * h.y, k * h.z);
        const double rn = r.norm(), e = MUB / (FOUR_PI * rn * rn * rn);
        return DBL3(3 * (r.x / rn) * (r.x / rn) - 1, 3 * (r.y / rn) * (r.y / rn) - 1, 3 * (r.z / rn) * (r.z / rn) - 1) * e;
    });
}

bool DipoleTFunc::CalcOffDiagTens(VEC<DBL3>& D, const SZ3& n, const SZ3& N, const DBL3& h, const INT3& images)
{
    return fill(D, n, N, images, [&](int i, int j, int k) {
        // By symmetry a uniformly magnetised cuboid has no off-diagonal field of its own, so there
        // is no include_self here.
        if (!i && !j && !k) return DBL3();
        const DBL3 r(i * h.x, j * h.y, k * h.z);
        const double rn = r.norm(), e = 3.0 * MUB / (FOUR_PI * rn * rn * rn);
        const DBL3 u = r / rn;
        return DBL3(u.x * u.y, u.x * u.z, u.y * u.z) * e;
    });
}
