// Device operators and the over-relaxation of the GPU flagged array against the host array's
// operators and relaxation on the same shapes, and the relaxation against an exact solution.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"
#include "oper_kernels.h"

namespace {

using VC3 = cuVEC_VC<cuReal3>;
using VCScalar = cuVEC_VC<float>;

// Builds flagged arrays on the host with holes, periodic axes and boundary faces, hands them to
// the device with set_from_cpu and checks the device results against double-precision host results
// or an exact potential. The operator tests launch a kernel over the cells, copy its output
// buffers back and compare cell by cell. The relaxation tests give the device its source and
// boundary derivative through TestPoissonFuncs and compare single iterations or converged
// potentials. Flags and boundary values are finished on the host before set_from_cpu, as that call
// hands them to the device.
class Operators : public GpuTest {};

// component c of a vector array as a scalar array with its flags (and its Dirichlet values)
VEC_VC<double> component(const VEC_VC<DBL3>& m, int c, bool with_dirichlet)
{
    VEC_VC<double> s;
    EXPECT_TRUE(s.assign(m.h, m.rect, 0.0));
    for (std::size_t i = 0; i < m.quantity.size(); i++) s.quantity[i] = c == 0 ? m.quantity[i].x : (c == 1 ? m.quantity[i].y : m.quantity[i].z);
    s.ngbrFlags = m.ngbrFlags;
    s.set_pbc(m.pbc_x, m.pbc_y, m.pbc_z);
    // Copied a second time after set_pbc, so that the scalar array ends with exactly the flags of
    // m, whatever set_pbc did to them. This matters for flags that a test has set by hand.
    s.ngbrFlags = m.ngbrFlags;
    // Without this block the copy keeps the neighbour flags but no Dirichlet data, so the same
    // host gradient call gives a Neumann reference on one copy and a Dirichlet reference on the
    // other.
    if (with_dirichlet) {
        s.ngbrFlags2 = m.ngbrFlags2;
        auto pick = [c](const std::vector<DBL3>& f) {
            std::vector<double> out;
            for (const DBL3& v : f) out.push_back(c == 0 ? v.x : (c == 1 ? v.y : v.z));
            return out;
        };
        s.dirichlet_nx = pick(m.dirichlet_nx);
        s.dirichlet_px = pick(m.dirichlet_px);
        s.dirichlet_ny = pick(m.dirichlet_ny);
        s.dirichlet_py = pick(m.dirichlet_py);
        s.dirichlet_nz = pick(m.dirichlet_nz);
        s.dirichlet_pz = pick(m.dirichlet_pz);
    }
    return s;
}

// holes, periodic along x, composite-media faces and Dirichlet faces (-x, part of +y)
TEST_F(Operators, DeviceOperatorsEqualTheHostOperatorsAtEveryCell)
{
    emu_shuffled_order();
    VEC_VC<DBL3> m;
    // 10 x 4 x 3 = 120 cells, with a different cell size along each axis so that a mixed-up axis
    // changes the result.
    ASSERT_TRUE(m.assign(DBL3(1e-9, 2e-9, 1.5e-9), Rect(DBL3(), DBL3(10e-9, 8e-9, 4.5e-9)), DBL3()));
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (std::size_t i = 0; i < m.quantity.size(); i++) {
        // Rounded to float first, so host and device start from identical numbers and differ only
        // by their arithmetic.
        m.quantity[i] = DBL3(float(u(rng)), float(u(rng)), float(u(rng)));
        // u is uniform over -1 .. 1, so about 15% of the cells become holes. The bit is cleared
        // before set_ngbrFlags, which works out the neighbours from it.
        if (u(rng) < -0.7) m.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    }
    m.set_pbc(1, 0, 0);
    m.set_ngbrFlags();
    // Composite-media bits go on by hand after set_ngbrFlags, on non-empty cells only. Multiples
    // of 7 alternate in parity: cell 7 gets the +y bit, cell 14 the -z bit. The cells need not lie
    // at a mesh face, since both sides read the same flags.
    for (std::size_t i = 0; i < m.quantity.size(); i += 7)
        if (m.ngbrFlags[i] & NGBR_NOTEMPTY) m.ngbrFlags[i] |= (i % 2 ? NGBR_CMBND_PY : NGBR_CMBND_NZ);
    ASSERT_TRUE(m.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 8e-9, 4.5e-9)), DBL3(0.5, -0.25, 1)));
    // A rectangle of no thickness picks a face: this one lies in the plane y = 8 nm, the +y end of
    // the mesh, and covers x cells 2 .. 6 in the two lowest z layers. The rest of that face stays
    // without a Dirichlet value.
    ASSERT_TRUE(m.set_dirichlet_conditions(Rect(DBL3(2e-9, 8e-9, 0), DBL3(7e-9, 8e-9, 3e-9)), DBL3(-1, 0.75, 0.125)));

    const std::size_t cells = m.quantity.size();
    cu_obj<VC3> gpu;
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), m));
    float* div = nullptr;
    cuReal3* curl = nullptr;
    // Three blocks of one value per cell, in the order neu, diri, sided: the value of form f at
    // cell i is at f * cells + i.
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&div), 3 * cells * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&curl), 3 * cells * sizeof(cuReal3)), cudaSuccess);
    launch_operators(gpu.dev(), cells, div, curl);
    std::vector<float> d(3 * cells);
    std::vector<cuReal3> c(3 * cells);
    cudaMemcpy(d.data(), div, d.size() * sizeof(float), cudaMemcpyDeviceToHost);
    cudaMemcpy(c.data(), curl, c.size() * sizeof(cuReal3), cudaMemcpyDeviceToHost);
    cudaFree(div);
    cudaFree(curl);

    // host references from the component arrays: gradient rows of each component
    VEC_VC<double> plain[3], diri[3];
    for (int k = 0; k < 3; k++) {
        plain[k] = component(m, k, false);
        diri[k] = component(m, k, true);
    }
    // Values of order 1 over cells of 1 nm give derivatives of order 1e9, so the limit of 1e4 is a
    // relative error of about 1e-5.
    const double tol = 1e-5 / 1e-9;
    int boundary_cells = 0;
    for (int i = 0; i < static_cast<int>(cells); i++) {
        // g[form][k] is the gradient of component k, so g[form][1].x is the x derivative of the y
        // component. Forms 0 and 1 use the same grad_neu call and differ only in the copy it runs
        // on.
        DBL3 g[3][3];  // form, component
        for (int k = 0; k < 3; k++) {
            g[0][k] = plain[k].grad_neu(i);
            g[1][k] = diri[k].grad_neu(i);
            g[2][k] = plain[k].grad_sided(i);
        }
        for (int form = 0; form < 3; form++) {
            const DBL3* gf = g[form];
            const double want_div = gf[0].x + gf[1].y + gf[2].z;
            // Minus the curl: its x part is dVy/dz - dVz/dy. The device's diveps3 forms have this
            // sign, which is why the host curl is added and not subtracted further down.
            const DBL3 want_curl(gf[1].z - gf[2].y, gf[2].x - gf[0].z, gf[0].y - gf[1].x);
            const float got_div = d[form * cells + i];
            const cuReal3 got = c[form * cells + i];
            ASSERT_NEAR(got_div, want_div, tol) << "form " << form << " cell " << i;
            ASSERT_NEAR((DBL3(got.x, got.y, got.z) - want_curl).norm(), 0.0, tol) << "form " << form << " cell " << i;
        }
        // the vector array's own curl
        const DBL3 host_curl = m.curl_neu(i);
        // The first block of c is the Neumann form. Comparing it with curl_neu of the vector array
        // checks the device by a route that does not pass through the component copies.
        ASSERT_NEAR((DBL3(c[i].x, c[i].y, c[i].z) + host_curl).norm(), 0.0, tol) << "cell " << i;
        if (m.ngbrFlags2[i] & NGBR2_DIRICHLET) boundary_cells++;
    }
    // If no cell carried the Dirichlet flag, the second form would be compared without a single
    // Dirichlet face and the test would pass for nothing.
    EXPECT_GT(boundary_cells, 0);
}

