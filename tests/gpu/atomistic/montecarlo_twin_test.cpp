// The atomistic Monte Carlo sweeps on the device: the colour lists sorted by random keys, the
// constraint on the total moment, the measuring rule of the acceptance rate, the applied field of
// an equation or a file in the energy change, the sweeps against the CPU sweeps and the law of
// independent moments, and the sweeps left to the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "atom_energy_change_kernels.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "atomistic/Atom_Modules.h"
#include "gpu/atomistic/atom_gpu_support.h"
#include "gpu/meshes/gpu_mesh_test_support.h"
#include "modules/ZeemanBase.h"

namespace atom_mc_twin_test {

using gpumeshtest::gpu_copy;

// a device array read back whole
template <typename T>
std::vector<T> read_back(const cu_arr<T>& a)
{
    std::vector<T> v(a.size());
    if (!v.empty()) {
        EXPECT_EQ(gpu_detail::checked_copy(v.data(), a.data().device_address(), v.size() * sizeof(T), cudaMemcpyDeviceToHost),
                  cudaSuccess);
    }
    return v;
}

class AtomMonteCarloTwin : public atom_gpu_test::AtomGpuTest {
protected:
    void SetUp() override
    {
        AtomGpuTest::SetUp();
        if (IsSkipped()) return;
        register_atomistic_modules();
    }

