// Text equations on the device: the CPU's register programs run by the shared interpreter in
// single precision, against the CPU equation in double.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "equations/Funcs_SpecialCUDA.h"
#include "equations/TEquation.h"
#include "equations/TEquationCUDA.h"
#include "gpu/gpu_test_support.h"

namespace {

using Eq1 = TEquation<double>;
using Eq4 = TEquation<double, double, double, double>;
using GpuEquation = GpuTest;

// n points spread over [lo, hi], rounded to float (the device's inputs), keeping clear of the
// given discontinuities by 1e-3
std::vector<float> points(double lo, double hi, int n, double period = 0.0)
{
    std::vector<float> p;
    for (int i = 0; i < n; i++) {
        // The offset 0.37 keeps points off both ends and, in a symmetric range, off 0: for [-3, 3]
        // and n = 97 the nearest is i = 48 at about -0.008, clear of the jumps of sgn and step.
        double x = lo + (hi - lo) * (i + 0.37) / n;
        if (period > 0.0) {
            // std::remainder gives the signed distance to the nearest multiple of the period, so
            // points just below a multiple are caught too. The shift then lands them 1e-3 to 3e-3
            // above it: a distance of -0.0004 becomes 0.0016.
            const double r = std::remainder(x, period);
            if (std::fabs(r) < 1e-3) x += 2e-3;
        }
        p.push_back(static_cast<float>(x));
    }
    return p;
}

// the device value at each point agrees with the CPU value within 2e-6 of its magnitude (at least 1)
void expect_matches_cpu(const Eq1& eq, const TEquationCUDA& gpu, const std::vector<float>& x, const std::string& text)
{
    std::vector<float> out;
    // One variable and one component per point. A failed assertion returns from this helper only,
    // so the caller's loop goes on to its next case.
    ASSERT_TRUE(gpu.evaluate(x, 1, 1, out)) << text;
    for (std::size_t i = 0; i < x.size(); i++) {
        // The float input is widened, not recomputed, so both sides see the same x and rounding of
        // the input adds nothing to the difference.
        const double cpu = eq.evaluate(static_cast<double>(x[i]));
        // The band is relative above magnitude 1 and absolute below it: 0.002 at a CPU value of
        // 1000, but 2e-6 at 0.01.
        EXPECT_NEAR(out[i], cpu, 2e-6 * std::fmax(std::fabs(cpu), 1.0)) << text << " at " << x[i];
    }
}

TEST_F(GpuEquation, EveryFunctionAndOperatorMatchesTheCpuAcrossItsDomain)
{
    const double pi = 3.141592653589793;
    struct Case {
        const char* text;
        double lo, hi, period;
    };
    // Ranges stop short of poles and domain edges, where a float result would drift beyond the
    // tolerance: tan ends at 1.3, below pi/2, and log starts at 0.01. Many forms appear with and
    // without a leading coefficient, so that both are checked. A period of 0 turns off the shift
    // in points().
    const Case cases[] = {
        {"sin(x)", -7, 7, 0},        {"2*sinc(x)", -7, 7, 0},         {"cos(x)", -7, 7, 0},
        {"tan(x)", -1.3, 1.3, 0},    {"3*tan(x)", -1.3, 1.3, 0},       {"sinh(x)", -4, 4, 0},
        {"cosh(x)", -4, 4, 0},       {"0.5*tanh(x)", -5, 5, 0},        {"sqrt(x)", 0, 100, 0},
        {"exp(x)", -10, 10, 0},      {"asin(x)", -0.99, 0.99, 0},      {"acos(x)", -0.99, 0.99, 0},
        {"atan(x)", -50, 50, 0},     {"asinh(x)", -20, 20, 0},         {"acosh(x)", 1.01, 50, 0},
        {"atanh(x)", -0.95, 0.95, 0}, {"log(x)", 0.01, 1e4, 0},        {"4*ln(x)", 0.01, 1e4, 0},
        {"abs(x)", -3, 3, 0},        {"-2*sgn(x)", -3, 3, 0},          {"5*step(x)", -3, 3, 0},
        {"swav(x)", -20, 20, pi},    {"2*swav(x)", -20, 20, pi},       {"twav(x)", -20, 20, pi},
        {"3*twav(x)", -20, 20, pi},  {"x^2.5", 0, 10, 0},              {"2*x^3", -4, 4, 0},
        {"2^x", -8, 8, 0},           {"3*1.5^x", -8, 8, 0},            {"x^(x+1)", 0.1, 4, 0},
        {"2*x^(sin(x))", 0.1, 4, 0}, {"x/(x*x+1)", -5, 5, 0},          {"3*x/(x*x+1)", -5, 5, 0},
        {"x*sin(x)", -5, 5, 0},      {"2*x*cos(x)", -5, 5, 0},         {"x-cos(x)", -5, 5, 0},
        {"3*(x-cos(x))", -5, 5, 0},  {"x+exp(-x*x)", -3, 3, 0},        {"2*(x+exp(-x*x))", -3, 3, 0},
    };
    for (const Case& c : cases) {
        Eq1 eq({"x"});
        ASSERT_TRUE(eq.make_from_string(c.text)) << c.text;
        TEquationCUDA gpu;
        ASSERT_TRUE(gpu.make_scalar(eq)) << c.text;
        expect_matches_cpu(eq, gpu, points(c.lo, c.hi, 97, c.period), c.text);
    }
}

TEST_F(GpuEquation, SignAndWavesAtZeroAreTheCpuValues)
{
    // The sweep above steers clear of 0, so the values there are pinned here, with exact
    // comparison. A 0/0 in sinc would give NaN and fail. EXPECT_EQ takes 0 and -0 as equal, so sgn
    // may return either.
    const std::vector<std::pair<const char*, float>> cases = {
        {"sgn(x)", 0.0f}, {"3*sgn(x)", 0.0f}, {"swav(x)", 1.0f}, {"2*swav(x)", 2.0f},
        {"twav(x)", 1.0f}, {"step(x)", 1.0f}, {"sinc(x)", 1.0f}, {"4*sinc(x)", 4.0f},
    };
    for (const auto& [text, expected] : cases) {
        Eq1 eq({"x"});
        ASSERT_TRUE(eq.make_from_string(text));
        TEquationCUDA gpu;
        ASSERT_TRUE(gpu.make_scalar(eq));
        std::vector<float> out;
        ASSERT_TRUE(gpu.evaluate({0.0f, -0.0f}, 1, 1, out));
        EXPECT_EQ(out[0], expected) << text;
        EXPECT_EQ(out[1], expected) << text << " at -0";
        EXPECT_EQ(eq.evaluate(0.0), expected) << text << " on the CPU";
    }
}

// text of a balanced tree of 2^depth leaves: its program needs depth + 1 registers
std::string balanced(int depth, int& leaf)
{
    // The counter is shared by the whole recursion, so each leaf gets its own factor. Which half
    // of a node is numbered first is up to the compiler, which does no harm because CPU and device
    // are given the same text.
    if (depth == 0) return "sin(" + std::to_string(++leaf) + "*x)";
    const char* ops[] = {"+", "-", "*"};
    // The operator depends on the level alone: depth 2 multiplies, depth 1 subtracts, depth 3
    // adds. If the left half runs first, balanced(2) is ((sin(1*x)-sin(2*x))*(sin(3*x)-sin(4*x))).
    return "(" + balanced(depth - 1, leaf) + ops[depth % 3] + balanced(depth - 1, leaf) + ")";
}

TEST_F(GpuEquation, LongChainsAndDeepTreesMatchTheCpu)
{
    // a chain of 3000 terms and a balanced tree of 2^11 leaves
    std::string chain = "x";
    // Term 1 is +2*cos(x*1) and term 13 is +7*cos(x*0). With the leading x, the loop from 1 to
    // 2999 makes 3000 terms.
    for (int i = 1; i < 3000; i++) chain += (i % 2 ? "+" : "-") + std::to_string(i % 7 + 1) + "*cos(x*" + std::to_string(i % 13) + ")";
    int leaf = 0;
    const std::string tree = balanced(11, leaf);
    for (const std::string& text : {chain, tree}) {
        Eq1 eq({"x"});
        ASSERT_TRUE(eq.make_from_string(text));
        int registers = 0;
        // The highest destination index plus one is the register count. It is used only in the
        // failure message, to show how deep the program was.
        for (const auto& in : eq.component(0).program.instructions()) registers = std::max(registers, in.dst + 1);
        TEquationCUDA gpu;
        ASSERT_TRUE(gpu.make_scalar(eq));
        std::vector<float> x = points(-0.5, 0.5, 16);
        std::vector<float> out;
        ASSERT_TRUE(gpu.evaluate(x, 1, 1, out));
        // float rounding of thousands of terms: relative to the sum of their magnitudes
        for (std::size_t i = 0; i < x.size(); i++) {
            const double cpu = eq.evaluate(static_cast<double>(x[i]));
            // The floor of 3000 allows an absolute error of 0.03 even where the terms nearly
            // cancel and the CPU value is close to 0.
            EXPECT_NEAR(out[i], cpu, 1e-5 * std::fmax(std::fabs(cpu), 3000.0)) << registers << " registers";
        }
    }
}

TEST_F(GpuEquation, SpecialFunctionsReadTheDeviceTablesOrTakeTheirNeutralValue)
{
    const std::vector<double> samples = {1.0, 0.9, 0.7, 0.4, 0.0};
    auto cpu_table = std::make_shared<const Funcs_Special>(0.0, 4, samples);
    cu_obj<Funcs_SpecialCUDA> gpu_table;
    ASSERT_TRUE(Funcs_SpecialCUDA::set(gpu_table.dev(), samples, 0.0, 4));

    Eq1 eq({"x"});
    eq.set_special_function(EQFUNC_ME, cpu_table);
    ASSERT_TRUE(eq.make_from_string("3*me(x) + 2*chi(x) + 5*alpha1(x)"));
    TEquationCUDA gpu;
    // The equation keeps referring to this table object, so the table has to outlive the
    // evaluations below. chi and alpha1 are deliberately left without one.
    gpu.set_special_function(EQFUNC_ME, &gpu_table);
    ASSERT_TRUE(gpu.make_scalar(eq));
    // below, inside (between and on samples) and beyond the table, and NaN
    const std::vector<float> x = {-1.0f, 0.0f, 0.1f, 0.25f, 0.6f, 0.99f, 1.0f, 2.0f};
    std::vector<float> out;
    ASSERT_TRUE(gpu.evaluate(x, 1, 1, out));
    for (std::size_t i = 0; i < x.size(); i++) {
        // without tables chi gives 0 and alpha1 gives 1, whatever their coefficients
        const double cpu = eq.evaluate(static_cast<double>(x[i]));
        // The neutral value replaces the whole term, coefficient included: 2*chi(x) adds 0 and
        // 5*alpha1(x) adds 1, not 5, hence the + 1.0.
        EXPECT_NEAR(cpu, 3 * cpu_table->evaluate(x[i]) + 1.0, 1e-12);
        EXPECT_NEAR(out[i], cpu, 2e-6 * std::fabs(cpu)) << x[i];
    }
    // NaN has to come through the table lookup as NaN and not end up as some sample. It gets its
    // own call because EXPECT_NEAR cannot compare it.
    ASSERT_TRUE(gpu.evaluate({NAN}, 1, 1, out));
    EXPECT_TRUE(std::isnan(out[0]));
}

TEST_F(GpuEquation, VectorAndDualFormsBuildTheComponentsTheEquationHas)
{
    Eq4 vec({"x", "y", "z", "t"});
    ASSERT_TRUE(vec.make_from_string("x*y, z-t, sin(x)*t"));
    TEquationCUDA gpu;
    ASSERT_TRUE(gpu.make_vector(vec));
    // Variables are stored point by point, four each, and results three each. The first point
    // gives x*y = 1 and z-t = 2.75, the second -0.1875 and -4.
    std::vector<float> vars = {0.5f, 2.0f, 3.0f, 0.25f, -1.5f, 0.125f, 4.0f, 8.0f};
    std::vector<float> out;
    ASSERT_TRUE(gpu.evaluate(vars, 4, 3, out));
    for (int p = 0; p < 2; p++) {
        const float* v = &vars[4 * p];
        const DBL3 cpu = vec.evaluate_vector(v[0], v[1], v[2], v[3]);
        EXPECT_NEAR(out[3 * p + 0], cpu.x, 1e-6 * std::fabs(cpu.x) + 1e-7);
        EXPECT_NEAR(out[3 * p + 1], cpu.y, 1e-6 * std::fabs(cpu.y) + 1e-7);
        EXPECT_NEAR(out[3 * p + 2], cpu.z, 1e-6 * std::fabs(cpu.z) + 1e-7);
    }

    // a scalar text as a vector gives component 0 only; a two-component text as a vector too
    for (const char* text : {"x+1", "x+1, 2*x"}) {
        Eq1 eq({"x"});
        ASSERT_TRUE(eq.make_from_string(text));
        // The same gpu object still holds the previous program, so each build here also has to
        // replace it, going from four variables to one.
        ASSERT_TRUE(gpu.make_vector(eq));
        ASSERT_TRUE(gpu.evaluate({2.0f}, 1, 3, out));
        // Three components are asked for, and those the program does not have read 0: at x = 2
        // only x+1 = 3 appears, and the 4 of 2*x is left out.
        EXPECT_EQ(out, (std::vector<float>{3.0f, 0.0f, 0.0f})) << text;
    }
    // the dual form takes the second component
    Eq1 dual({"x"});
    ASSERT_TRUE(dual.make_from_string("x+1, 2*x"));
    ASSERT_TRUE(gpu.make_dual(dual));
    ASSERT_TRUE(gpu.evaluate({2.0f}, 1, 3, out));
    EXPECT_EQ(out, (std::vector<float>{3.0f, 4.0f, 0.0f}));
}

TEST_F(GpuEquation, RebuildingReplacesTheProgramAndAFailedCopyLeavesNone)
{
    Eq1 eq({"x"});
    ASSERT_TRUE(eq.make_from_string("x*x + 1"));
    TEquationCUDA gpu;
    // Measured after gpu is constructed, so that the later comparisons see only the memory of the
    // program.
    const std::size_t empty_bytes = device_bytes_in_use();
    ASSERT_TRUE(gpu.make_scalar(eq));
    const std::size_t built_bytes = device_bytes_in_use();
    EXPECT_GT(built_bytes, empty_bytes);
    ASSERT_TRUE(gpu.make_scalar(eq));
    // Building the same equation again needs the same amount of memory, so any growth would be the
    // previous program left behind.
    EXPECT_EQ(device_bytes_in_use(), built_bytes) << "the old program was not freed";

    std::vector<float> out;
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_allocation(1);
    // The failed build does not fall back on the old program: is_set() turns false and the memory
    // returns to the level before the first build.
    EXPECT_FALSE(gpu.make_scalar(eq));
    cuda_host::fail_allocation(0);
    EXPECT_FALSE(gpu.is_set());
    EXPECT_EQ(device_bytes_in_use(), empty_bytes);
    // Evaluating without a program still succeeds and yields 0, so the return value alone does not
    // tell that the equation is missing.
    ASSERT_TRUE(gpu.evaluate({3.0f}, 1, 1, out));
    EXPECT_EQ(out[0], 0.0f);
#endif
    ASSERT_TRUE(gpu.make_scalar(eq));
    ASSERT_TRUE(gpu.evaluate({3.0f}, 1, 1, out));
    EXPECT_EQ(out[0], 10.0f);
    gpu.clear();
    EXPECT_EQ(device_bytes_in_use(), empty_bytes);
}

TEST_F(GpuEquation, SpecialTableReusesItsArrayAndHoldsNoTableWhenItCannotGetOne)
{
    cu_obj<Funcs_SpecialCUDA> table;
    // The table's members live in device memory, so each call copies the current value back and
    // does not use a cached one.
    auto count = [&] { return get_gpu_value(table.dev().member(&Funcs_SpecialCUDA::count)); };
    auto values = [&] { return get_gpu_value(table.dev().member(&Funcs_SpecialCUDA::values)); };
    // a fresh table: one sample of 0
    EXPECT_EQ(count(), 1u);
    std::vector<double> samples(20001);
    for (std::size_t i = 0; i < samples.size(); i++) samples[i] = 1.0 - static_cast<double>(i) / 20000.0;
    ASSERT_TRUE(Funcs_SpecialCUDA::set(table.dev(), samples, 0.0, 20000));
    float* first = values();
    const std::size_t bytes = device_bytes_in_use();
    // Changing one sample shows that the second set rewrites the contents, while the pointer and
    // byte checks show that it allocates nothing for an equal size.
    samples[5] = 0.5;
    ASSERT_TRUE(Funcs_SpecialCUDA::set(table.dev(), samples, 0.0, 20000));
    EXPECT_EQ(values(), first);
    EXPECT_EQ(device_bytes_in_use(), bytes);
    EXPECT_EQ(count(), 20001u);
    std::vector<float> back(3);
    // The array is at a device address, so it is copied to the host to be read. Elements 4 to 6
    // should be 0.9998, 0.5 and 0.9997, the changed sample between two untouched neighbours.
    ASSERT_EQ(cudaMemcpy(back.data(), first + 4, 3 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back, (std::vector<float>{static_cast<float>(samples[4]), 0.5f, static_cast<float>(samples[6])}));
#if !defined(TAVIK_GPU_CUDA)
    // a new size whose array cannot be had: no table (an equation takes the neutral value)
    Eq1 eq({"x"});
    ASSERT_TRUE(eq.make_from_string("3*me(x)"));
    TEquationCUDA gpu;
    gpu.set_special_function(EQFUNC_ME, &table);
    ASSERT_TRUE(gpu.make_scalar(eq));
    cuda_host::fail_allocation(1);
    // Ten samples do not match the 20001 held, so a new array is needed and the armed failure is
    // met. The count must then be 0, so that no lookup uses the old size.
    EXPECT_FALSE(Funcs_SpecialCUDA::set(table.dev(), std::vector<double>(10, 0.5), 0.0, 10));
    cuda_host::fail_allocation(0);
    EXPECT_EQ(count(), 0u);
    std::vector<float> out;
    ASSERT_TRUE(gpu.evaluate({0.5f}, 1, 1, out));
    // The neutral value of me is 1 and stands for the whole term, so the coefficient 3 has no
    // effect.
    EXPECT_EQ(out[0], 1.0f);
    // and a later set restores it
    ASSERT_TRUE(Funcs_SpecialCUDA::set(table.dev(), std::vector<double>(10, 0.5), 0.0, 10));
    // The equation is not rebuilt, yet it sees the new table, because it refers to the table and
    // holds no copy: 3 * 0.5 = 1.5.
    ASSERT_TRUE(gpu.evaluate({0.5f}, 1, 1, out));
    EXPECT_EQ(out[0], 1.5f);
#endif
}

} // namespace