// Laplacians with Neumann and Robin faces at every cell of arrays with holes, periodic along y
// and composite-media faces
TEST_F(Operators, DeviceLaplaciansEqualTheHostLaplacians)
{
    VEC_VC<DBL3> m;
    VEC_VC<double> t;
    ASSERT_TRUE(m.assign(DBL3(1e-9, 2e-9, 1.5e-9), Rect(DBL3(), DBL3(10e-9, 8e-9, 4.5e-9)), DBL3()));
    ASSERT_TRUE(t.assign(DBL3(1e-9, 2e-9, 1.5e-9), Rect(DBL3(), DBL3(10e-9, 8e-9, 4.5e-9)), 0.0));
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (std::size_t i = 0; i < m.quantity.size(); i++) {
        m.quantity[i] = DBL3(float(u(rng)), float(u(rng)), float(u(rng)));
        t.quantity[i] = float(300.0 + 10.0 * u(rng));
        // One draw decides for both arrays, so the vector and the scalar array have the same
        // holes.
        if (u(rng) < -0.7) {
            m.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
            t.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
        }
    }
    m.set_pbc(0, 1, 0);
    t.set_pbc(0, 1, 0);
    // The Robin pairs are in place before set_ngbrFlags runs; the count at the end of the test
    // confirms that cells came out flagged for them.
    t.robin_px = DBL2(2e8, 290.0);
    t.robin_nz = DBL2(5e7, 310.0);
    t.robin_v = DBL2(1e8, 300.0);
    m.set_ngbrFlags();
    t.set_ngbrFlags();
    for (std::size_t i = 0; i < m.quantity.size(); i += 7)
        if (m.ngbrFlags[i] & NGBR_NOTEMPTY) m.ngbrFlags[i] |= NGBR_CMBND_PX;
    const std::size_t cells = m.quantity.size();
    cu_obj<VC3> gm;
    cu_obj<VCScalar> gt;
    ASSERT_TRUE(VC3::set_from_cpu(gm.dev(), m));
    ASSERT_TRUE(VCScalar::set_from_cpu(gt.dev(), t));
    cuReal3* out = nullptr;
    float* scalar = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), cells * sizeof(cuReal3)), cudaSuccess);
    // Two blocks per cell: delsq_neu at i, delsq_robin at cells + i.
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&scalar), 2 * cells * sizeof(float)), cudaSuccess);
    const double K = 50.0;
    launch_laplacians(gm.dev(), cells, out);
    launch_scalar_laplacians(gt.dev(), cells, static_cast<float>(K), scalar);
    std::vector<cuReal3> lm(cells);
    std::vector<float> lt(2 * cells);
    cudaMemcpy(lm.data(), out, cells * sizeof(cuReal3), cudaMemcpyDeviceToHost);
    cudaMemcpy(lt.data(), scalar, 2 * cells * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(out);
    cudaFree(scalar);
    // second differences of values of order 1 (300 for the temperature: float rounding 30 times
    // larger) over cells of 1 nm
    const double tol = 1e-5 / 1e-18;
    int robin_cells = 0;
    for (int i = 0; i < static_cast<int>(cells); i++) {
        const DBL3 want = m.delsq_neu(i);
        ASSERT_NEAR((DBL3(lm[i].x, lm[i].y, lm[i].z) - want).norm(), 0.0, tol) << "cell " << i;
        ASSERT_NEAR(lt[i], t.delsq_neu(i), 30 * tol) << "cell " << i;
        ASSERT_NEAR(lt[cells + i], t.delsq_robin(i, K), 30 * tol) << "cell " << i;
        if (t.ngbrFlags2[i] & NGBR2_ROBIN) robin_cells++;
    }
    // Guards against a Robin comparison that passes without any Robin face.
    EXPECT_GT(robin_cells, 0);
}