    // n moments of 0.3 nm holding the listed modules, mu_s 2, random directions
    Atom_Mesh_Cubic& make(SZ3 n, const std::vector<int>& ids, unsigned seed = 5)
    {
        Atom_Mesh_Cubic& m = add_mesh(n, 0.3e-9, DBL3(1, 0, 0), DBL3(), 2.0);
        for (int id : ids) EXPECT_EQ(m.AddModule(id).error_code, 0) << id;
        std::mt19937 gen(seed);
        std::normal_distribution<double> g;
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * 2.0;
        return m;
    }
    // a fresh fixture state between cases of one test
    void restart()
    {
        gpu_off();
        meshes.clear();
    }
    static Atom_Mesh_CubicCUDA& twin_of(Atom_Mesh_Cubic& m) { return dynamic_cast<Atom_Mesh_CubicCUDA&>(*m.paMeshCUDA); }
    static bool is_red(const SZ3& n, int idx) { return ((idx % n.x + (idx / n.x) % n.y + idx / (n.x * n.y)) & 1) == 0; }
};

// After every constrained sweep each colour's list holds each cell of that colour once, sorted by
// its key; the order changes from sweep to sweep.
TEST_F(AtomMonteCarloTwin, SortedListsHoldEachCellOfItsColourOnce)
{
    for (const SZ3 n : {SZ3(5, 4, 3), SZ3(4, 4, 4), SZ3(3, 3, 3), SZ3(7, 1, 2), SZ3(1, 1, 1)}) {
        const std::string what = std::to_string(n.x) + "x" + std::to_string(n.y) + "x" + std::to_string(n.z);
        SCOPED_TRACE(what);
        restart();
        Atom_Mesh_Cubic& m = make(n, {MOD_EXCHANGE});
        m.Set_MonteCarlo_Constrained(DBL3(0, 0, 1));
        m.SetBaseTemperature(100.0);
        ASSERT_FALSE(gpu_on());
        Atom_Mesh_CubicCUDA& twin = twin_of(m);
        ASSERT_TRUE(twin.MonteCarloOnDevice());
        std::vector<int> red, black;
        for (int idx = 0; idx < static_cast<int>(n.dim()); idx++) (is_red(n, idx) ? red : black).push_back(idx);

        std::vector<int> first_order;
        for (int sweep = 0; sweep < 2; sweep++) {
            twin.Iterate_MonteCarloCUDA_Constrained(10.0f, 0.5);
            for (int colour = 0; colour < 2; colour++) {
                std::vector<int> cells = read_back(colour ? twin.mc_black_cells : twin.mc_red_cells);
                const std::vector<unsigned> keys = read_back(colour ? twin.mc_black_keys : twin.mc_red_keys);
                EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
                if (colour == 0 && sweep == 0) first_order = cells;
                if (colour == 0 && sweep == 1 && n.dim() > 20) {
                    EXPECT_NE(cells, first_order) << "the same order in two sweeps";
                }
                std::sort(cells.begin(), cells.end());
                EXPECT_EQ(cells, colour ? black : red);
            }
        }
    }
}

// The constrained sweep keeps the total moment perpendicular to the constraint direction (given
// not as a unit vector) to the float rounding of the moves, and every moment its length; skip
// cells stay. A total along the direction stays along it, across an odd periodic seam too.
TEST_F(AtomMonteCarloTwin, ConstrainedSweepKeepsThePerpendicularMoment)
{
    struct Case {
        const char* name;
        SZ3 n;
        bool periodic_with_holes;
        DBL3 start;
    } cases[] = {{"8x6x4 tilted", SZ3(8, 6, 4), false, DBL3(1, 1, 0.2)}, {"7x5x3 periodic along x", SZ3(7, 5, 3), true, DBL3(1, 1, 0)}};
    const int sweeps = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        Atom_Mesh_Cubic& m = make(c.n, {MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANIUNI});
        dynamic_cast<ZeemanBase*>(m.GetModule(MOD_ZEEMAN))->SetField(DBL3(1e5, -3e5, 2e5));
        m.Set_MonteCarlo_Constrained(DBL3(1, 1, 0));
        m.SetBaseTemperature(300.0);
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = c.start.normalized() * 2.0;
        if (c.periodic_with_holes) {
            ASSERT_EQ(m.Set_Magnetic_PBC(INT3(1, 0, 0)).error_code, 0);
            m.M1.delrect(Rect(DBL3(0.3e-9, 0.3e-9, 0), DBL3(0.9e-9, 0.9e-9, 0.3e-9)));
            m.M1.set_skipcells(Rect(DBL3(1.5e-9, 0, 0.3e-9), DBL3(2.1e-9, 0.3e-9, 0.6e-9)), true);
        }
        const VEC_VC<DBL3> before = m.M1;
        ASSERT_FALSE(gpu_on());
        ASSERT_TRUE(twin_of(m).MonteCarloOnDevice());
        double accepted = 0.0;
        for (int s = 0; s < sweeps; s++) {
            m.Iterate_MonteCarlo_CUDA(0.5);
            accepted += m.mc_acceptance_rate;
        }
        EXPECT_GT(accepted, 0.5);

        const VEC_VC<DBL3> M = gpu_copy(m.paMeshCUDA->M1);
        const DBL3 nc = DBL3(1, 1, 0).normalized();
        DBL3 S0, S;
        int moved = 0, cells = 0;
        for (int i = 0; i < static_cast<int>(M.linear_size()); i++) {
            if (!before.is_not_empty(i)) continue;
            cells++;
            S0 += before[i];
            S += M[i];
            if (before.is_skipcell(i)) {
                EXPECT_LT((M[i] - before[i]).norm(), 1e-6) << i;
                continue;
            }
            ASSERT_NEAR(M[i].norm(), 2.0, 2e-6) << i;
            moved += (M[i] - before[i]).norm() > 1e-3;
        }
        EXPECT_GT(moved, cells / 4);
        // every move rounds each of its two moments at the float epsilon
        const double rounding = 4.0 * cells * 2.0 * sweeps * 1.2e-7;
        EXPECT_LT(((S - nc * (S * nc)) - (S0 - nc * (S0 * nc))).norm(), rounding);
    }
}

