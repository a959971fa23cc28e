#pragma once

// Launchers of the kernels on the common device values of the time integration (one block of
// 128 threads; thread k does item k).

#include <cstddef>
#include <cstdint>

#include "gpu/cuVAL.h"
#include "gpu/cuda_api.h"

// mxh, its sum and count, dmdt, its sum and count, lte: each to zero
void launch_Zerovalues(cu_ptr<float> mxh, cu_ptr<cuReal3> mxh_av, cu_ptr<std::size_t> avpoints, cu_ptr<float> dmdt,
                       cu_ptr<cuReal3> dmdt_av, cu_ptr<std::size_t> avpoints2, cu_ptr<float> lte);
// one monitor with its sum and count, and lte: each to zero (Zeromxh, Zerodmdt)
void launch_Zeromonitor(cu_ptr<float> monitor, cu_ptr<cuReal3> sum, cu_ptr<std::size_t> count, cu_ptr<float> lte);
void launch_Zerolte(cu_ptr<float> lte);
// a flag to 0
void launch_Zeroflag(cu_ptr<std::int32_t> flag);
// monitor = |sum / count| in single precision, 0 when the count is 0 (mxhav_to_mxh, dmdtav_to_dmdt)
void launch_average_to_monitor(cu_ptr<float> monitor, cu_ptr<cuReal3> sum, cu_ptr<std::size_t> count);
// the six steepest-descent sums and the largest turn rate to zero
void launch_Zero_SD_Solver_BB_Values(cu_ptr<float> s1, cu_ptr<float> s2, cu_ptr<float> s3, cu_ptr<float> s4,
                                     cu_ptr<float> s5, cu_ptr<float> s6, cu_ptr<float> turn);