// a 8 x 6 x 4 potential with holes and a Dirichlet face, three iterations on both arrays
TEST_F(Operators, OverRelaxationEqualsTheHostRelaxation)
{
    emu_shuffled_order();
    VEC_VC<double> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 2e-9), Rect(DBL3(), DBL3(8e-9, 6e-9, 8e-9)), 0.0));
    // Indices run along x first, then y, then z: 70 = 6 + 8 * 2 + 48 * 1 is cell (6, 2, 1). None
    // of the five holes has x index 0, so the Dirichlet face set below stays whole.
    for (int i : {9, 20, 33, 70, 150}) cpu.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    ASSERT_TRUE(cpu.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 6e-9, 8e-9)), 0.5));
    const std::size_t cells = cpu.quantity.size();
    std::vector<float> F(cells);
    // The five source values -2e17 .. 2e17 repeat with a period that does not divide the 8 cells
    // of a row, so they vary along y as well. Over a 1 nm cell they amount to at most 0.2,
    // comparable to the face value 0.5.
    for (std::size_t i = 0; i < cells; i++) F[i] = static_cast<float>(1e17 * (double(i % 5) - 2.0));
    const DBL3 b(2e8, -1e8, 5e7);

    cu_obj<VCScalar> gpu;
    ASSERT_TRUE(VCScalar::set_from_cpu(gpu.dev(), cpu));
    float* rhs = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&rhs), cells * sizeof(float)), cudaSuccess);
    cudaMemcpy(rhs, F.data(), cells * sizeof(float), cudaMemcpyHostToDevice);
    cu_obj<TestPoissonFuncs> funcs;
    // The object on the device holds only the pointer rhs, so that buffer has to outlive the last
    // iteration and is freed at the end.
    set_gpu_value(funcs.dev(), TestPoissonFuncs{rhs, cuReal3(b)});

    // The host callbacks capture nothing and reach the source and the derivative through this
    // struct, so both sides solve the same problem.
    struct Owner {
        const std::vector<float>* F;
        DBL3 b;
    } owner{&F, b};
    for (int it = 0; it < 3; it++) {
        // An over-relaxation step uses values already updated in the same sweep, so its result
        // depends on the order of the cells. Agreement after each single iteration therefore
        // checks the sweep order too, which a comparison of converged potentials would not.
        const DBL2 want = cpu.IteratePoisson_NNeu_SOR<Owner>([](const Owner& o, int i) { return double((*o.F)[i]); },
                                                            [](const Owner& o, int) { return o.b; }, owner, 1.6);
        const cuVAL2<float> got = iterate_test_poisson(gpu.dev(), funcs.dev(), 1.6f);
        // x is the largest change and y the largest value; the limits scale with the host's
        // largest value.
        EXPECT_NEAR(got.x, want.x, 1e-5 * want.y) << it;
        EXPECT_NEAR(got.y, want.y, 1e-5 * want.y) << it;
        VEC_VC<double> back;
        ASSERT_TRUE(VCScalar::copy_all_to_cpu(gpu.dev(), back));
        for (std::size_t i = 0; i < cells; i++) ASSERT_NEAR(back.quantity[i], cpu.quantity[i], 1e-5 * want.y) << it << " cell " << i;
    }
    cudaFree(rhs);
}