// Without energy and with a zero cone every trial is accepted: a measured classic rate counts
// the movable cells over the non-empty ones (skip cells included). The rate is measured until it
// comes within 0.1 of the target; the next 99 sweeps report the target itself, the 100th
// measures again.
TEST_F(AtomMonteCarloTwin, RateMeasuredUntilWithinATenthThenOnceInAHundredSweeps)
{
    for (const bool constrained : {false, true}) {
        SCOPED_TRACE(constrained ? "constrained" : "classic");
        restart();
        Atom_Mesh_Cubic& m = make(SZ3(6, 5, 4), {});
        if (constrained) m.Set_MonteCarlo_Constrained(DBL3(0, 0, 1));
        else {
            m.M1.delrect(Rect(DBL3(), DBL3(0.6e-9, 0.6e-9, 0.3e-9)));
            m.M1.set_skipcells(Rect(DBL3(0, 0, 0.9e-9), DBL3(0.9e-9, 0.3e-9, 1.2e-9)), true);
        }
        // a total moment along the constraint direction
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i].z = std::fabs(m.M1[i].z);
        m.SetBaseTemperature(50.0);
        aowner.cone_limits = DBL2(0.0, 0.0);
        m.mc_cone_angledeg = 0.0;
        const int N = m.M1.get_nonempty_cells();
        const double movable = constrained ? 1.0 : (N - 3.0) / N;
        ASSERT_FALSE(gpu_on());
        ASSERT_TRUE(twin_of(m).MonteCarloOnDevice());

        auto expect_measured = [&](const char* when) {
            if (constrained) {
                EXPECT_GT(m.mc_acceptance_rate, 0.95) << when;
            }
            else {
                EXPECT_NEAR(m.mc_acceptance_rate, movable, 1e-6) << when;
            }
        };
        for (int s = 0; s < 3; s++) {
            m.Iterate_MonteCarlo_CUDA(0.3);
            expect_measured("far from the target");
        }
        const double target = 0.9512;
        m.Iterate_MonteCarlo_CUDA(target);
        expect_measured("within a tenth");
        for (int s = 0; s < 99; s++) {
            m.Iterate_MonteCarlo_CUDA(target);
            ASSERT_EQ(m.mc_acceptance_rate, static_cast<double>(static_cast<float>(target))) << s;
        }
        m.Iterate_MonteCarlo_CUDA(target);
        expect_measured("the hundredth");
        EXPECT_EQ(m.mc_cone_angledeg, 0.0);
        // a zero cone: the moments stay but for the rounding of about a hundred moves (a pair's
        // second moment nearly perpendicular to the direction takes up the first one's rounding
        // in its component along it, enlarged), far below a turn of one degree
        const double rounding = constrained ? 1e-3 : 1e-5;
        const VEC_VC<DBL3> M = gpu_copy(m.paMeshCUDA->M1);
        for (std::size_t i = 0; i < M.linear_size(); i++) {
            if (m.M1.is_not_empty(static_cast<int>(i))) {
                ASSERT_LT((M[i] - m.M1[i]).norm(), rounding) << i;
            }
        }
    }
}

