#include "solvers/ODECommonCUDA_kernels.h"

namespace {

__global__ void Zerovalues_kernel(float& mxh, cuReal3& mxh_av, std::size_t& avpoints, float& dmdt, cuReal3& dmdt_av,
                                  std::size_t& avpoints2, float& lte)
{
    switch (threadIdx.x) {
    case 0: mxh = 0.0f; break;
    case 1: mxh_av = cuReal3(0.0f, 0.0f, 0.0f); break;
    case 2: avpoints = 0; break;
    case 3: dmdt = 0.0f; break;
    case 4: dmdt_av = cuReal3(0.0f, 0.0f, 0.0f); break;
    case 5: avpoints2 = 0; break;
    case 6: lte = 0.0f; break;
    default: break;
    }
}

__global__ void Zeromonitor_kernel(float& monitor, cuReal3& sum, std::size_t& count, float& lte)
{
    switch (threadIdx.x) {
    case 0: monitor = 0.0f; break;
    case 1: sum = cuReal3(0.0f, 0.0f, 0.0f); break;
    case 2: count = 0; break;
    case 3: lte = 0.0f; break;
    default: break;
    }
}

__global__ void Zerolte_kernel(float& lte)
{
    if (threadIdx.x == 0) lte = 0.0f;
}

__global__ void Zeroflag_kernel(std::int32_t& flag)
{
    if (threadIdx.x == 0) flag = 0;
}

__global__ void average_to_monitor_kernel(float& monitor, cuReal3& sum, std::size_t& count)
{
    if (threadIdx.x != 0) return;
    if (count == 0) {
        monitor = 0.0f;
        return;
    }
    const float n = static_cast<float>(count);
    const float x = sum.x / n, y = sum.y / n, z = sum.z / n;
    monitor = sqrtf(x * x + y * y + z * z);
}

__global__ void Zero_SD_Solver_BB_Values_kernel(float& s1, float& s2, float& s3, float& s4, float& s5, float& s6,
                                                float& turn)
{
    float* sums[7] = {&s1, &s2, &s3, &s4, &s5, &s6, &turn};
    if (threadIdx.x < 7) *sums[threadIdx.x] = 0.0f;
}

} // namespace

void launch_Zerovalues(cu_ptr<float> mxh, cu_ptr<cuReal3> mxh_av, cu_ptr<std::size_t> avpoints, cu_ptr<float> dmdt,
                       cu_ptr<cuReal3> dmdt_av, cu_ptr<std::size_t> avpoints2, cu_ptr<float> lte)
{
    TAVIK_LAUNCH(Zerovalues_kernel, dim3(1), dim3(CU_BLOCK), mxh, mxh_av, avpoints, dmdt, dmdt_av, avpoints2, lte);
}

void launch_Zeromonitor(cu_ptr<float> monitor, cu_ptr<cuReal3> sum, cu_ptr<std::size_t> count, cu_ptr<float> lte)
{
    TAVIK_LAUNCH(Zeromonitor_kernel, dim3(1), dim3(CU_BLOCK), monitor, sum, count, lte);
}

void launch_Zerolte(cu_ptr<float> lte) { TAVIK_LAUNCH(Zerolte_kernel, dim3(1), dim3(CU_BLOCK), lte); }

void launch_Zeroflag(cu_ptr<std::int32_t> flag) { TAVIK_LAUNCH(Zeroflag_kernel, dim3(1), dim3(CU_BLOCK), flag); }

void launch_average_to_monitor(cu_ptr<float> monitor, cu_ptr<cuReal3> sum, cu_ptr<std::size_t> count)
{
    TAVIK_LAUNCH(average_to_monitor_kernel, dim3(1), dim3(CU_BLOCK), monitor, sum, count);
}

void launch_Zero_SD_Solver_BB_Values(cu_ptr<float> s1, cu_ptr<float> s2, cu_ptr<float> s3, cu_ptr<float> s4,
                                     cu_ptr<float> s5, cu_ptr<float> s6, cu_ptr<float> turn)
{
    TAVIK_LAUNCH(Zero_SD_Solver_BB_Values_kernel, dim3(1), dim3(CU_BLOCK), s1, s2, s3, s4, s5, s6, turn);
}