// Laplace's equation between Dirichlet faces 0 and 1 along x, Neumann elsewhere: the potential
// is linear, x / L at the cell centres
TEST_F(Operators, OverRelaxationReachesTheLinearPotential)
{
    VEC_VC<double> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(8e-9, 3e-9, 2e-9)), 0.0));
    ASSERT_TRUE(cpu.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 3e-9, 2e-9)), 0.0));
    ASSERT_TRUE(cpu.set_dirichlet_conditions(Rect(DBL3(8e-9, 0, 0), DBL3(8e-9, 3e-9, 2e-9)), 1.0));
    cu_obj<VCScalar> gpu;
    ASSERT_TRUE(VCScalar::set_from_cpu(gpu.dev(), cpu));
    float* rhs = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&rhs), cpu.quantity.size() * sizeof(float)), cudaSuccess);
    // All bytes zero are the float 0, which makes this Laplace's equation.
    cudaMemset(rhs, 0, cpu.quantity.size() * sizeof(float));
    cu_obj<TestPoissonFuncs> funcs;
    set_gpu_value(funcs.dev(), TestPoissonFuncs{rhs, cuReal3(0.0f, 0.0f, 0.0f)});
    float change = 1.0f;
    // change starts at 1 so that the loop is entered. The limit 1e-7 is close to the spacing of
    // floats just below 1 (6e-8), so the iteration runs until the potential practically stops
    // moving; the check after the loop tells this from running out of iterations.
    for (int it = 0; it < 1000 && change > 1e-7f; it++) change = iterate_test_poisson(gpu.dev(), funcs.dev(), 1.5f).x;
    EXPECT_LE(change, 1e-7f);
    VEC_VC<double> back;
    ASSERT_TRUE(VCScalar::copy_all_to_cpu(gpu.dev(), back));
    // i % 8 is the x index: cell 0 has its centre at 0.5 / 8 = 0.0625 and cell 7 at 0.9375, in
    // every row.
    for (std::size_t i = 0; i < back.quantity.size(); i++) EXPECT_NEAR(back.quantity[i], ((i % 8) + 0.5) / 8.0, 1e-5) << i;
    cudaFree(rhs);
}

