#include "solvers/ODECommonCUDA.h"

#include <limits>

#include "core/ConfigChange.h"

#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA_kernels.h"

namespace {

template <typename T, typename V>
void upload(const cu_obj<T>& target, V value)
{
    if (!target.is_null()) set_gpu_value(target.dev(), static_cast<T>(value));
}

template <typename T>
double download(const cu_obj<T>& source, double fallback)
{
    return source.is_null() ? fallback : static_cast<double>(get_gpu_value(source.dev()));
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// ODECommon_BaseCUDA

ODECommon_BaseCUDA::ODECommon_BaseCUDA(ODESharedState& host)
    : host_state(host), device_dT_last(std::numeric_limits<double>::quiet_NaN())
{
    if (!allocated()) return;
    Zerovalues();
    UploadODEValues();
    upload(aux_flag, false);
}

ODECommon_BaseCUDA::~ODECommon_BaseCUDA()
{
    if (!allocated()) return;
    host_state.mxh = download(mxh, host_state.mxh);
    host_state.dmdt = download(dmdt, host_state.dmdt);
    host_state.lte = download(lte, host_state.lte);
}

bool ODECommon_BaseCUDA::allocated() const
{
    return !time.is_null() && !stagetime.is_null() && !dT.is_null() && !dT_last.is_null() && !mxh.is_null() &&
           !mxh_av.is_null() && !avpoints.is_null() && !dmdt.is_null() && !dmdt_av.is_null() && !avpoints2.is_null() &&
           !lte.is_null() && !alternator.is_null() && !aux_flag.is_null();
}

void ODECommon_BaseCUDA::UploadODEValues()
{
    UploadTime();
    UploaddT();
    UploaddT_last();
    upload(mxh, host_state.mxh);
    upload(dmdt, host_state.dmdt);
    UploadAlternator();
}

void ODECommon_BaseCUDA::UploadTime()
{
    upload(time, host_state.time);
    upload(stagetime, host_state.stagetime);
}

void ODECommon_BaseCUDA::UploaddT() { upload(dT, host_state.dT); }
void ODECommon_BaseCUDA::UploaddT_last()
{
    upload(dT_last, host_state.dT_last);
    device_dT_last = host_state.dT_last;
}

void ODECommon_BaseCUDA::RefreshdT_last()
{
    if (host_state.dT_last != device_dT_last) UploaddT_last();
}
void ODECommon_BaseCUDA::UploadAlternator() { upload(alternator, host_state.alternator); }

void ODECommon_BaseCUDA::Zerovalues()
{
    launch_Zerovalues(mxh.dev(), mxh_av.dev(), avpoints.dev(), dmdt.dev(), dmdt_av.dev(), avpoints2.dev(), lte.dev());
}

void ODECommon_BaseCUDA::Zeromxh() { launch_Zeromonitor(mxh.dev(), mxh_av.dev(), avpoints.dev(), lte.dev()); }
void ODECommon_BaseCUDA::Zerodmdt() { launch_Zeromonitor(dmdt.dev(), dmdt_av.dev(), avpoints2.dev(), lte.dev()); }
void ODECommon_BaseCUDA::Zerolte() { launch_Zerolte(lte.dev()); }
void ODECommon_BaseCUDA::mxhav_to_mxh() { launch_average_to_monitor(mxh.dev(), mxh_av.dev(), avpoints.dev()); }
void ODECommon_BaseCUDA::dmdtav_to_dmdt() { launch_average_to_monitor(dmdt.dev(), dmdt_av.dev(), avpoints2.dev()); }

double ODECommon_BaseCUDA::Get_mxh() const { return download(mxh, host_state.mxh); }
double ODECommon_BaseCUDA::Get_dmdt() const { return download(dmdt, host_state.dmdt); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// ODECommonCUDA

ODECommonCUDA::ODECommonCUDA(ODECommon& solver_)
    : ODECommon_BaseCUDA(solver_), solver(solver_), construction(std::string("ODECommonCUDA::ODECommonCUDA"))
{
    const bool own = !llg_type.is_null() && !setODE.is_null() && !SD_sum1.is_null() && !SD_sum2.is_null() &&
                     !SD_sum3.is_null() && !SD_sum1_2.is_null() && !SD_sum2_2.is_null() && !SD_sum3_2.is_null() &&
                     !record.is_null();
    if (!allocated() || !own) {
        construction.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    Zero_SD_Solver_BB_Values();
    UploadODEValues();
    const ErrorRecord bound = ManagedDiffEq_CommonCUDA::set_pointers(record.dev(), *this);
    if (bound.error_code || cudaGetLastError() != cudaSuccess) {
        construction.set_error(ERRCODE_GPU_CRIT);
        return;
    }
    diffeq_common_record() = record.dev();
}

ODECommonCUDA::~ODECommonCUDA()
{
    if (diffeq_common_record() == record.dev()) diffeq_common_record() = cu_ptr<ManagedDiffEq_CommonCUDA>();
}

void ODECommonCUDA::UploadODEValues()
{
    ODECommon_BaseCUDA::UploadODEValues();
    upload(llg_type, solver.is_LLG_type);
    upload(setODE, solver.setODE);
}

ErrorRecord ODECommonCUDA::UpdateConfiguration(int message)
{
    switch (message) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: UploadODEValues(); break;
    default: break;
    }
    return ErrorRecord(std::string("ODECommonCUDA::UpdateConfiguration"));
}

float ODECommonCUDA::Get_lte() const { return lte.is_null() ? 0.0f : get_gpu_value(lte.dev()); }

void ODECommonCUDA::Zero_SD_Solver_BB_Values()
{
    launch_Zero_SD_Solver_BB_Values(SD_sum1.dev(), SD_sum2.dev(), SD_sum3.dev(), SD_sum1_2.dev(), SD_sum2_2.dev(),
                                    SD_sum3_2.dev());
}

void ODECommonCUDA::Get_SD_Solver_BB_Values()
{
    solver.sd_dM_dM = download(SD_sum1, solver.sd_dM_dM);
    solver.sd_dG_dG = download(SD_sum2, solver.sd_dG_dG);
    solver.sd_dM_dG = download(SD_sum3, solver.sd_dM_dG);
    solver.sd_dM2_dM2 = download(SD_sum1_2, solver.sd_dM2_dM2);
    solver.sd_dG2_dG2 = download(SD_sum2_2, solver.sd_dG2_dG2);
    solver.sd_dM2_dG2 = download(SD_sum3_2, solver.sd_dM2_dG2);
}
