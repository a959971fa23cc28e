#pragma once

// Spatial-variation generators: fill a VEC of doubles with a pattern over a rectangle (random values,
// jagged bilinear surfaces, ablation rims, a bitmap, soft-edged defect disks, straight fault bands).
// Each first sizes the array (VEC::resize with the cell size and rectangle given; the two-dimensional
// ones on a single layer as thick as the rectangle), then computes every cell. Positions are relative to
// rect.s. Every random draw is made in serial code from state 0 of a ThreadRandom built from the seed,
// so a seed gives the same map whatever the thread count.
//
// These are free functions taking the array first.

#include <omp.h>

#include <cmath>
#include <vector>

#include "core/ThreadRandom.h"
#include "core/VEC.h"
#include "core/VEC_generators_interp.h"

namespace gen_detail {

// the cell size of a one-layer map: z replaced by the rectangle's thickness
inline DBL3 one_layer(const DBL3& h, const Rect& rect) { return DBL3(h.x, h.y, rect.e.z - rect.s.z); }

inline bool sized(const VEC<double>& v) { return v.n.dim() > 0 && v.quantity.size() == v.n.dim(); }

// round(value) as an int count; 0 for values that give no usable count (not positive, not a number, or
// beyond an int)
inline int count_of(double value)
{
    double r = std::round(value);
    if (!(r >= 1.0) || r > 2147483647.0) return 0;
    return (int)r;
}

// integer rounding half away from zero, limited to [lo, hi] before conversion
inline int round_clamped(double value, int lo, int hi)
{
    double r = std::round(value);
    if (!(r > (double)lo)) return lo;
    if (r >= (double)hi) return hi;
    return (int)r;
}

// block size in cells of a spacing; 0 when it rounds below one cell
inline int block_cells(double spacing, double h, int n)
{
    double s = std::round(spacing / h);
    if (!(s >= 1.0)) return 0;
    return s >= (double)n ? n : (int)s;
}

} // namespace gen_detail

// Every cell a value in (min, max), drawn in cell-index order.
inline bool generate_random(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, int seed)
{
    if (!v.resize(h, rect) || !gen_detail::sized(v)) return false;
    ThreadRandom rnd(seed);
    for (double& q : v.quantity) q = rnd.rand_range(range.x, range.y);
    return true;
}

// Random values at the corners of a square grid of the spacing, joined by bilinear surfaces (one layer).
// False when sizing fails or the spacing is 0 or rounds below one cell along x or y.
inline bool generate_jagged(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double spacing, int seed)
{
    if (!v.resize(gen_detail::one_layer(h, rect), rect) || !gen_detail::sized(v)) return false;
    if (spacing == 0.0) return false;
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    // a spacing below one cell would leave the corner grid without progress
    const int sx = gen_detail::block_cells(spacing, v.h.x, nx), sy = gen_detail::block_cells(spacing, v.h.y, ny);
    if (sx == 0 || sy == 0) return false;

    ThreadRandom rnd(seed);
    std::vector<double>& q = v.quantity;
    auto corner = [&](int x, int y) { q[x + y * nx] = rnd.rand_range(range.x, range.y); };
    for (int y = 0; y < ny; y += sy) {
        for (int x = 0; x < nx; x += sx) {
            corner(x, y);
            if (y == 0) corner(x, ny - 1);
        }
        corner(nx - 1, y);
    }
    corner(nx - 1, ny - 1);

    const double hx = v.h.x, hy = v.h.y;
    auto block_row = [&](int hr) {
        const int t = std::min(hr + sy, ny - 1);
        for (int A = 0; A < nx; A += sx) {
            const int B = std::min(A + sx, nx - 1);
            const double v11 = q[A + hr * nx], v12 = q[A + t * nx], v21 = q[B + hr * nx], v22 = q[B + t * nx];
            for (int y = hr; y <= t; y++)
                for (int x = A; x <= B; x++) {
                    if ((x == A || x == B) && (y == hr || y == t)) continue;
                    q[x + y * nx] = bilinear_interpolation_value(A * hx, hr * hy, B * hx, t * hy, v11, v12, v21, v22, DBL2(x * hx, y * hy));
                }
        }
    };
    // neighbouring block rows share an edge row: even and odd rows in two passes, so no cell is written
    // by two threads at once (both would store the same value)
    const int rows = (ny + sy - 1) / sy;
    for (int parity = 0; parity < 2; parity++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
        for (int r = parity; r < rows; r += 2) block_row(r * sy);
    }
    return true;
}

