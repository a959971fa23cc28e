// The evaluation kernel of the GPU text equations: one point per thread.

#include "equations/TEquationCUDA.h"

namespace {

__global__ void evaluate_equation_kernel(ManagedEquationCUDA& equation, const float* vars, int nvars,
                                         int ncomponents, float* out, int n)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= n) return;
    for (int k = 0; k < ncomponents; k++)
        out[idx * ncomponents + k] = equation.evaluate_component<float>(k, vars + idx * nvars);
}

} // namespace

cudaError_t launch_evaluate_equation(cu_ptr<ManagedEquationCUDA> equation, const float* vars, int nvars,
                                     int ncomponents, float* out, int n)
{
    return cu_launch(evaluate_equation_kernel, static_cast<std::size_t>(n), equation, vars, nvars, ncomponents, out, n);
}
