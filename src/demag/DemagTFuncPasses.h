#pragma once

// The two loops that lay a tensor on the padded grid, shared by every DemagTFunc calculation:
//  - mirror_pass: the non-negative in-plane offsets (and z offsets when the tensor is even in z),
//    written once and mirrored along every axis, with the parities of the elements (diagonal even;
//    Nxy odd in x and y, Nxz in x and z, Nyz in y and z);
//  - general_pass: every offset of a box, written once at its wrapped index (a shift with an
//    in-plane component breaks the mirror symmetry).
// Both sum each element over the periodic images of the source (plain running sums, image
// numbers x outermost, z innermost), and take an image term from the exact provider inside the
// asymptotic distance and from the asymptotic evaluator beyond it.
//
// Image windows are symmetric about the source: grid position i along a periodic axis stands for
// the offset c nearest to zero (c = i up to N/2, else i - N) and sums the images c + pN for
// |p| <= images; the position N/2 of an even period is its own mirror and sums the 2 images + 2
// offsets N/2 + pN, p = -images - 1 .. images, a window symmetric about zero. With the mirror pass
// the element at N - i is then the element at i with its parity applied, bit for bit, as the
// infinite sum is, and an element odd along an axis is zero at a position that is its own mirror.

#include <omp.h>

#include <cstddef>

#include "core/HostDevice.h"
#include "core/VAL.h"
#include "demag/DemagTFuncFormulas.h"