// The energy change of an applied field given by an equation (times a cHa varying in space) or
// by an array (as a file gives it) equals the CPU module's; a uniform field set afterwards withdraws the published field
// array.
TEST_F(AtomMonteCarloTwin, EnergyChangeOfAFieldByCellEqualsTheCpu)
{
    for (const bool from_array : {false, true}) {
        SCOPED_TRACE(from_array ? "array" : "equation");
        restart();
        Atom_Mesh_Cubic& m = make(SZ3(6, 5, 4), {MOD_ZEEMAN});
        m.M1.delrect(Rect(DBL3(), DBL3(0.6e-9, 0.3e-9, 0.3e-9)));
        ASSERT_EQ(m.cHA.set_s_scaling(m.h, m.meshRect, MATPSDEP_RANDOM, "0.5 1.5 7").error_code, 0);
        auto* zeeman = dynamic_cast<ZeemanBase*>(m.GetModule(MOD_ZEEMAN));
        if (from_array) {
            // the array a file gives, of the mesh's cells
            ASSERT_TRUE(zeeman->Havec.assign(m.h, m.meshRect, DBL3()));
            for (std::size_t i = 0; i < zeeman->Havec.linear_size(); i++) zeeman->Havec[i] = DBL3(1e4 * i, -3e5 + 5e3 * i, 2e5);
        }
        else ASSERT_FALSE(zeeman->SetFieldEquation("1e5 * x / Lx, -2e5 * y / Ly + 3e4, 4e5 * z / Lz", 0));
        m.SetBaseTemperature(20.0);
        ASSERT_FALSE(gpu_on());
        Atom_Mesh_CubicCUDA& twin = twin_of(m);
        ASSERT_TRUE(twin.MonteCarloOnDevice());

        std::vector<int> cells;
        std::vector<cuReal3> trials;
        std::vector<double> expected;
        Modules& module = *m.GetModule(MOD_ZEEMAN);
        for (int idx = 0; idx < static_cast<int>(m.M1.linear_size()); idx += 5) {
            const DBL3 M = m.M1[idx];
            for (const DBL3& trial : {DBL3(M.z, -M.x, M.y), DBL3()}) {
                cells.push_back(idx);
                trials.push_back(cuReal3(trial));
                expected.push_back(module.GetEnergyChange(idx, trial));
            }
        }
        double scale = 0.0;
        for (double e : expected) scale = std::max(scale, std::fabs(e));
        ASSERT_GT(scale, 0.0);
        cu_arr<int> d_ids, d_cells;
        cu_arr<cuReal3> d_trials;
        cu_arr<float> d_out;
        ASSERT_TRUE(d_ids.resize(1) && d_cells.resize(cells.size()) && d_trials.resize(cells.size()) && d_out.resize(cells.size()));
        const int id = MOD_ZEEMAN;
        ASSERT_EQ(cudaMemcpy(d_ids.data().device_address(), &id, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(d_cells.data().device_address(), cells.data(), cells.size() * sizeof(int), cudaMemcpyHostToDevice),
                  cudaSuccess);
        ASSERT_EQ(cudaMemcpy(d_trials.data().device_address(), trials.data(), trials.size() * sizeof(cuReal3), cudaMemcpyHostToDevice),
                  cudaSuccess);
        auto device_changes = [&] {
            EXPECT_EQ(atom_energy_change_kernels::launch_energy_changes(
                          m.paMeshCUDA->managed_view.dev(), d_ids.data().device_address(), 1, d_cells.data().device_address(),
                          d_trials.data().device_address(), d_out.data().device_address(), static_cast<int>(cells.size())),
                      cudaSuccess);
            return read_back(d_out);
        };
        const std::vector<float> dE = device_changes();
        for (std::size_t i = 0; i < cells.size(); i++) EXPECT_NEAR(dE[i], expected[i], 1e-5 * scale) << "cell " << cells[i];

        // a uniform field: the record holds no field array (the test kernel passes no uniform field)
        zeeman->SetField(DBL3(1e5, 0, 0));
        ASSERT_TRUE(twin.MonteCarloOnDevice());
        EXPECT_EQ(get_gpu_value(m.paMeshCUDA->managed_view.dev().member(&ManagedAtom_MeshCUDA::pHavec)), nullptr);
        for (float e : device_changes()) EXPECT_EQ(e, 0.0f);
    }
}

// Moments without exchange in a field along an easy axis: the projection u on the axis is
// distributed as exp(a u + b u²) with a = μ0 μB mu_s H / (kB T) and b = K1 / (kB T). The moments
// of that law, by Simpson's rule.
struct AxisLaw {
    double u = 0.0, u2 = 0.0;
    AxisLaw(double a, double b)
    {
        const int steps = 2000;
        double Z = 0.0;
        for (int i = 0; i <= steps; i++) {
            const double x = -1.0 + 2.0 * i / steps, w = (i == 0 || i == steps) ? 1.0 : (i % 2 ? 4.0 : 2.0);
            const double p = w * std::exp(a * x + b * x * x);
            Z += p;
            u += p * x;
            u2 += p * x * x;
        }
        u /= Z;
        u2 /= Z;
    }
};

// The device sweeps sample what the CPU sweeps sample (with other random numbers: averages
// within their statistical error): 2048 moments in a field along an easy axis. Classic sweeps
// from a random start reach the law's mean projection; constrained sweeps about the axis, from
// the state the classic ones reached, keep the law's mean square projection and stay about its
// mean projection.
TEST_F(AtomMonteCarloTwin, DeviceSweepsSampleAsTheCpuSweeps)
{
    const double T = 10.0, kT = atom_gpu_test::KB * T, muB_mu0 = 1.16540642720034e-29;
    const AxisLaw law(1.0, 0.5);
    const int sweeps = 120, skipped = 20;
    Atom_Mesh_Cubic& m = make(SZ3(16, 16, 8), {MOD_ZEEMAN, MOD_ANIUNI}, 17);
    m.K1.value_at_0K = m.K1.current_value = 0.5 * kT;
    m.mcanis_ea1.value_at_0K = m.mcanis_ea1.current_value = DBL3(0, 0, 1);
    dynamic_cast<ZeemanBase*>(m.GetModule(MOD_ZEEMAN))->SetField(DBL3(0, 0, kT / (muB_mu0 * 2.0)));
    m.SetBaseTemperature(T);
    const double n = static_cast<double>(m.M1.linear_size());

    struct Average {
        double u = 0.0, u2 = 0.0;
    };
    auto run = [&](bool gpu, int count, int skip) {
        Average a;
        m.mc_cone_angledeg = 60.0;
        for (int s = 0; s < count; s++) {
            if (gpu) m.Iterate_MonteCarlo_CUDA(0.5);
            else m.Iterate_MonteCarlo(0.5);
            if (s < skip) continue;
            const VEC_VC<DBL3> M = gpu ? gpu_copy(m.paMeshCUDA->M1) : m.M1;
            for (std::size_t i = 0; i < M.linear_size(); i++) {
                const double u = M[i].z / 2.0;
                a.u += u / n / (count - skip);
                a.u2 += u * u / n / (count - skip);
            }
        }
        return a;
    };
    // one sweep's mean over 2048 moments scatters by about 0.011; the averages over 100 sweeps, of
    // sweeps that are not independent (a 60 degree cone accepts about half the moves), by about
    // 0.005: the tolerance is four of those (a missing anisotropy moves the mean by 0.05)
    const VEC_VC<DBL3> start = m.M1;
    const Average cpu = run(false, sweeps, skipped);
    m.M1 = start;
    ASSERT_FALSE(gpu_on());
    ASSERT_TRUE(twin_of(m).MonteCarloOnDevice());
    const Average gpu = run(true, sweeps, skipped);
    EXPECT_NEAR(cpu.u, law.u, 0.02);
    EXPECT_NEAR(gpu.u, law.u, 0.02);
    EXPECT_NEAR(gpu.u2, law.u2, 0.02);

    // the constrained sweeps from the device's state, on the device and on the CPU
    gpu_off();
    const VEC_VC<DBL3> sampled = m.M1;
    m.Set_MonteCarlo_Constrained(DBL3(0, 0, 1));
    const Average cpu_c = run(false, 40, 0);
    m.M1 = sampled;
    ASSERT_FALSE(gpu_on());
    ASSERT_TRUE(twin_of(m).MonteCarloOnDevice());
    const Average gpu_c = run(true, 40, 0);
    EXPECT_NEAR(cpu_c.u2, law.u2, 0.02);
    EXPECT_NEAR(gpu_c.u2, law.u2, 0.02);
    // the total projection, free in length, wanders more slowly than the moments turn: over 40
    // sweeps its mean scatters by 0.0085 from run to run (measured over 250 runs, on the CPU and
    // the device alike), and the tolerance is about five of that
    EXPECT_NEAR(cpu_c.u, law.u, 0.04);
    EXPECT_NEAR(gpu_c.u, law.u, 0.04);
}

// Sweeps the device does not make run on the CPU on the device's moments, which go back to the
// device: the serial forms, and the constrained sweep whose colour lists could not be had (code 6;
// they are sized again at the next configuration).
TEST_F(AtomMonteCarloTwin, SweepsTheDeviceDoesNotMakeRunOnTheCpu)
{
    SKIP_ON_DEVICE();
    struct Case {
        const char* name;
        bool parallel, constrained, lists_fail;
    } cases[] = {{"classic serial", false, false, false},
                 {"constrained serial", false, true, false},
                 {"constrained without lists", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        Atom_Mesh_Cubic& m = make(SZ3(6, 4, 2), {MOD_EXCHANGE});
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i].z = std::fabs(m.M1[i].z);
        m.SetBaseTemperature(100.0);
        m.mc_parallel = c.parallel;
        ASSERT_FALSE(gpu_on());
        Atom_Mesh_CubicCUDA& twin = twin_of(m);
        m.mc_constrain = c.constrained;
        if (c.lists_fail) emu_fail_allocation(1);
        EXPECT_EQ(twin.set_cmc_n(DBL3(0, 0, 1)).error_code, c.lists_fail ? ERRCODE_OUTOFGPUMEMORY_CRIT : 0);
        emu_fail_allocation(0);
        EXPECT_EQ(twin.MonteCarloOnDevice(), !c.lists_fail);

        const VEC_VC<DBL3> before = gpu_copy(m.paMeshCUDA->M1);
        m.Iterate_MonteCarlo_CUDA(0.5);
        EXPECT_GT(m.mc_acceptance_rate, 0.0);
        const VEC_VC<DBL3> after = gpu_copy(m.paMeshCUDA->M1);
        double change = 0.0;
        for (std::size_t i = 0; i < after.linear_size(); i++) {
            change += (after[i] - before[i]).norm();
            ASSERT_NEAR(after[i].norm(), 2.0, 1e-6) << i;
        }
        EXPECT_GT(change, 0.1);
        if (c.lists_fail) {
            EXPECT_FALSE(twin.set_cmc_n(DBL3(0, 0, 1)));
            EXPECT_TRUE(twin.MonteCarloOnDevice());
        }
    }
}

} // namespace atom_mc_twin_test
