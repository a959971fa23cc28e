#include "step_kernels.h"

#include "solvers/StepKernelCUDA.h"

namespace {

struct FixedFieldLLG {
    static constexpr bool reads_neighbours = false;
    const cuReal3* M;
    const cuReal3* H;
    float Ms, alpha, grel;

    __device__ cuReal3 rate(int idx) const { return cuReal3(cellmath::llg_rate<float>(M[idx], H[idx], Ms, alpha, grel)); }
    __device__ float length(int) const { return Ms; }
};

} // namespace

void launch_fixed_field_llg_pass(const cu_step::PassArraysCUDA& arrays, float Ms, float alpha, float grel,
                                 const step_engine::PassPlan& plan, cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    const FixedFieldLLG cell{arrays.M, arrays.Heff, Ms, alpha, grel};
    cu_step::run_pass(arrays, cell, plan, common);
}
