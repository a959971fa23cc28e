// The GPU twin of the time-integration state: the device holds the roundings of the host values
// and follows their changes, its monitor kernels give what their host forms give, the common
// record holds the twin's addresses while the twin lives, and the twin's end brings the device
// monitors back without touching the host clock, leaving no device memory behind.

#include <gtest/gtest.h>

#include <cmath>

#include "core/ConfigChange.h"
#include "gpu/gpu_test_support.h"
#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA.h"

namespace {

class GpuODECommon : public GpuTest {};

// the device value of a holder of one value (a cu_obj, or a field of a record)
template <typename Holder>
auto device(const Holder& holder)
{
    return get_gpu_value(holder.dev());
}

ManagedDiffEq_CommonCUDA record_contents(const ODECommonCUDA& twin)
{
    ManagedDiffEq_CommonCUDA r{};
    EXPECT_EQ(cudaMemcpy(&r, twin.record.dev().device_address(), sizeof(r), cudaMemcpyDeviceToHost), cudaSuccess);
    return r;
}

TEST_F(GpuODECommon, DeviceValuesFollowTheHostAndTheRecordHoldsTheirAddresses)
{
    ODECommon solver;
    solver.time = solver.stagetime = 1e-9 / 3.0;
    solver.SetdT(1.1e-13);
    ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
    ASSERT_NE(solver.odeCUDA, nullptr);
    ODECommonCUDA& twin = *solver.odeCUDA;

    EXPECT_EQ(device(twin.time), static_cast<float>(1e-9 / 3.0));
    EXPECT_EQ(device(twin.stagetime), static_cast<float>(1e-9 / 3.0));
    EXPECT_EQ(device(twin.dT), static_cast<float>(1.1e-13));
    EXPECT_EQ(device(twin.setODE), ODE_LLG);
    EXPECT_TRUE(device(twin.llg_type));
    // fresh device memory is NaN: every monitor and sum starts at zero
    EXPECT_EQ(device(twin.avpoints), 0u);
    EXPECT_EQ(device(twin.lte), 0.0f);
    for (const cu_field<float>* s : {&twin.SD_sum1, &twin.SD_sum2, &twin.SD_sum3, &twin.SD_sum1_2, &twin.SD_sum2_2, &twin.SD_sum3_2})
        EXPECT_EQ(device(*s), 0.0f);

    // setters reach the device
    solver.SetdT(2.5e-14);
    EXPECT_EQ(device(twin.dT), static_cast<float>(2.5e-14));
    ASSERT_EQ(solver.SetODE(ODE_LLB, EVAL_RK4).error_code, 0);
    EXPECT_EQ(device(twin.setODE), ODE_LLB);
    EXPECT_EQ(device(twin.llg_type), solver.is_LLG_type);
    solver.alternator = true;
    solver.UpdateConfiguration(CONFIGCHANGE_MESHADDED);
    EXPECT_FALSE(device(twin.alternator)) << "the message restarts the alternation on both sides";

    // the published record holds every value's address
    ASSERT_EQ(diffeq_common_record(), twin.record.dev());
    const ManagedDiffEq_CommonCUDA r = record_contents(twin);
#define TAVIK_EXPECT_ADDRESS(name, type) EXPECT_EQ(r.p##name, twin.name.dev().device_address()) << #name;
    TAVIK_DIFFEQ_COMMON_FIELDS(TAVIK_EXPECT_ADDRESS)
#undef TAVIK_EXPECT_ADDRESS
}

TEST_F(GpuODECommon, MonitorKernelsAverageAndZeroTheirOwnValues)
{
    ODECommon solver;
    ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
    ODECommonCUDA& twin = *solver.odeCUDA;
    auto fill = [&] {
        set_gpu_value(twin.mxh.dev(), 5.0f);
        set_gpu_value(twin.mxh_av.dev(), cuReal3(3.0f, -6.0f, 12.0f)); // three cells summed
        set_gpu_value(twin.avpoints.dev(), std::size_t(3));
        set_gpu_value(twin.dmdt.dev(), 7.0f);
        set_gpu_value(twin.dmdt_av.dev(), cuReal3(0.0f, 8.0f, 0.0f));
        set_gpu_value(twin.avpoints2.dev(), std::size_t(0));
        set_gpu_value(twin.lte.dev(), 1e-6f);
    };
    fill();
    twin.mxhav_to_mxh();
    twin.dmdtav_to_dmdt();
    EXPECT_FLOAT_EQ(device(twin.mxh), std::sqrt(1.0f + 4.0f + 16.0f)); // |(1, -2, 4)|
    EXPECT_EQ(device(twin.dmdt), 0.0f) << "an average over no cell is 0";
    EXPECT_FLOAT_EQ(static_cast<float>(twin.Get_mxh()), std::sqrt(21.0f));

    fill();
    twin.Zeromxh();
    EXPECT_EQ(device(twin.mxh), 0.0f);
    EXPECT_EQ(device(twin.mxh_av), cuReal3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(device(twin.avpoints), 0u);
    EXPECT_EQ(device(twin.lte), 0.0f);
    EXPECT_EQ(device(twin.dmdt), 7.0f) << "Zeromxh leaves dmdt";

    fill();
    twin.Zerodmdt();
    EXPECT_EQ(device(twin.dmdt), 0.0f);
    EXPECT_EQ(device(twin.dmdt_av), cuReal3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(device(twin.mxh), 5.0f) << "Zerodmdt leaves mxh";

    fill();
    twin.Zerolte();
    EXPECT_EQ(device(twin.lte), 0.0f);
    EXPECT_EQ(device(twin.mxh), 5.0f);
    twin.Zerovalues();
    EXPECT_EQ(device(twin.mxh), 0.0f);
    EXPECT_EQ(device(twin.dmdt), 0.0f);
    EXPECT_EQ(device(twin.avpoints2), 0u);

    set_gpu_value(twin.SD_sum2_2.dev(), 4.0f);
    twin.Get_SD_Solver_BB_Values();
    EXPECT_EQ(solver.sd_dG2_dG2, 4.0);
    twin.Zero_SD_Solver_BB_Values();
    EXPECT_EQ(device(twin.SD_sum2_2), 0.0f);
}

// The state's device values belong to the solver: they go with its GPU state only, bring the
// monitors the kernels computed back, and never replace the host clock by its rounding.
TEST_F(GpuODECommon, SwitchingOffBringsMonitorsBackAndKeepsTheHostClock)
{
    const std::size_t before = device_bytes_in_use();
    ODECommon solver;
    const double t = 1e-9 / 3.0, dT = 1.1e-13;
    solver.time = solver.stagetime = t;
    solver.SetdT(dT);
    solver.dT_last = dT;
    ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
    ASSERT_EQ(solver.SetGPUState(true).error_code, 0) << "a second switch on keeps the twin";
    set_gpu_value(solver.odeCUDA->mxh.dev(), 0.25f);
    set_gpu_value(solver.odeCUDA->dmdt.dev(), 0.5f);
    set_gpu_value(solver.odeCUDA->lte.dev(), 0.125f);

    ASSERT_EQ(solver.SetGPUState(false).error_code, 0);
    EXPECT_EQ(solver.odeCUDA, nullptr);
    EXPECT_FALSE(diffeq_common_record()) << "the record is withdrawn with its values";
    EXPECT_EQ(device_bytes_in_use(), before);
    EXPECT_EQ(solver.mxh, 0.25);
    EXPECT_EQ(solver.dmdt, 0.5);
    EXPECT_EQ(solver.lte, 0.125);
    EXPECT_EQ(solver.time, t);
    EXPECT_EQ(solver.stagetime, t);
    EXPECT_EQ(solver.dT, dT);
    EXPECT_EQ(solver.dT_last, dT);

    // a solver destroyed with the GPU on frees its values too
    {
        ODECommon other;
        ASSERT_EQ(other.SetGPUState(true).error_code, 0);
    }
    EXPECT_FALSE(diffeq_common_record());
    EXPECT_EQ(device_bytes_in_use(), before);
}

TEST_F(GpuODECommon, AFailedAllocationLeavesTheSolverOnTheCpu)
{
    SKIP_ON_DEVICE();
    const std::size_t before = device_bytes_in_use();
    // each allocation of the twin fails in turn, until the k-th is beyond them all
    bool made = false;
    for (int k = 1; k <= 100 && !made; k++) {
        ODECommon solver;
        emu_fail_allocation(k);
        const ErrorRecord error = solver.SetGPUState(true);
        emu_fail_allocation(0);
        made = solver.odeCUDA != nullptr;
        if (made) {
            EXPECT_EQ(error.error_code, 0);
            continue;
        }
        EXPECT_EQ(error.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << k;
        EXPECT_FALSE(diffeq_common_record()) << k;
        EXPECT_EQ(device_bytes_in_use(), before) << k;
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(device_bytes_in_use(), before);
}

} // namespace
