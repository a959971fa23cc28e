// The thermal field of the GPU equation twin is a function of the generator's seed alone: with the
// seed fixed, the field (and the torque field of the stochastic LLB) of each step is the same bit
// for bit whatever the order in which the device runs the threads of a block and the blocks,
// however many CPU threads run blocks, and when the threads of a block switch at random points.

#include "equation_twin_support.h"

#include <functional>
#include <string>

using namespace eqtwin;

namespace thermal_draw_order_test {

// the thermal fields after each of two steps, as read back from the device (float widened exactly)
struct Fields {
    VEC<DBL3> H[2], T[2];
};

bool same_bits(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    if (a.linear_size() != b.linear_size()) return false;
    for (std::size_t i = 0; i < a.linear_size(); i++)
        if (!(a[i] == b[i])) return false;
    return true;
}

// a linear temperature dependence c(T) = 1 - s T, tabulated up to 2 Tc
void linear_dependence(MatP<double, double>& p, double s, double Tc)
{
    p.set_t_scaling_array({0.0, 2 * Tc}, {1.0, 1.0 - s * 2 * Tc});
}

class ThermalDrawOrder : public gpumeshtest::GpuMeshTest {
protected:
    // Two RK4 steps of a 20 x 10 x 2 film of 5 nm cells at 300 K with a hole (four blocks of
    // threads, cells that draw nothing), the generator seeded with seed after the switch to the GPU.
    void run(int equation, uint32_t seed, Fields& out)
    {
        const double Tc = 500.0, T = 300.0;
        auto setup = [&](FMesh& m) {
            m.base_temperature = T;
            m.T_Curie = Tc;
            m.susrel.set_value(2e-3);
            linear_dependence(m.Ms, 1.0 / (2 * Tc), Tc);
            for (MatP<double, double>* p : {&m.Ms, &m.alpha, &m.susrel}) p->current_value = p->get(T);
            m.M.setnonempty(DBL3(0, 0.3, 1.0).normalized() * m.Ms.current_value);
            m.M.delrect(Rect(DBL3(20e-9, 10e-9, 0), DBL3(35e-9, 30e-9, 10e-9)));
        };
        ODECommon gpu;
        ASSERT_EQ(gpu.SetODE(equation, EVAL_RK4).error_code, 0);
        gpu.SetdT(2e-14);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet b(owner, Rect(DBL3(), DBL3(100e-9, 50e-9, 10e-9)), cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        DifferentialEquationCUDA& twin = *b.eq->pEquationCUDA;
        ASSERT_EQ(get_gpu_value(twin.prng.dev().member(&cuTavikRand::states_size)), 400u);
        cuTavikRand::seed_states(twin.prng.dev(), seed);
        for (int s = 0; s < 2; s++) {
            ASSERT_TRUE(advance(gpu, true));
            out.H[s] = gpumeshtest::gpu_copy(twin.H_stoch);
            if (equation == ODE_SLLB) out.T[s] = gpumeshtest::gpu_copy(twin.Torque_stoch);
        }
    }
};

TEST_F(ThermalDrawOrder, TheFieldOfAStepDependsOnTheSeedAloneNotOnTheOrderOfThreadsOrBlocks)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    using cuda_host::BlockOrder;
    using cuda_host::ThreadOrder;
    struct Setting {
        std::string name;
        std::function<void()> apply;
    };
    // interleave: the seed of the mode in which the threads of a block switch at random points
    auto order = [](ThreadOrder t, BlockOrder b, unsigned seed, int team, unsigned interleave = 0) {
        return [=] {
            cuda_host::set_thread_order(t);
            cuda_host::set_block_order(b);
            cuda_host::set_order_seed(seed);
            cuda_host::set_team_size(team);
            cuda_host::set_interleave(interleave);
        };
    };
    const Setting settings[] = {
        {"descending threads", order(ThreadOrder::descending, BlockOrder::ascending, 1, 1)},
        {"shuffled threads", order(ThreadOrder::shuffled, BlockOrder::ascending, 7, 1)},
        {"shuffled blocks", order(ThreadOrder::ascending, BlockOrder::shuffled, 8, 1)},
        {"team of four", order(ThreadOrder::ascending, BlockOrder::ascending, 1, 4)},
        {"team of four, all shuffled", order(ThreadOrder::shuffled, BlockOrder::shuffled, 9, 4)},
        {"interleaved, seed 1", order(ThreadOrder::ascending, BlockOrder::ascending, 1, 1, 1)},
        {"interleaved, seed 2, team of four", order(ThreadOrder::ascending, BlockOrder::shuffled, 2, 4, 2)},
    };
    for (const int equation : {ODE_SLLG, ODE_SLLB}) {
        const bool torque = equation == ODE_SLLB;
        order(ThreadOrder::ascending, BlockOrder::ascending, 1, 1)();
        Fields reference;
        run(equation, 2718, reference);
        ASSERT_EQ(reference.H[0].linear_size(), 400u);
        ASSERT_EQ(reference.T[0].linear_size(), torque ? 400u : 0u);
        // the second step draws afresh; a cell over the hole keeps the zero it started with
        EXPECT_FALSE(same_bits(reference.H[0], reference.H[1]));
        EXPECT_EQ(reference.H[1][4 + 20 * 2], DBL3());
        EXPECT_NE(reference.H[1][0], DBL3());
        if (torque) {
            EXPECT_FALSE(same_bits(reference.T[0], reference.T[1]));
        }

        for (const Setting& s : settings) {
            s.apply();
            Fields got;
            run(equation, 2718, got);
            for (int k = 0; k < 2; k++) {
                EXPECT_TRUE(same_bits(got.H[k], reference.H[k])) << s.name << ", equation " << equation << ", step " << k;
                if (torque) {
                    EXPECT_TRUE(same_bits(got.T[k], reference.T[k])) << s.name << ", torque, step " << k;
                }
            }
        }

        // and another seed gives another field
        order(ThreadOrder::ascending, BlockOrder::ascending, 1, 1)();
        Fields other;
        run(equation, 2719, other);
        EXPECT_FALSE(same_bits(other.H[0], reference.H[0]));
    }
#endif
}

} // namespace thermal_draw_order_test