namespace demag_pass {

// a shift with no in-plane component (within the formulas' tolerance)
TAVIK_HD inline bool in_plane_zero(const DBL3& shift)
{
    using demag_formula::TOL;
    return shift.x > -TOL && shift.x < TOL && shift.y > -TOL && shift.y < TOL;
}

struct Geometry {
    // padded grid: the period of the images along each axis
    INT3 N;
    // image numbers (non-negative)
    INT3 images;
    // spacing of the offsets (the destination cell size)
    DBL3 h;
    // displacement added to every offset
    DBL3 shift;
    // -1 when -N is stored
    double sign = 1.0;
    // factor applied to the asymptotic terms
    double asymptotic_scale = 1.0;
    // added to the z displacement of the asymptotic terms (centre-to-centre distance of cells
    // whose z offsets are measured between their lower faces)
    double asymptotic_dz = 0.0;
    int asymptotic_distance = 40;
};

TAVIK_HD inline size_t wrap(long long v, int n)
{
    long long r = v % n;
    return (size_t)(r < 0 ? r + n : r);
}

TAVIK_HD inline size_t grid_index(long long i, long long j, long long k, const INT3& N)
{
    return wrap(i, N.x) + wrap(j, N.y) * (size_t)N.x + wrap(k, N.z) * (size_t)N.x * (size_t)N.y;
}

TAVIK_HD inline void store(DBL3* out, size_t idx, const DBL3& v) { out[idx] = v; }
// the one-layer Nxy list
TAVIK_HD inline void store(double* out, size_t idx, const DBL3& v) { out[idx] = v.x; }
// three separate arrays, one per component (the GPU calculator's outputs)
struct SplitOut {
    double* x;
    double* y;
    double* z;
};
TAVIK_HD inline void store(const SplitOut& out, size_t idx, const DBL3& v)
{
    out.x[idx] = v.x;
    out.y[idx] = v.y;
    out.z[idx] = v.z;
}

// The output holds exactly the padded grid.
inline bool grid_fits(size_t out_size, const INT3& N)
{
    if (N.x < 1 || N.y < 1 || N.z < 1) return false;
    return (size_t)N.x * (size_t)N.y * (size_t)N.z == out_size;
}

// Offsets -(n-1) .. n-1 wrapped onto N positions never meet: N >= 2n - 1 along every axis the
// loops run over (z only in 3D).
inline bool counts_fit(const INT3& n, const INT3& N, bool three_d)
{
    if (n.x < 0 || n.y < 0 || n.z < 0) return false;
    bool ok = 2LL * n.x - 1 <= N.x && 2LL * n.y - 1 <= N.y;
    if (three_d) ok = ok && 2LL * n.z - 1 <= N.z;
    return ok;
}

// Along a periodic axis of period n: the offset nearest to zero that grid position i stands for.
TAVIK_HD inline int centred_offset(int i, int n) { return 2 * i <= n ? i : i - n; }

// The lowest image number of the window of offset c along an axis with the given images (the
// highest is images): one more below for the offset n/2 of an even period, its own mirror.
TAVIK_HD inline int lowest_image(int c, int n, int images) { return -images - (images && 2 * c == n ? 1 : 0); }

// A position that is its own mirror along an axis of period n (offset 0, or n/2 of an even period).
TAVIK_HD inline bool self_mirror(int i, int n) { return i == 0 || 2 * i == n; }

// Mirror pass. L: loop counts along the axes without images (along an axis with images the
// positions 0 .. N/2 are computed). With mirror_z the z offsets run over 0 .. L.z - 1 and are
// mirrored like x and y (the exact provider gets |Z|); without it they run over
// -(L.z - 1) .. L.z - 1, signed, with no z images (a z shift). exact(aX, aY, Z) takes the
// magnitudes of the in-plane offsets; asym(x, y, z) the displacement; off-diagonal terms get the
// signs of the offsets.
// The loop counts of the mirror pass: positions i in 0 .. lx - 1, j in 0 .. ly - 1, k in k0 .. k1 - 1.
struct MirrorRange {
    int lx, ly, k0, k1;
    TAVIK_HD long long count() const { return (long long)lx * ly * (k1 - k0); }
};

TAVIK_HD inline MirrorRange mirror_range(const Geometry& g, INT3 L, bool mirror_z)
{
    const INT3 N = g.N, im = g.images;
    MirrorRange r;
    r.ly = im.y ? N.y / 2 + 1 : L.y;
    r.lx = im.x ? N.x / 2 + 1 : L.x;
    r.k0 = mirror_z ? 0 : -(L.z - 1);
    r.k1 = mirror_z ? (im.z ? N.z / 2 + 1 : L.z) : L.z;
    return r;
}

// One position (i, j, k) of the mirror pass: its image sum, stored at the position and its
// mirrors. Every position writes its own mirrors only, so positions may run in any order or at once.
template <bool Diag, typename Out, typename Asym, typename Exact>
TAVIK_HD void mirror_item(const Out& out, const Geometry& g, bool mirror_z, int i, int j, int k, const Asym& asym,
                          const Exact& exact)
{
    using namespace demag_formula;
    const INT3 N = g.N, im = g.images;
    const int rz = mirror_z ? im.z : 0;
    const double uz_shift = g.shift.z / g.h.z;

    DBL3 sum;
    for (int p = lowest_image(i, N.x, im.x); p <= im.x; p++) {
        for (int q = lowest_image(j, N.y, im.y); q <= im.y; q++) {
            for (int r = mirror_z ? lowest_image(k, N.z, rz) : 0; r <= rz; r++) {
                long long X = i + (long long)p * N.x, Y = j + (long long)q * N.y;
                long long Z = k + (long long)r * N.z;
                long long aX = X < 0 ? -X : X, aY = Y < 0 ? -Y : Y;
                long long cZ = (mirror_z && Z < 0) ? -Z : Z;
                DBL3 t;
                if (exact_zshifted(aX, aY, (double)cZ + uz_shift, g.asymptotic_distance))
                    t = exact((int)aX, (int)aY, (int)cZ);
                else
                    t = asym((double)aX * g.h.x, (double)aY * g.h.y, (double)cZ * g.h.z + g.shift.z + g.asymptotic_dz) *
                        g.asymptotic_scale;
                if constexpr (!Diag) {
                    double sx = sign_of(X), sy = sign_of(Y), sz = mirror_z ? sign_of(Z) : 1.0;
                    t.x *= sx * sy;
                    t.y *= sx * sz;
                    t.z *= sy * sz;
                }
                sum += t * g.sign;
            }
        }
    }
    if constexpr (!Diag) {
        // the terms of a window symmetric about zero cancel in pairs
        const bool zx = self_mirror(i, N.x), zy = self_mirror(j, N.y), zz = mirror_z && self_mirror(k, N.z);
        if (zx || zy) sum.x = 0.0;
        if (zx || zz) sum.y = 0.0;
        if (zy || zz) sum.z = 0.0;
    }
    for (int mx = 0; mx < 2; mx++) {
        if (mx && self_mirror(i, N.x)) continue;
        for (int my = 0; my < 2; my++) {
            if (my && self_mirror(j, N.y)) continue;
            for (int mz = 0; mz < 2; mz++) {
                if (mz && (!mirror_z || self_mirror(k, N.z))) continue;
                DBL3 v = sum;
                if constexpr (!Diag) {
                    if (mx) { v.x = -v.x; v.y = -v.y; }
                    if (my) { v.x = -v.x; v.z = -v.z; }
                    if (mz) { v.y = -v.y; v.z = -v.z; }
                }
                store(out, grid_index(mx ? -i : i, my ? -j : j, mz ? -k : k, N), v);
            }
        }
    }
}

template <bool Diag, typename Out, typename Asym, typename Exact>
void mirror_pass(Out* out, const Geometry& g, INT3 L, bool mirror_z, const Asym& asym, const Exact& exact)
{
    const MirrorRange R = mirror_range(g, L, mirror_z);

#pragma omp parallel for schedule(static)
    for (int j = 0; j < R.ly; j++)
        for (int k = R.k0; k < R.k1; k++)
            for (int i = 0; i < R.lx; i++) mirror_item<Diag>(out, g, mirror_z, i, j, k, asym, exact);
}

// General pass over the offsets lo .. hi (inclusive) along each axis (0 .. N - 1 along an axis with
// images, each position standing for its centred offset). exact(X, Y, Z, x, y, z) takes the signed
// cell offset of the image and its displacement.
// One position (i, j, k) of the general pass, written at its wrapped index.
template <typename Out, typename Asym, typename Exact>
TAVIK_HD void general_item(const Out& out, const Geometry& g, int i, int j, int k, const Asym& asym, const Exact& exact)
{
    using namespace demag_formula;
    const INT3 N = g.N, im = g.images;
    const DBL3 u_shift(g.shift.x / g.h.x, g.shift.y / g.h.y, g.shift.z / g.h.z);

    // offsets nearest to zero along the periodic axes
    const int ci = im.x ? centred_offset(i, N.x) : i, cj = im.y ? centred_offset(j, N.y) : j,
              ck = im.z ? centred_offset(k, N.z) : k;
    DBL3 sum;
    for (int p = lowest_image(ci, N.x, im.x); p <= im.x; p++) {
        for (int q = lowest_image(cj, N.y, im.y); q <= im.y; q++) {
            for (int r = lowest_image(ck, N.z, im.z); r <= im.z; r++) {
                long long X = ci + (long long)p * N.x, Y = cj + (long long)q * N.y;
                long long Z = ck + (long long)r * N.z;
                double x = (double)X * g.h.x + g.shift.x, y = (double)Y * g.h.y + g.shift.y,
                       z = (double)Z * g.h.z + g.shift.z;
                DBL3 t;
                if (exact_displacement((double)X + u_shift.x, (double)Y + u_shift.y, (double)Z + u_shift.z,
                                       g.asymptotic_distance))
                    t = exact((int)X, (int)Y, (int)Z, x, y, z);
                else
                    t = asym(x, y, z + g.asymptotic_dz) * g.asymptotic_scale;
                sum += t * g.sign;
            }
        }
    }
    store(out, grid_index(i, j, k, N), sum);
}

template <typename Asym, typename Exact>
void general_pass(DBL3* out, const Geometry& g, INT3 lo, INT3 hi, const Asym& asym, const Exact& exact)
{
#pragma omp parallel for schedule(static)
    for (int j = lo.y; j <= hi.y; j++)
        for (int k = lo.z; k <= hi.z; k++)
            for (int i = lo.x; i <= hi.x; i++) general_item(out, g, i, j, k, asym, exact);
}

} // namespace demag_pass