namespace gen_detail {

// Ablation rim: every cell min plus, per axis, (max - min) * F(d, w) in the band it lies in.
template <typename F>
bool ablation(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& xb, const DBL2& yb, const DBL2& zb, const DBL3& profile,
              const F& Ffn)
{
    if (!v.resize(h, rect) || !sized(v)) return false;
    const int nx = (int)v.n.x, ny = (int)v.n.y, nz = (int)v.n.z;
    const DBL3 S = v.rect.size(), hh = v.h;
    const double mn = profile.x, mx = profile.y;
    const DBL2 bands[3] = {xb, yb, zb};
    const double size[3] = {S.x, S.y, S.z};

    // contribution of axis a at centre coordinate c
    auto rim = [&](int a, double c) {
        const double f0 = bands[a].x, f1 = bands[a].y;
        const double w0 = f0 * size[a], w1 = f1 * size[a];
        if (f0 > 0.0 && c <= w0) return (mx - mn) * Ffn(c, w0, true);
        if (f1 > 0.0 && c >= size[a] - w1) return (mx - mn) * Ffn(size[a] - c, w1, false);
        return 0.0;
    };
    for (int k = 0; k < nz; k++) {
        const double cz = (k + 0.5) * hh.z;
        const double rz = rim(2, cz);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
        for (int j = 0; j < ny; j++) {
            const double ry = rim(1, (j + 0.5) * hh.y);
            for (int i = 0; i < nx; i++) v.quantity[i + (j + k * ny) * nx] = mn + rim(0, (i + 0.5) * hh.x) + ry + rz;
        }
    }
    return true;
}

} // namespace gen_detail

// Exponential rim: F = (exp((w - d)/L) - 1)/(exp(w/L) - 1), L = profile.z nm.
inline bool generate_ablation_exp(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& xb, const DBL2& yb, const DBL2& zb,
                                  const DBL3& profile)
{
    const double L = profile.z * 1e-9;
    return gen_detail::ablation(v, h, rect, xb, yb, zb, profile,
                                [L](double d, double w, bool) { return (std::exp((w - d) / L) - 1.0) / (std::exp(w / L) - 1.0); });
}

// Hyperbolic-tangent rim: F = 0.5 (tanh((w/2 - d)/L) + tanh(w/(2L))) / tanh(w/(2L)).
inline bool generate_ablation_tanh(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& xb, const DBL2& yb, const DBL2& zb,
                                   const DBL3& profile)
{
    const double L = profile.z * 1e-9;
    return gen_detail::ablation(v, h, rect, xb, yb, zb, profile, [L](double d, double w, bool) {
        const double t = std::tanh(w / (2 * L));
        return 0.5 * (std::tanh((w / 2 - d) / L) + t) / t;
    });
}

// Polynomial rim: F = ((w - d)/w)^P, P = round(profile.z), at least 1.
inline bool generate_ablation_pol(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& xb, const DBL2& yb, const DBL2& zb,
                                  const DBL3& profile)
{
    const int P = gen_detail::round_clamped(profile.z, 1, 1 << 20);
    return gen_detail::ablation(v, h, rect, xb, yb, zb, profile, [P](double d, double w, bool start) {
        // a start band lies at d = c from its face
        if (start) return std::pow(d - w, P) * std::pow(-w, -P);
        return std::pow((w - d) / w, P);
    });
}

// Layer 0 from a picture of nx*ny pixels of 4 bytes, rows from the top: offset + scale * first byte / 255.
// Cell size rect size / n. False when sizing fails or the image has another size (the array keeps its
// new size).
inline bool generate_from_bitmap(VEC<double>& v, const SZ3& n, const Rect& rect, double offset, double scale,
                                 const std::vector<unsigned char>& image)
{
    if (n.x == 0 || n.y == 0 || n.z == 0) return false;
    const DBL3 S = rect.size();
    if (!v.resize(DBL3(S.x / (double)n.x, S.y / (double)n.y, S.z / (double)n.z), rect) || !gen_detail::sized(v)) return false;
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    if (image.size() != (size_t)nx * ny * 4) return false;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++)
            v.quantity[i + j * nx] = offset + scale * ((double)image[4 * ((size_t)(ny - 1 - j) * nx + i)] * 0.00392156862745098);
    return true;
}

// Soft-edged disk of value dv and radius r around centre (relative; z not read) on layer 0: with w the
// distance from the centre over r, new = (dv + 1 + B (1 - dv)) 0.5 (1 - w) + w old, B = tanh(3 (w - 0.5)).
// Only cells with w <= 1 blend: beyond the disk the formula would extrapolate the old value.
inline void add_defect_disk(VEC<double>& v, double dv, double r, const DBL3& centre)
{
    if (!gen_detail::sized(v) || !(r > 0.0)) return;
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    const double hx = v.h.x, hy = v.h.y;
    const int i0 = gen_detail::round_clamped((centre.x - r) / hx, 0, nx), i1 = gen_detail::round_clamped((centre.x + r) / hx, 0, nx);
    const int j0 = gen_detail::round_clamped((centre.y - r) / hy, 0, ny), j1 = gen_detail::round_clamped((centre.y + r) / hy, 0, ny);
    for (int j = j0; j < j1; j++) {
        for (int i = i0; i < i1; i++) {
            const double dx = (i + 0.5) * hx - centre.x, dy = (j + 0.5) * hy - centre.y;
            const double w = std::sqrt(dx * dx + dy * dy) / r;
            if (w > 1.0) continue;
            const double B = std::tanh(3 * (w - 0.5));
            double& old = v.quantity[i + j * nx];
            old = (dv + 1 + B * (1 - dv)) * 0.5 * (1 - w) + w * old;
        }
    }
}

