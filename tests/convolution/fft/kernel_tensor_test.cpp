#include <gtest/gtest.h>

#include "test_kernels.h"

using namespace convtest;

namespace {

// A random real component on the grid N with the given parity along each axis (+1 even, -1 odd):
// the mean of its eight reflections, each with its sign.
std::vector<double> symmetric_component(const SZ3& N, INT3 parity, unsigned seed)
{
    std::vector<double> r = random_values(N.dim(), seed), s(N.dim(), 0.0);
    auto at = [&](size_t x, size_t y, size_t z) { return x + N.x * (y + N.y * z); };
    for (size_t z = 0; z < N.z; z++)
        for (size_t y = 0; y < N.y; y++)
            for (size_t x = 0; x < N.x; x++) {
                double v = 0.0;
                for (int m = 0; m < 8; m++) {
                    size_t xr = (m & 1) ? (N.x - x) % N.x : x;
                    size_t yr = (m & 2) ? (N.y - y) % N.y : y;
                    size_t zr = (m & 4) ? (N.z - z) % N.z : z;
                    double sign = ((m & 1) ? parity.x : 1) * ((m & 2) ? parity.y : 1) * ((m & 4) ? parity.z : 1);
                    v += sign * r[at(xr, yr, zr)];
                }
                s[at(x, y, z)] = v / 8.0;
            }
    return s;
}

}  // namespace

// The transformed tensor equals the direct DFT of every component at the kept frequencies; the
// DFT of these parities is real.
TEST(KernelTensorFFT3D, EqualsDirectDFTOfEvenAndOddTensors)
{
    // (n, periodic images) giving even and odd padded grids, and a single layer
    struct Case {
        SZ3 n;
        INT3 pbc;
    };
    for (const Case& c : {Case{SZ3(3, 2, 2), INT3()}, Case{SZ3(5, 3, 7), INT3(1, 1, 1)},
                          Case{SZ3(4, 3, 5), INT3(0, 1, 1)}, Case{SZ3(3, 5, 1), INT3(1, 0, 0)}}) {
        ConvolutionData data;
        ASSERT_FALSE(data.SetConvolutionDimensions(c.n, DBL3(1e-9), true, c.pbc));
        const SZ3 N = data.N;
        const size_t w = data.W(), hy = N.y / 2 + 1, hz = N.z / 2 + 1;
        SCOPED_TRACE(std::to_string(N.x) + " " + std::to_string(N.y) + " " + std::to_string(N.z));

        KernelFFTLines lines;
        ASSERT_FALSE(lines.Allocate(N));

        for (bool off_diagonal : {false, true}) {
            // diagonal: all even; xy odd in x, y; xz odd in x, z; yz odd in y, z
            const INT3 parities[3] = {off_diagonal ? INT3(-1, -1, 1) : INT3(1, 1, 1),
                                      off_diagonal ? INT3(-1, 1, -1) : INT3(1, 1, 1),
                                      off_diagonal ? INT3(1, -1, -1) : INT3(1, 1, 1)};
            std::vector<double> comp[3];
            std::vector<cplx> spectrum[3];
            for (int i = 0; i < 3; i++) {
                comp[i] = symmetric_component(N, parities[i], 100 + i + 10 * off_diagonal);
                spectrum[i] = dft_3d(comp[i], N);
            }
            VEC<DBL3> T(N), K(SZ3(w, hy, hz));
            for (size_t p = 0; p < N.dim(); p++) T[p] = DBL3(comp[0][p], comp[1][p], comp[2][p]);

            ASSERT_TRUE(data.KernelTensor_FFT3D(lines, T, K, off_diagonal));

            double scale = 0.0, diff = 0.0;
            for (size_t kz = 0; kz < hz; kz++)
                for (size_t ky = 0; ky < hy; ky++)
                    for (size_t kx = 0; kx < w; kx++) {
                        size_t full = kx + N.x * (ky + N.y * kz);
                        const DBL3& k = K[kx + w * (ky + hy * kz)];
                        double got[3] = {k.x, k.y, k.z};
                        for (int i = 0; i < 3; i++) {
                            scale = std::max(scale, std::abs(spectrum[i][full]));
                            diff = std::max(diff, std::fabs(got[i] - spectrum[i][full].real()));
                        }
                    }
            EXPECT_LT(diff, 1e-12 * scale) << off_diagonal;
        }

        // wrong sizes are refused
        VEC<DBL3> T(N), K(SZ3(w, hy, hz + 1));
        EXPECT_FALSE(data.KernelTensor_FFT3D(lines, T, K, false));
    }
}
