// The GPU tensor calculator against the CPU one: single-mesh tensors in 2D and 3D for cubic,
// square and general cells, with the asymptotic series inside the grid, with periodic images
// (0, 1 and 3 per axis, negative counts), the self term switched off, a one-cell mesh, a cell
// at the CPU's cubic-cell tolerance, and failed device allocations.

#include "gpu/gpu_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/VEC.h"
#include "demag/DemagTFunc.h"
#include "demag/DemagTFuncCUDA.h"

namespace tensor_cuda_test {

using DemagTFuncCUDATest = GpuTest;

// Copies the whole device array into a host vector of the same length. A failed copy is only a
// non-fatal failure, so the caller then goes on with the zeros the vector was created with.
std::vector<double> to_host(const cu_arr<double>& a)
{
    std::vector<double> v(a.size());
    EXPECT_EQ(cudaMemcpy(v.data(), a.data().device_address(), v.size() * sizeof(double), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

// The GPU and CPU elements agree within 1e-13 of the largest CPU element (of 1 when all vanish).
void expect_tensor(const std::vector<std::vector<double>>& cpu, const std::vector<const cu_arr<double>*>& gpu, const std::string& what)
{
    // A failed ASSERT returns from this helper only; the test that called it carries on with its
    // next comparison.
    ASSERT_EQ(cpu.size(), gpu.size()) << what;
    // One scale serves all element kinds of the call. A kind whose values are tiny is held to the
    // largest value of any kind, not to its own: with a largest element of 0.5, every position may
    // differ by 5e-14.
    double scale = 0.0;
    for (const auto& c : cpu)
        for (double v : c) scale = std::max(scale, std::fabs(v));
    // Without this a tensor of zeros would give a tolerance of 0 and demand bit-exact zeros from
    // the GPU; now it allows 1e-13.
    if (scale == 0.0) scale = 1.0;
    for (size_t e = 0; e < cpu.size(); e++) {
        const std::vector<double> g = to_host(*gpu[e]);
        // The sizes must match before the loop below, which indexes the CPU vector by the GPU
        // length.
        ASSERT_EQ(g.size(), cpu[e].size()) << what;
        int bad = 0;
        // The test is written as not (difference <= tolerance) so that a NaN, for which every
        // comparison is false, counts as a mismatch. bad rises at each mismatch, but only the
        // first four are printed; the check after the loop reports the full count.
        for (size_t i = 0; i < g.size(); i++)
            if (!(std::fabs(g[i] - cpu[e][i]) <= 1e-13 * scale) && bad++ < 4)
                ADD_FAILURE() << what << ": element kind " << e << " position " << i << ": gpu " << g[i] << " cpu " << cpu[e][i];
        EXPECT_EQ(bad, 0) << what << ", element kind " << e;
    }
}

// Takes one component out of the interleaved CPU tensor, to match the GPU layout of one array per
// component. 0 is x, 1 is y and any other c gives z.
std::vector<double> component(const VEC<DBL3>& v, int c)
{
    std::vector<double> r(v.linear_size());
    for (size_t i = 0; i < r.size(); i++) r[i] = c == 0 ? v[i].x : (c == 1 ? v[i].y : v[i].z);
    return r;
}

// One single-mesh calculation. The tests fill it by position, so a change in the order of the
// fields changes the meaning of every table row.
struct TensorCase {
    const char* name;
    INT3 n;
    DBL3 h;
    // Images per axis, read for periodic cases. A nonzero count of either sign keeps the grid at n
    // on that axis, while 0 doubles it; the sign itself is passed on to both calculators.
    INT3 images;
    // The asymptotic distance handed to both calculators: a small one brings the series into the
    // grid, a large one keeps the elements exact.
    int d;
    bool periodic;
    // Whether the self term is included. Only the diagonal calls without images take it; periodic
    // cases ignore it.
    bool self;
};

// Both calculators on the same case; the GPU outputs start as garbage (the calculation zeroes them).
void compare_case(const TensorCase& c)
{
    SCOPED_TRACE(c.name);
    const bool three_d = c.n.z > 1;
    // The transform grid with images: an axis is doubled for zero padding unless it has images. n
    // (6, 4, 1) with images (1, 0, 0) gives N (6, 8, 1), and n (3, 2, 4) with images (0, 0, 3)
    // gives (6, 4, 4). A 2D mesh keeps N.z at 1 even with z images.
    INT3 N(c.images.x ? c.n.x : 2 * c.n.x, c.images.y ? c.n.y : 2 * c.n.y, three_d ? (c.images.z ? c.n.z : 2 * c.n.z) : 1);
    if (!c.periodic) N = INT3(2 * c.n.x, 2 * c.n.y, three_d ? 2 * c.n.z : 1);
    // The cast comes first so that the whole product is formed in size_t and not in int.
    const size_t cells = (size_t)N.x * N.y * N.z;

    DemagTFunc cpu;
    VEC<DBL3> D, O;
    D.assign_n(SZ3(N.x, N.y, N.z), DBL3());
    O.assign_n(SZ3(N.x, N.y, N.z), DBL3());
    std::vector<double> xy(cells);
    const INT3 im = c.images;

    DemagTFuncCUDA gpu;
    cu_arr<double> A, B, C;
    ASSERT_TRUE(A.resize(cells) && B.resize(cells) && C.resize(cells));
    // Bytes of 0x7f make each double a finite number above 1e306, so an element the calculation
    // leaves unwritten is far outside the tolerance and cannot pass for a zero.
    for (cu_arr<double>* a : {&A, &B, &C}) ASSERT_EQ(cudaMemset(a->data().device_address(), 0x7f, cells * sizeof(double)), cudaSuccess);

    // diagonal
    bool ok_cpu, ok_gpu;
    // The periodic functions take only the grid N, with the image counts at the end; the others
    // need the mesh size n as well, since it cannot be told from N alone.
    if (c.periodic) {
        ok_cpu = three_d ? cpu.CalcTens3D_Ldia_PBC(D, N, c.h, true, c.d, im.x, im.y, im.z) : cpu.CalcTens2D_Ldia_PBC(D, N, c.h, true, c.d, im.x, im.y, im.z);
        ok_gpu = three_d ? gpu.CalcTens3D_Ldia_PBC(A, B, C, N, c.h, true, c.d, im.x, im.y, im.z)
                         : gpu.CalcTens2D_Ldia_PBC(A, B, C, N, c.h, true, c.d, im.x, im.y, im.z);
    }
    else {
        ok_cpu = three_d ? cpu.CalcTens3D_Ldia(D, c.n, N, c.h, c.self, true, c.d) : cpu.CalcTens2D_Ldia(D, c.n, N, c.h, c.self, true, c.d);
        ok_gpu = three_d ? gpu.CalcTens3D_Ldia(A, B, C, c.n, N, c.h, c.self, true, c.d) : gpu.CalcTens2D_Ldia(A, B, C, c.n, N, c.h, c.self, true, c.d);
    }
    // Both results are checked before the comparison, as the arrays of a refused calculation hold
    // nothing worth comparing.
    ASSERT_TRUE(ok_cpu);
    ASSERT_TRUE(ok_gpu);
    expect_tensor({component(D, 0), component(D, 1), component(D, 2)}, {&A, &B, &C}, "diagonal");

    // off-diagonal
    if (three_d) {
        // A, B and C still hold the diagonal elements here. The off-diagonal calculation has to
        // replace them all, or the leftovers show up as mismatches.
        ok_cpu = c.periodic ? cpu.CalcTens3D_Lodia_PBC(O, N, c.h, true, c.d, im.x, im.y, im.z) : cpu.CalcTens3D_Lodia(O, c.n, N, c.h, true, c.d);
        ok_gpu = c.periodic ? gpu.CalcTens3D_Lodia_PBC(A, B, C, N, c.h, true, c.d, im.x, im.y, im.z)
                            : gpu.CalcTens3D_Lodia(A, B, C, c.n, N, c.h, true, c.d);
        ASSERT_TRUE(ok_cpu);
        ASSERT_TRUE(ok_gpu);
        expect_tensor({component(O, 0), component(O, 1), component(O, 2)}, {&A, &B, &C}, "off-diagonal");
    }
    else {
        // In a single layer xz and yz vanish by symmetry, so 2D has one off-diagonal element, kept
        // in a plain vector on the CPU and in A on the GPU. B and C keep their diagonal values and
        // are not compared.
        ok_cpu = c.periodic ? cpu.CalcTens2D_Lodia_PBC(xy, N, c.h, true, c.d, im.x, im.y, im.z) : cpu.CalcTens2D_Lodia(xy, c.n, N, c.h, true, c.d);
        ok_gpu = c.periodic ? gpu.CalcTens2D_Lodia_PBC(A, N, c.h, true, c.d, im.x, im.y, im.z) : gpu.CalcTens2D_Lodia(A, c.n, N, c.h, true, c.d);
        ASSERT_TRUE(ok_cpu);
        ASSERT_TRUE(ok_gpu);
        expect_tensor({xy}, {&A}, "Nxy");
    }
}

// Distance 3 puts most of each grid beyond the tables, so exact elements, asymptotic ones and the
// table cuts are all compared; distance 40 keeps every element exact.
TEST_F(DemagTFuncCUDATest, SingleMeshTensorsEqualTheCpuTensors)
{
    // The three shapes differ in symmetry: all sides equal, only x and y equal, and all different.
    const DBL3 cube(1, 1, 1), square(1, 1, 0.6), general(1, 0.7, 0.45);
    // The grids are small and mostly of unequal sides, so that swapped axes would show. The
    // one-cell 3D case has two layers because n.z > 1 is what selects the 3D functions; its grid
    // is (2, 2, 4).
    const TensorCase cases[] = {
        {"2D cubic", INT3(5, 4, 1), cube, INT3(), 40, false, true},
        {"2D square, asymptotic", INT3(7, 5, 1), square, INT3(), 3, false, true},
        {"2D general, asymptotic", INT3(6, 7, 1), general, INT3(), 3, false, true},
        {"3D cubic, asymptotic", INT3(5, 4, 4), cube, INT3(), 3, false, true},
        {"3D square", INT3(4, 3, 3), square, INT3(), 40, false, true},
        {"3D general, asymptotic", INT3(5, 4, 5), general, INT3(), 3, false, true},
        {"3D general, no self term", INT3(3, 4, 2), general, INT3(), 40, false, false},
        {"one cell", INT3(1, 1, 1), general, INT3(), 40, false, true},
        {"one cell 3D", INT3(1, 1, 2), cube, INT3(), 40, false, true},
        // the CPU's cubic-cell test is within 1e-12: 5e-12 makes a general cell
        {"hy - hx = 5e-12", INT3(4, 3, 3), DBL3(0.5, 0.5 + 5e-12, 1.0), INT3(), 40, false, true},
    };
    // A fatal failure inside compare_case ends that case only, and the remaining cases still run.
    for (const TensorCase& c : cases) compare_case(c);
}

TEST_F(DemagTFuncCUDATest, PeriodicTensorsEqualTheCpuTensors)
{
    const DBL3 cube(1, 1, 1), square(1, 1, 0.6), general(1, 0.7, 0.45);
    // Cases without images still go through the periodic functions: n (5, 4, 1) with zero counts
    // gives the fully doubled grid (10, 8, 1). With counts of -3 and -1, n (5, 3, 1) stays (5, 3,
    // 1).
    const TensorCase cases[] = {
        {"2D, no images", INT3(5, 4, 1), general, INT3(0, 0, 0), 40, true, true},
        {"2D, x 1", INT3(6, 4, 1), square, INT3(1, 0, 0), 3, true, true},
        {"2D, x 3 y 1", INT3(5, 4, 1), general, INT3(3, 1, 0), 3, true, true},
        {"2D, z images", INT3(4, 4, 1), cube, INT3(0, 1, 2), 3, true, true},
        {"2D, negative counts", INT3(5, 3, 1), general, INT3(-3, -1, 0), 3, true, true},
        {"3D, no images", INT3(3, 3, 2), general, INT3(0, 0, 0), 40, true, true},
        {"3D, x 1 y 3", INT3(4, 3, 2), square, INT3(1, 3, 0), 3, true, true},
        {"3D, z 3", INT3(3, 2, 4), cube, INT3(0, 0, 3), 3, true, true},
        {"3D, all axes, negative", INT3(3, 3, 3), general, INT3(-1, 1, -1), 3, true, true},
    };
    for (const TensorCase& c : cases) compare_case(c);
}

// One calculation between two meshes of equal cells, displaced by shift. It has no self switch
// because the shifted functions take none.
struct ShiftedCase {
    const char* name;
    INT3 n;
    DBL3 h;
    // In the same unit as h. With x and y both zero it is a z shift; anything else is a general
    // shift.
    DBL3 shift;
    INT3 images;
    int d;
    bool periodic;
};

// The shifted tensors of both calculators (three elements of each kind, in 2D too).
void compare_shifted(const ShiftedCase& c)
{
    SCOPED_TRACE(c.name);
    const bool three_d = c.n.z > 1;
    const INT3 im = c.images;
    // The same padding rule as in compare_case: n (4, 3, 3) with images (3, 0, 0) gives (4, 6, 6),
    // and without images every axis of a 3D mesh doubles.
    const INT3 N = c.periodic ? INT3(im.x ? c.n.x : 2 * c.n.x, im.y ? c.n.y : 2 * c.n.y, three_d ? (im.z ? c.n.z : 2 * c.n.z) : 1)
                              : INT3(2 * c.n.x, 2 * c.n.y, three_d ? 2 * c.n.z : 1);
    const size_t cells = (size_t)N.x * N.y * N.z;
    DemagTFunc cpu;
    DemagTFuncCUDA gpu;
    cu_arr<double> A, B, C;
    ASSERT_TRUE(A.resize(cells) && B.resize(cells) && C.resize(cells));
    // The fill happens once, ahead of the loop: the diagonal pass starts from it, and the
    // off-diagonal pass starts from the diagonal results.
    for (cu_arr<double>* a : {&A, &B, &C}) ASSERT_EQ(cudaMemset(a->data().device_address(), 0x7f, cells * sizeof(double)), cudaSuccess);
    // Diagonal first, then off-diagonal. The CPU tensor is created anew in each pass, so nothing
    // of the first reaches the second.
    for (int diag = 1; diag >= 0; diag--) {
        VEC<DBL3> D;
        D.assign_n(SZ3(N.x, N.y, N.z), DBL3());
        bool ok_cpu, ok_gpu;
        if (c.periodic) {
            if (diag) {
                ok_cpu = three_d ? cpu.CalcTens3D_Shifted_Ldia_PBC(D, N, c.h, c.shift, true, c.d, im.x, im.y, im.z)
                                 : cpu.CalcTens2D_Shifted_Ldia_PBC(D, N, c.h, c.shift, true, c.d, im.x, im.y, im.z);
                ok_gpu = three_d ? gpu.CalcTens3D_Shifted_Ldia_PBC(A, B, C, N, c.h, c.shift, true, c.d, im.x, im.y, im.z)
                                 : gpu.CalcTens2D_Shifted_Ldia_PBC(A, B, C, N, c.h, c.shift, true, c.d, im.x, im.y, im.z);
            }
            else {
                ok_cpu = three_d ? cpu.CalcTens3D_Shifted_Lodia_PBC(D, N, c.h, c.shift, true, c.d, im.x, im.y, im.z)
                                 : cpu.CalcTens2D_Shifted_Lodia_PBC(D, N, c.h, c.shift, true, c.d, im.x, im.y, im.z);
                ok_gpu = three_d ? gpu.CalcTens3D_Shifted_Lodia_PBC(A, B, C, N, c.h, c.shift, true, c.d, im.x, im.y, im.z)
                                 : gpu.CalcTens2D_Shifted_Lodia_PBC(A, B, C, N, c.h, c.shift, true, c.d, im.x, im.y, im.z);
            }
        }
        else if (diag) {
            ok_cpu = three_d ? cpu.CalcTens3D_Shifted_Ldia(D, c.n, N, c.h, c.shift, true, c.d) : cpu.CalcTens2D_Shifted_Ldia(D, c.n, N, c.h, c.shift, true, c.d);
            ok_gpu = three_d ? gpu.CalcTens3D_Shifted_Ldia(A, B, C, c.n, N, c.h, c.shift, true, c.d)
                             : gpu.CalcTens2D_Shifted_Ldia(A, B, C, c.n, N, c.h, c.shift, true, c.d);
        }
        else {
            ok_cpu = three_d ? cpu.CalcTens3D_Shifted_Lodia(D, c.n, N, c.h, c.shift, true, c.d) : cpu.CalcTens2D_Shifted_Lodia(D, c.n, N, c.h, c.shift, true, c.d);
            ok_gpu = three_d ? gpu.CalcTens3D_Shifted_Lodia(A, B, C, c.n, N, c.h, c.shift, true, c.d)
                             : gpu.CalcTens2D_Shifted_Lodia(A, B, C, c.n, N, c.h, c.shift, true, c.d);
        }
        ASSERT_TRUE(ok_cpu);
        ASSERT_TRUE(ok_gpu);
        // Three off-diagonal elements are compared for one layer too: once the meshes are
        // displaced in z they no longer share a plane, and xz and yz need not vanish.
        expect_tensor({component(D, 0), component(D, 1), component(D, 2)}, {&A, &B, &C}, diag ? "diagonal" : "off-diagonal");
    }
}

// z shifts (the mirror pass without z mirrors) and general shifts (every offset, from tables or,
// with images, from single-point elements), with the asymptotic series inside the grid.
TEST_F(DemagTFuncCUDATest, ShiftedTensorsEqualTheCpuTensors)
{
    const DBL3 cube(1, 1, 1), general(1, 0.7, 0.45);
    // None of the z shifts is a whole number of cell thicknesses, and both signs occur, so a shift
    // that was rounded or had lost its sign would give other elements.
    const ShiftedCase cases[] = {
        {"2D z shift", INT3(6, 5, 1), general, DBL3(0, 0, 2.3), INT3(), 40, false},
        {"2D z shift, asymptotic", INT3(7, 6, 1), cube, DBL3(0, 0, -1.5), INT3(), 3, false},
        {"3D z shift, asymptotic", INT3(5, 4, 3), general, DBL3(0, 0, 3.1), INT3(), 3, false},
        {"2D general shift", INT3(5, 4, 1), general, DBL3(1.3, -0.6, 0.8), INT3(), 40, false},
        {"3D general shift, asymptotic", INT3(4, 5, 3), cube, DBL3(-2.2, 1.7, 0.4), INT3(), 3, false},
        {"2D z shift, x y images", INT3(5, 4, 1), general, DBL3(0, 0, 1.2), INT3(1, -3, 0), 3, true},
        {"3D z shift, x images", INT3(4, 3, 3), cube, DBL3(0, 0, 2.5), INT3(3, 0, 0), 3, true},
        {"2D general shift, images", INT3(4, 4, 1), general, DBL3(0.7, 1.1, 0.3), INT3(1, 1, 0), 3, true},
        {"3D z shift, z images (general form)", INT3(3, 3, 3), general, DBL3(0, 0, 1.4), INT3(0, 1, 1), 3, true},
    };
    for (const ShiftedCase& c : cases) compare_shifted(c);
}

// One calculation between two one-cell-thick meshes whose cells may differ in thickness.
struct IrregularCase {
    const char* name;
    INT3 n;
    // The source cell comes before the destination cell, here and in every call below.
    DBL3 h_src, h_dst;
    DBL3 shift;
    INT3 images;
    int d;
    bool periodic;
};

// Different cell thicknesses (one-cell-thick meshes): both element kinds of both calculators.
TEST_F(DemagTFuncCUDATest, DifferentThicknessTensorsEqualTheCpuTensors)
{
    // The cells differ in z only; x and y are equal, so both meshes share one in-plane grid.
    const DBL3 thin(1, 0.8, 0.4), thick(1, 0.8, 0.6);
    // Thin and thick take turns as source and destination, which would expose a calculator that
    // mixes the two up.
    const IrregularCase cases[] = {
        {"z shift", INT3(6, 5, 1), thin, thick, DBL3(0, 0, 1.3), INT3(), 40, false},
        {"z shift, asymptotic", INT3(7, 6, 1), thick, thin, DBL3(0, 0, -2.1), INT3(), 3, false},
        {"general shift, asymptotic", INT3(5, 6, 1), thin, thick, DBL3(0.9, -1.4, 0.7), INT3(), 3, false},
        {"equal cells (the shifted form)", INT3(4, 4, 1), thin, thin, DBL3(0, 0, 0.9), INT3(), 40, false},
        {"z shift, images", INT3(5, 4, 1), thick, thin, DBL3(0, 0, 1.1), INT3(1, -3, 0), 3, true},
        {"general shift, images", INT3(4, 4, 1), thin, thick, DBL3(0.6, 0.3, 1.0), INT3(1, 1, 0), 3, true},
        {"z images (general form)", INT3(4, 3, 1), thin, thick, DBL3(0, 0, 1.5), INT3(0, 1, 1), 3, true},
    };
    for (const IrregularCase& c : cases) {
        SCOPED_TRACE(c.name);
        const INT3 im = c.images;
        // N.z is fixed at 1, so z images leave the grid alone: n (4, 3, 1) with images (0, 1, 1)
        // gives (8, 3, 1).
        const INT3 N = c.periodic ? INT3(im.x ? c.n.x : 2 * c.n.x, im.y ? c.n.y : 2 * c.n.y, 1) : INT3(2 * c.n.x, 2 * c.n.y, 1);
        const size_t cells = (size_t)N.x * N.y;
        DemagTFunc cpu;
        DemagTFuncCUDA gpu;
        cu_arr<double> A, B, C;
        ASSERT_TRUE(A.resize(cells) && B.resize(cells) && C.resize(cells));
        for (int diag = 1; diag >= 0; diag--) {
            VEC<DBL3> D;
            D.assign_n(SZ3(N.x, N.y, 1), DBL3());
            bool ok_cpu, ok_gpu;
            // Four functions are chosen from by periodic and diag; all of them write three
            // elements, so one comparison below serves every branch.
            if (c.periodic && diag) {
                ok_cpu = cpu.CalcTens2D_Shifted_Irregular_Ldia_PBC(D, N, c.h_src, c.h_dst, c.shift, true, c.d, im.x, im.y, im.z);
                ok_gpu = gpu.CalcTens2D_Shifted_Irregular_Ldia_PBC(A, B, C, N, c.h_src, c.h_dst, c.shift, true, c.d, im.x, im.y, im.z);
            }
            else if (c.periodic) {
                ok_cpu = cpu.CalcTens2D_Shifted_Irregular_Lodia_PBC(D, N, c.h_src, c.h_dst, c.shift, true, c.d, im.x, im.y, im.z);
                ok_gpu = gpu.CalcTens2D_Shifted_Irregular_Lodia_PBC(A, B, C, N, c.h_src, c.h_dst, c.shift, true, c.d, im.x, im.y, im.z);
            }
            else if (diag) {
                ok_cpu = cpu.CalcTens2D_Shifted_Irregular_Ldia(D, c.n, N, c.h_src, c.h_dst, c.shift, true, c.d);
                ok_gpu = gpu.CalcTens2D_Shifted_Irregular_Ldia(A, B, C, c.n, N, c.h_src, c.h_dst, c.shift, true, c.d);
            }
            else {
                ok_cpu = cpu.CalcTens2D_Shifted_Irregular_Lodia(D, c.n, N, c.h_src, c.h_dst, c.shift, true, c.d);
                ok_gpu = gpu.CalcTens2D_Shifted_Irregular_Lodia(A, B, C, c.n, N, c.h_src, c.h_dst, c.shift, true, c.d);
            }
            ASSERT_TRUE(ok_cpu);
            ASSERT_TRUE(ok_gpu);
            expect_tensor({component(D, 0), component(D, 1), component(D, 2)}, {&A, &B, &C}, diag ? "diagonal" : "off-diagonal");
        }
    }
}

// A one-cell mesh has 3 x 3 x 3 tables; the tables and evaluators are refilled by each
// calculation, so a second calculation on another shape does not see the first.
TEST_F(DemagTFuncCUDATest, TablesFollowEachCalculation)
{
    // One calculator runs all the calculations of this test; a new one for each would not show
    // whether its tables are refilled.
    DemagTFuncCUDA gpu;
    cu_arr<double> A, B, C;
    // Two elements each, for the grid N (2, 1, 1) of the first two calculations.
    ASSERT_TRUE(A.resize(2) && B.resize(2) && C.resize(2));
    ASSERT_TRUE(gpu.CalcTens2D_Ldia(A, B, C, INT3(1, 1, 1), INT3(2, 1, 1), DBL3(1, 1, 1), true, true, 40));
    EXPECT_EQ(DemagTFuncCUDA::table_size(gpu.f_vals_xx), SZ3(3, 3, 3));
    EXPECT_EQ(DemagTFuncCUDA::table_size(gpu.f_vals_zz), SZ3(3, 3, 3));
    // the cube's self factors: -1/3 each
    for (const cu_arr<double>* a : {&A, &B, &C}) EXPECT_NEAR(to_host(*a)[0], -1.0 / 3.0, 1e-14);

    // The 3D function on the same one-cell mesh: it accepts a single layer, with n.z and N.z both
    // 1.
    ASSERT_TRUE(gpu.CalcTens3D_Ldia(A, B, C, INT3(1, 1, 1), INT3(2, 1, 1), DBL3(1, 1, 1), true, true, 40));
    // a grid of a different size is refused, the outputs left at zero
    cu_arr<double> big;
    // big does fit the (2, 2, 2) grid with its 8 elements, but B and C still hold 2, so a single
    // output of the wrong size is enough for a refusal.
    ASSERT_TRUE(big.resize(8));
    EXPECT_FALSE(gpu.CalcTens3D_Ldia(big, B, C, INT3(2, 2, 2), INT3(2, 2, 2), DBL3(1, 1, 1), true, true, 40));
}

// Every device allocation of the calculator and its tables failing in turn: the calculation
// returns false (never writes through a missing member) or the CPU tensor, and nothing leaks.
TEST_F(DemagTFuncCUDATest, FailedAllocationsFailTheCalculation)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device";
    const INT3 n(4, 3, 2), N(8, 6, 4);
    // The reference is calculated once on the CPU, before any failure is armed.
    DemagTFunc cpu;
    VEC<DBL3> D;
    D.assign_n(SZ3(N.x, N.y, N.z), DBL3());
    ASSERT_TRUE(cpu.CalcTens3D_Ldia(D, n, N, DBL3(1, 0.8, 0.5), true, true, 40));
    const size_t cells = (size_t)N.x * N.y * N.z;
    int failures = 0;
    // k picks the allocation that fails. The loop normally ends through the break below; 40 is
    // only an upper bound.
    for (int k = 1; k <= 40; k++) {
        cu_arr<double> A, B, C;
        ASSERT_TRUE(A.resize(cells) && B.resize(cells) && C.resize(cells));
        // Armed after the outputs have their memory, so that the failure strikes the calculator
        // and not the arrays of the test.
        emu_fail_allocation(k);
        bool ok;
        {
            // The calculator is created after arming, so allocations in its constructor are
            // covered too, and its scope ends before the state of the emulator is read.
            DemagTFuncCUDA gpu;
            ok = gpu.CalcTens3D_Ldia(A, B, C, n, N, DBL3(1, 0.8, 0.5), true, true, 40);
        }
        // Read straight after the calculation, before the comparison makes further device calls.
        const bool armed_still = emu_nothing_allocated_since_armed();
        if (!ok) failures++;
        // a member this calculation does not use may be missing: the result must still be right
        else {
            expect_tensor({component(D, 0), component(D, 1), component(D, 2)}, {&A, &B, &C}, "after allocation " + std::to_string(k));
        }
        // The failure never struck, so k is past the last allocation of the calculation and larger
        // values would only repeat this run.
        if (armed_still) break;
    }
    // Guards against an empty pass: if no allocation had made the calculation fail, the loop would
    // have shown nothing about failures.
    EXPECT_GT(failures, 0);
    // The failures were provoked on purpose, so a fault they left recorded is cleared before the
    // test ends.
    clear_gpu_fault();
}

} // namespace tensor_cuda_test
