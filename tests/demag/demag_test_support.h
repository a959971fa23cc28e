#pragma once

// Reference physics of the demag tensor, kernel, module and collection tests: direct sums of the field over
// the tensor on the padded grid, and the prism factors of Aharoni (1998).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "demag/DemagTFunc.h"

namespace demag_test {

// Demagnetising factor along z of a uniformly magnetised rectangular prism of sides 2a, 2b, 2c
// (a along x, b along y, c along z): A. Aharoni, J. Appl. Phys. 83, 3432 (1998), eq. (1).
inline double aharoni_Nz(double a, double b, double c)
{
    const double pi = 3.14159265358979323846;
    double abc = std::sqrt(a * a + b * b + c * c), ab = std::sqrt(a * a + b * b), bc = std::sqrt(b * b + c * c),
           ac = std::sqrt(a * a + c * c);
    double s = (b * b - c * c) / (2 * b * c) * std::log((abc - a) / (abc + a)) +
               (a * a - c * c) / (2 * a * c) * std::log((abc - b) / (abc + b)) +
               b / (2 * c) * std::log((ab + a) / (ab - a)) + a / (2 * c) * std::log((ab + b) / (ab - b)) +
               c / (2 * a) * std::log((bc - b) / (bc + b)) + c / (2 * b) * std::log((ac - a) / (ac + a)) +
               2 * std::atan(a * b / (c * abc)) + (a * a * a + b * b * b - 2 * c * c * c) / (3 * a * b * c) +
               (a * a + b * b - 2 * c * c) / (3 * a * b * c) * abc + c / (a * b) * (ac + bc) -
               (ab * ab * ab + bc * bc * bc + ac * ac * ac) / (3 * a * b * c);
    return s / pi;
}

// (Nxx, Nyy, Nzz) of a prism of sides L
inline DBL3 prism_factors(const DBL3& L)
{
    double a = L.x / 2, b = L.y / 2, c = L.z / 2;
    return DBL3(aharoni_Nz(b, c, a), aharoni_Nz(c, a, b), aharoni_Nz(a, b, c));
}

inline int wrap(int v, int n) { return ((v % n) + n) % n; }

// The tensor between a source and a destination on the padded grid N: diagonal (xx, yy, zz) and
// off-diagonal (xy, xz, yz) at position p (offset p, or p - N above N/2).
struct Tensor {
    INT3 N;
    std::vector<DBL3> diag, odiag;
};

// H_dst(i) += sum_j T(i - j) M_src(j), both on n cells, offsets wrapped onto N (the padding makes
// this the open-boundary sum; N = n along a periodic axis makes it the periodic one).
inline void direct_sum(const Tensor& T, const INT3& n, const std::vector<DBL3>& M, std::vector<DBL3>& H)
{
    for (int iz = 0; iz < n.z; iz++)
        for (int iy = 0; iy < n.y; iy++)
            for (int ix = 0; ix < n.x; ix++) {
                DBL3 h;
                for (int jz = 0; jz < n.z; jz++)
                    for (int jy = 0; jy < n.y; jy++)
                        for (int jx = 0; jx < n.x; jx++) {
                            size_t p = wrap(ix - jx, T.N.x) + (size_t)T.N.x * (wrap(iy - jy, T.N.y) + (size_t)T.N.y * wrap(iz - jz, T.N.z));
                            const DBL3 d = T.diag[p], o = T.odiag[p];
                            const DBL3 m = M[jx + n.x * (jy + n.y * jz)];
                            h += DBL3(d.x * m.x + o.x * m.y + o.y * m.z, o.x * m.x + d.y * m.y + o.z * m.z,
                                      o.y * m.x + o.z * m.y + d.z * m.z);
                        }
                H[ix + n.x * (iy + n.y * iz)] += h;
            }
}

// Along a periodic axis the tensor sums the images p*N + i of every position i, so positions i and
// N - i see image windows that differ by their outermost terms and the laid-out tensor is even (or
// odd) only up to those terms. The real kernels hold the part of each element with its parity
// along each periodic axis; this is that part, the tensor the FFT convolution applies.
inline Tensor parity_part(const Tensor& T, const INT3& images)
{
    Tensor out = T;
    const INT3 N = T.N;
    // parities along x, y, z: diagonal even; xy (-,-,+), xz (-,+,-), yz (+,-,-)
    const DBL3 odd_x(-1, -1, 1), odd_y(-1, 1, -1), odd_z(1, -1, -1);
    for (int axis = 0; axis < 3; axis++) {
        if (!(axis == 0 ? images.x : axis == 1 ? images.y : images.z)) continue;
        Tensor src = out;
        for (int z = 0; z < N.z; z++)
            for (int y = 0; y < N.y; y++)
                for (int x = 0; x < N.x; x++) {
                    int mx = axis == 0 ? wrap(-x, N.x) : x, my = axis == 1 ? wrap(-y, N.y) : y, mz = axis == 2 ? wrap(-z, N.z) : z;
                    size_t p = x + (size_t)N.x * (y + (size_t)N.y * z), q = mx + (size_t)N.x * (my + (size_t)N.y * mz);
                    const DBL3 s = axis == 0 ? odd_x : axis == 1 ? odd_y : odd_z;
                    out.diag[p] = (src.diag[p] + src.diag[q]) * 0.5;
                    out.odiag[p] = DBL3(src.odiag[p].x + s.x * src.odiag[q].x, src.odiag[p].y + s.y * src.odiag[q].y,
                                        src.odiag[p].z + s.z * src.odiag[q].z) * 0.5;
                }
    }
    return out;
}

inline VEC<DBL3> tensor_grid(const INT3& N)
{
    VEC<DBL3> v;
    v.assign_n(SZ3(N.x, N.y, N.z), DBL3());
    return v;
}

// Single-mesh tensor (-N) of n cells of shape hr on grid N, with periodic images when any is set.
inline Tensor single_mesh_tensor(const INT3& n, const INT3& N, const DBL3& hr, const INT3& images = INT3())
{
    DemagTFunc dtf;
    Tensor T;
    T.N = N;
    VEC<DBL3> D = tensor_grid(N);
    const bool pbc = images.x || images.y || images.z;
    if (n.z == 1) {
        std::vector<double> xy((size_t)N.x * N.y);
        EXPECT_TRUE(pbc ? dtf.CalcTens2D_Ldia_PBC(D, N, hr, true, 40, images.x, images.y, images.z)
                        : dtf.CalcTens2D_Ldia(D, n, N, hr, true, true, 40));
        T.diag = D.get_vector();
        EXPECT_TRUE(pbc ? dtf.CalcTens2D_Lodia_PBC(xy, N, hr, true, 40, images.x, images.y, images.z)
                        : dtf.CalcTens2D_Lodia(xy, n, N, hr, true, 40));
        for (double v : xy) T.odiag.push_back(DBL3(v, 0, 0));
    }
    else {
        EXPECT_TRUE(pbc ? dtf.CalcTens3D_Ldia_PBC(D, N, hr, true, 40, images.x, images.y, images.z)
                        : dtf.CalcTens3D_Ldia(D, n, N, hr, true, true, 40));
        T.diag = D.get_vector();
        EXPECT_TRUE(pbc ? dtf.CalcTens3D_Lodia_PBC(D, N, hr, true, 40, images.x, images.y, images.z)
                        : dtf.CalcTens3D_Lodia(D, n, N, hr, true, 40));
        T.odiag = D.get_vector();
    }
    return T;
}

inline std::vector<DBL3> random_field(size_t count, unsigned seed, double scale = 1.0)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<DBL3> v(count);
    for (DBL3& e : v) e = DBL3(u(gen), u(gen), u(gen)) * scale;
    return v;
}

inline double max_abs(const std::vector<DBL3>& v)
{
    double m = 0;
    for (const DBL3& e : v) m = std::max({m, std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)});
    return m;
}

inline double max_diff(const std::vector<DBL3>& a, const std::vector<DBL3>& b)
{
    double m = 0;
    for (size_t i = 0; i < a.size(); i++) {
        DBL3 d = a[i] - b[i];
        m = std::max({m, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    return m;
}

}  // namespace demag_test
