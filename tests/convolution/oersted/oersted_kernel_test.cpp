// The Oersted kernel: the generating function, the parities of the real-space tensor, the zero
// frequencies of the odd components, and the convolution of a single current cell against the
// real-space tensor at every offset.

#include <gtest/gtest.h>

#include <cmath>

#include "convolution/Convolution.h"
#include "convolution/OerstedKernel.h"
#include "convolution/OerstedKernelFormulas.h"

namespace {

class KernelOwner : public Convolution<KernelOwner, OerstedKernel> {
public:
    static std::string type_name_text() { return "class KernelOwner"; }
    KernelOwner(SZ3 n_, DBL3 h_) : Convolution(n_, h_) {}
};

double max_abs(const VEC<DBL3>& v)
{
    double m = 0.0;
    for (size_t i = 0; i < v.linear_size(); i++)
        m = std::max({m, std::fabs(v[i].x), std::fabs(v[i].y), std::fabs(v[i].z)});
    return m;
}

TEST(OerstedFormula, GeneratingFunctionOnTheNegativeAxes)
{
    // r + z = 0 (and r + x = 0, r + y = 0) on the negative axes: finite, and odd in z there
    for (double z : {-1.0, -3.5e-9, -2.0}) {
        EXPECT_TRUE(std::isfinite(oersted_formula::F(0.0, 0.0, z))) << z;
        EXPECT_TRUE(std::isfinite(oersted_formula::F(z, 0.0, 0.0))) << z;
        EXPECT_TRUE(std::isfinite(oersted_formula::F(0.0, z, 0.0))) << z;
    }
    EXPECT_EQ(oersted_formula::F(0.0, 0.0, 0.0), 0.0);
    // the stable logarithm for negative arguments agrees with the direct one where both are exact
    const double x = 0.3, y = -1.2, z = -0.7;
    const double r = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(oersted_formula::log_r_plus(z, r, x * x + y * y), std::log(r + z), 1e-14);
}

TEST(OerstedKernel, RealSpaceTensorParities)
{
    const SZ3 n(4, 3, 5);
    KernelOwner k(n, DBL3(5e-9, 4e-9, 3e-9));
    ASSERT_FALSE(k.convolution_error_on_create);
    VEC<DBL3> T;
    ASSERT_TRUE(k.FillRealSpaceTensor(T));
    const SZ3 N = k.N;
    auto at = [&](int ox, int oy, int oz) {
        return T[(ox + (int)N.x) % N.x + N.x * ((oy + (int)N.y) % N.y + N.y * ((oz + (int)N.z) % N.z))];
    };
    const double scale = max_abs(T);
    ASSERT_GT(scale, 0.0);
    // components on their odd axis's zero plane are rounding residues of the 27-point sum
    const double tol = 1e-10 * scale;

    // zero at the origin: every component is odd along one axis
    EXPECT_NEAR(at(0, 0, 0).x, 0.0, tol);
    EXPECT_NEAR(at(0, 0, 0).y, 0.0, tol);
    EXPECT_NEAR(at(0, 0, 0).z, 0.0, tol);

    for (int oz = 0; oz < (int)n.z; oz++)
        for (int oy = 0; oy < (int)n.y; oy++)
            for (int ox = 0; ox < (int)n.x; ox++) {
                const DBL3 K = at(ox, oy, oz);
                // Kxy odd in z only, Kxz odd in y only, Kyz odd in x only
                for (auto [sx, sy, sz] : {std::tuple{-1, 1, 1}, std::tuple{1, -1, 1}, std::tuple{1, 1, -1},
                                          std::tuple{-1, -1, -1}}) {
                    const DBL3 M = at(sx * ox, sy * oy, sz * oz);
                    EXPECT_NEAR(M.x, sz * K.x, tol) << ox << " " << oy << " " << oz;
                    EXPECT_NEAR(M.y, sy * K.y, tol) << ox << " " << oy << " " << oz;
                    EXPECT_NEAR(M.z, sx * K.z, tol) << ox << " " << oy << " " << oz;
                }
            }
    // the middle planes of the padded grid are never written
    for (int j = 0; j < (int)N.y; j++)
        for (int i = 0; i < (int)N.x; i++) EXPECT_EQ(at(i, j, (int)n.z), DBL3());
}

TEST(OerstedKernel, OddComponentsVanishAtZeroFrequency)
{
    KernelOwner k(SZ3(6, 5, 4), DBL3(2e-9, 3e-9, 5e-9));
    ASSERT_FALSE(k.Calculate_Oersted_Kernels_3D());
    const VEC<DBL3>& K = k.oe_kernel;
    ASSERT_EQ(K.size(), SZ3(k.N.x / 2 + 1, k.N.y / 2 + 1, k.N.z / 2 + 1));
    const double tol = 1e-12 * max_abs(K);
    for (size_t kz = 0; kz < K.n.z; kz++)
        for (size_t ky = 0; ky < K.n.y; ky++)
            for (size_t kx = 0; kx < K.n.x; kx++) {
                const DBL3 v = K[kx + K.n.x * (ky + K.n.y * kz)];
                if (kx == 0) {
                    EXPECT_NEAR(v.z, 0.0, tol);
                }
                if (ky == 0) {
                    EXPECT_NEAR(v.y, 0.0, tol);
                }
                if (kz == 0) {
                    EXPECT_NEAR(v.x, 0.0, tol);
                }
            }
}

// One current cell at s: H(o) = K(o - s) J at every cell o, for J along each axis.
TEST(OerstedKernel, SingleCurrentCellGivesTheRealSpaceTensor)
{
    struct Case {
        SZ3 n;
        DBL3 h;
        INT3 source;
    };
    for (const Case& c : {Case{SZ3(5, 4, 3), DBL3(5e-9, 3e-9, 4e-9), INT3(2, 1, 1)},
                          Case{SZ3(3, 6, 2), DBL3(1e-9, 1e-9, 2e-9), INT3(0, 5, 1)}}) {
        KernelOwner k(c.n, c.h);
        ASSERT_FALSE(k.Calculate_Oersted_Kernels_3D());
        VEC<DBL3> T;
        ASSERT_TRUE(k.FillRealSpaceTensor(T));
        const double tol = 1e-10 * max_abs(T);
        const SZ3 N = k.N;
        auto tensor = [&](int ox, int oy, int oz) {
            return T[(ox + (int)N.x) % N.x + N.x * ((oy + (int)N.y) % N.y + N.y * ((oz + (int)N.z) % N.z))];
        };
        const int s = c.source.x + (int)c.n.x * (c.source.y + (int)c.n.y * c.source.z);

        for (int axis = 0; axis < 3; axis++) {
            const DBL3 J = axis == 0 ? DBL3(1, 0, 0) : axis == 1 ? DBL3(0, 1, 0) : DBL3(0, 0, 1);
            VEC<DBL3> in(c.n), out(c.n);
            in[s] = J;
            k.Convolute_3D(in, out, true);
            for (int z = 0; z < (int)c.n.z; z++)
                for (int y = 0; y < (int)c.n.y; y++)
                    for (int x = 0; x < (int)c.n.x; x++) {
                        const DBL3 K = tensor(x - c.source.x, y - c.source.y, z - c.source.z);
                        const DBL3 expected(K.x * J.y + K.y * J.z, -K.x * J.x + K.z * J.z, -K.y * J.x - K.z * J.y);
                        const DBL3 H = out[x + c.n.x * (y + c.n.y * z)];
                        EXPECT_NEAR(H.x, expected.x, tol) << axis << ": " << x << " " << y << " " << z;
                        EXPECT_NEAR(H.y, expected.y, tol) << axis << ": " << x << " " << y << " " << z;
                        EXPECT_NEAR(H.z, expected.z, tol) << axis << ": " << x << " " << y << " " << z;
                        // no field along the current
                        EXPECT_NEAR(axis == 0 ? H.x : axis == 1 ? H.y : H.z, 0.0, tol);
                    }
        }
    }
}

}  // namespace