// Round defects: N = round(Sx Sy / spacing^2), each with a value in range, a diameter in diameters and a
// random centre, on a base value (one layer). False when sizing fails, the spacing is 0 or a diameter
// bound is not positive.
inline bool generate_defects(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double base, const DBL2& diameters,
                             double spacing, int seed)
{
    if (!v.resize(gen_detail::one_layer(h, rect), rect) || !gen_detail::sized(v)) return false;
    if (spacing == 0.0 || !(diameters.x > 0.0) || !(diameters.y > 0.0)) return false;
    ThreadRandom rnd(seed);
    v.set(base);
    const DBL3 S = v.rect.size();
    const int N = gen_detail::count_of(S.x * S.y / (spacing * spacing));
    for (int d = 0; d < N; d++) {
        const double value = rnd.rand_range(range.x, range.y);
        const double radius = (double)rnd.next_state() * 1.1641532185403987e-10 * (diameters.y - diameters.x) + diameters.x * 0.5;
        const double cy = rnd.rand_scaled(S.y);
        const double cx = rnd.rand_scaled(S.x);
        add_defect_disk(v, value, radius, DBL3(cx, cy, 0.0));
    }
    return true;
}

// Straight band of value val from S to E (relative; layer 0), half-width a = max(0.05 |E - S|, hy, hx),
// over the index box of the two end points. A line running down to the right (or up to the left) is
// drawn as the mirror image in y of the rising one, so every direction gives a band.
inline void add_fault_line(VEC<double>& v, DBL3 S, DBL3 E, double val)
{
    if (!gen_detail::sized(v)) return;
    const int nx = (int)v.n.x, ny = (int)v.n.y;
    const double hx = v.h.x, hy = v.h.y;
    if (S.x > E.x) std::swap(S, E);
    // a falling line: work in the frame mirrored at the mesh's y extent, where it rises
    const bool mirror = S.y > E.y;
    const double Ly = ny * hy;
    if (mirror) {
        S.y = Ly - S.y;
        E.y = Ly - E.y;
    }
    const double a = std::max({0.05 * (E - S).norm(), hy, hx});
    const int i0 = gen_detail::round_clamped(S.x / hx, 0, nx), i1 = gen_detail::round_clamped(E.x / hx, 0, nx);
    const int j0 = gen_detail::round_clamped(S.y / hy, 0, ny), j1 = gen_detail::round_clamped(E.y / hy, 0, ny);
    for (int jm = j0; jm < j1; jm++) {
        const int j = mirror ? ny - 1 - jm : jm;
        const double Y = (jm + 0.5) * hy;
        for (int i = i0; i < i1; i++) {
            const double X = (i + 0.5) * hx;
            const bool below_upper = (E.x - a - S.x) * (Y - S.y - a) - (E.y - S.y - a) * (X - S.x) < 0;
            const bool above_lower = (Y - S.y) * (E.x - S.x - a) - (X - S.x - a) * (E.y - a - S.y) >= 0;
            if (below_upper && above_lower) v.quantity[i + j * nx] = val;
        }
    }
}

// Faults: N = round(Sx Sy / spacing^2) bands with a value, a length and an angle (degrees) drawn from
// their ranges and a random centre, on a base value (one layer). False when sizing fails, the spacing is
// 0 or both length bounds are below the tolerance.
inline bool generate_faults(VEC<double>& v, const DBL3& h, const Rect& rect, const DBL2& range, double base, const DBL2& lengths,
                            const DBL2& angles, double spacing, int seed)
{
    if (!v.resize(gen_detail::one_layer(h, rect), rect) || !gen_detail::sized(v)) return false;
    if (spacing == 0.0 || (lengths.x < TOLERANCE_D && lengths.y < TOLERANCE_D)) return false;
    ThreadRandom rnd(seed);
    v.set(base);
    const DBL3 S = v.rect.size();
    const int N = gen_detail::count_of(S.x * S.y / (spacing * spacing));
    for (int f = 0; f < N; f++) {
        const double value = rnd.rand_range(range.x, range.y);
        const double L = rnd.rand_range(lengths.x, lengths.y);
        const double theta = (angles.y - angles.x) * ((double)rnd.next_state() * 4.06366133224381e-12) + angles.x * 0.017453292519943295;
        const double cy = rnd.rand_scaled(S.y);
        const double cx = rnd.rand_scaled(S.x);
        const double dx = std::cos(theta) * L / 2, dy = std::sin(theta) * L / 2;
        if (2 * dx > -TOLERANCE_D && 2 * dy > -TOLERANCE_D)
            add_fault_line(v, DBL3(cx - dx, cy - dy, 0.0), DBL3(cx + dx, cy + dy, 0.0), value);
        else
            add_fault_line(v, DBL3(cx + dx, cy + dy, 0.0), DBL3(cx - dx, cy - dy, 0.0), value);
    }
    return true;
}