// A source that varies across the periodic y and z axes of odd counts, Dirichlet faces 0 and 1
// along x: the relaxations on both arrays reach the same potential, the seam cells taken by
// launches of a thread per seam face cell.
TEST_F(Operators, OverRelaxationOnOddPeriodicAxesReachesTheHostSolution)
{
    emu_shuffled_order();
    // 6 x 15 x 9 cells: 54 + 90 seam face cells
    VEC_VC<double> cpu;
    // Across a periodic seam of odd count, cells 0 and 14 along y are neighbours with indices of
    // the same parity, so a red-black colouring gives them one colour. That is why the seam cells
    // need launches of their own. The faces have 6 * 9 = 54 and 6 * 15 = 90 cells.
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(6e-9, 15e-9, 9e-9)), 0.0));
    cpu.set_pbc(0, 1, 1);
    ASSERT_TRUE(cpu.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 15e-9, 9e-9)), 0.0));
    ASSERT_TRUE(cpu.set_dirichlet_conditions(Rect(DBL3(6e-9, 0, 0), DBL3(6e-9, 15e-9, 9e-9)), 1.0));
    const std::size_t cells = cpu.quantity.size();
    std::vector<float> F(cells);
    for (std::size_t i = 0; i < cells; i++) {
        // A z layer has 6 * 15 = 90 cells. Cell 100 gives j = 16 % 15 = 1 and k = 1.
        const double j = double((i / 6) % 15), k = double(i / 90);
        // One full wave along each periodic axis, so the source joins up across the seams.
        F[i] = static_cast<float>(1e17 * (std::cos(2.0 * M_PI * j / 15.0) + std::sin(2.0 * M_PI * k / 9.0)));
    }
    cu_obj<VCScalar> gpu;
    ASSERT_TRUE(VCScalar::set_from_cpu(gpu.dev(), cpu));
    float* rhs = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&rhs), cells * sizeof(float)), cudaSuccess);
    cudaMemcpy(rhs, F.data(), cells * sizeof(float), cudaMemcpyHostToDevice);
    cu_obj<TestPoissonFuncs> funcs;
    set_gpu_value(funcs.dev(), TestPoissonFuncs{rhs, cuReal3(0.0f, 0.0f, 0.0f)});

    struct Owner {
        const std::vector<float>* F;
    } owner{&F};
    DBL2 cpu_change(1.0, 1.0);
    // The host goes on to a relative change of 1e-9, well below the 1e-6 of the device, so its
    // potential can serve as the reference. Only the converged potentials are compared here, not
    // the iterations.
    for (int it = 0; it < 2000 && cpu_change.x > 1e-9 * cpu_change.y; it++)
        cpu_change = cpu.IteratePoisson_NNeu_SOR<Owner>([](const Owner& o, int i) { return double((*o.F)[i]); },
                                                        [](const Owner&, int) { return DBL3(); }, owner, 1.5);
    ASSERT_LE(cpu_change.x, 1e-9 * cpu_change.y);
    cuVAL2<float> change(1.0f, 1.0f);
    for (int it = 0; it < 2000 && change.x > 1e-6f * change.y; it++) change = iterate_test_poisson(gpu.dev(), funcs.dev(), 1.5f);
    // Stops the test here, because two potentials can be compared only once both have converged.
    ASSERT_LE(change.x, 1e-6f * change.y);
#if !defined(TAVIK_GPU_CUDA)
    // Read straight after the last iteration, before another launch can replace the record. 54 +
    // 90 = 144 seam threads take two blocks.
    const cuda_host::LaunchShape shape = cuda_host::last_launch();
    EXPECT_NE(shape.kernel.find("SOR_seam"), std::string::npos) << shape.kernel;
    EXPECT_EQ(shape.grid.x, 2u);
#endif
    VEC_VC<double> back;
    ASSERT_TRUE(VCScalar::copy_all_to_cpu(gpu.dev(), back));
    double largest = 0.0;
    for (std::size_t i = 0; i < cells; i++) largest = std::max(largest, std::fabs(cpu.quantity[i]));
    // the source moves the potential off the linear one by about a tenth of it
    double off = 0.0;
    for (std::size_t i = 0; i < cells; i++) off = std::max(off, std::fabs(cpu.quantity[i] - ((i % 6) + 0.5) / 6.0));
    // If both arrays ignored the source they would still agree, on the straight line between the
    // faces. This requires a visible departure from it.
    EXPECT_GT(off, 0.01 * largest);
    for (std::size_t i = 0; i < cells; i++) ASSERT_NEAR(back.quantity[i], cpu.quantity[i], 1e-4 * largest) << "cell " << i;
    cudaFree(rhs);
}

} // namespace
