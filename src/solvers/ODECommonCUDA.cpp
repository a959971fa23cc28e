/*
 * Mirrors the host's integration state into device memory for the step kernels and brings their
 * results back. Host values go out rounded to the device's types: the clock as one record, the
 * rest as single values. Kernels reduce into a second record, which the host copies back whole,
 * either through the cache behind StepScalars or by a direct read in the getters. The derived
 * constructor publishes the record of addresses last, after allocation, zeroing, upload and
 * binding have succeeded. Launches here leave the cache as it is, so StepScalarsChanged must be
 * called before StepScalars can show their effect.
 */
#include "solvers/ODECommonCUDA.h"

#include <cstring>

#include "core/ConfigChange.h"

#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA_kernels.h"

namespace {

// Converts to the device element type, so a double is rounded to float here. A null target is
// skipped, and the copy's result is dropped.
template <typename Holder, typename V>
void upload(const Holder& target, V value)
{
    using T = typename decltype(target.dev())::element_type;
    if (!target.is_null()) set_gpu_value(target.dev(), static_cast<T>(value));
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// ODECommon_BaseCUDA

ODECommon_BaseCUDA::ODECommon_BaseCUDA(ODESharedState& host) : host_state(host)
{
    if (!allocated()) return;
    // fresh device memory holds no number: the whole record starts at zero
    set_gpu_value(scalars.dev(), ODEScalarsCUDA{});
    Zerovalues();
    // Must follow Zerovalues, which clears mxh and dmdt on the device; the other way round, the
    // host's monitors would be wiped.
    UploadODEValues();
    upload(aux_flag, false);
}

ODECommon_BaseCUDA::~ODECommon_BaseCUDA()
{
    if (!allocated()) return;
    // Members are destroyed after this body, so the device record can still be read. If the read
    // fails, the host keeps its own monitors.
    ODEScalarsCUDA s{};
    if (!read_scalars(s)) return;
    host_state.mxh = s.mxh;
    host_state.dmdt = s.dmdt;
    host_state.lte = s.lte;
}

bool ODECommon_BaseCUDA::allocated() const
{
    // The monitors and clock values are views into the two records, so checking the owners covers
    // them.
    return !clock.is_null() && !scalars.is_null() && !mxh_av.is_null() && !avpoints.is_null() && !dmdt_av.is_null() &&
           !avpoints2.is_null() && !alternator.is_null() && !aux_flag.is_null();
}

void ODECommon_BaseCUDA::UploadODEValues()
{
    UploadTime();
    upload(mxh, host_state.mxh);
    upload(dmdt, host_state.dmdt);
    // mxh and dmdt were just overwritten on the device, so a cached record would be stale.
    StepScalarsChanged();
    UploadAlternator();
}

namespace {

// Small host changes can vanish here: 1.0 and 1.00000001 both round to 1.0f, and SyncClock then
// sends nothing.
ODEClockCUDA rounded_clock(const ODESharedState& h)
{
    return ODEClockCUDA{static_cast<float>(h.time), static_cast<float>(h.stagetime), static_cast<float>(h.dT),
                        static_cast<float>(h.dT_last)};
}

bool same_clock(const ODEClockCUDA& a, const ODEClockCUDA& b)
{
    // compared bit for bit: a value that is not a number still counts as sent
    return std::memcmp(&a, &b, sizeof(ODEClockCUDA)) == 0;
}

} // namespace

void ODECommon_BaseCUDA::upload_clock(const ODEClockCUDA& c)
{
    // After a failed copy the clock stays unknown, so device_clock is ignored and the next
    // SyncClock sends again.
    clock_known = !clock.is_null() && set_gpu_value(clock.dev(), c) == cudaSuccess;
    device_clock = c;
}

void ODECommon_BaseCUDA::UploadTime() { upload_clock(rounded_clock(host_state)); }
void ODECommon_BaseCUDA::UploaddT() { upload_clock(rounded_clock(host_state)); }
void ODECommon_BaseCUDA::UploaddT_last() { upload_clock(rounded_clock(host_state)); }

void ODECommon_BaseCUDA::SyncClock()
{
    const ODEClockCUDA c = rounded_clock(host_state);
    if (!clock_known || !same_clock(c, device_clock)) upload_clock(c);
}

void ODECommon_BaseCUDA::ForgetClock() { clock_known = false; }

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
void ODECommon_BaseCUDA::ZeroNotFinite() { launch_Zeroflag(not_finite.dev()); }

bool ODECommon_BaseCUDA::read_scalars(ODEScalarsCUDA& into) const
{
    if (scalars.is_null()) return false;
    return gpu_detail::checked_copy(&into, scalars.dev().device_address(), sizeof(ODEScalarsCUDA), cudaMemcpyDeviceToHost) ==
           cudaSuccess;
}

const ODEScalarsCUDA& ODECommon_BaseCUDA::StepScalars()
{
    if (scalars_read) return last_scalars;
    // A failed read leaves scalars_read false, so the next call tries the device again instead of
    // keeping the fallback.
    if (read_scalars(last_scalars)) scalars_read = true;
    else {
        // nothing could be read (a faulted device): no estimate, and the state not taken as finite
        last_scalars = ODEScalarsCUDA{};
        last_scalars.mxh = static_cast<float>(host_state.mxh);
        last_scalars.dmdt = static_cast<float>(host_state.dmdt);
        last_scalars.not_finite = 1;
    }
    return last_scalars;
}

double ODECommon_BaseCUDA::Get_mxh() const
{
    // Reads the device directly, neither using nor refreshing the record cached by StepScalars.
    ODEScalarsCUDA s{};
    return read_scalars(s) ? static_cast<double>(s.mxh) : host_state.mxh;
}

double ODECommon_BaseCUDA::Get_dmdt() const
{
    ODEScalarsCUDA s{};
    return read_scalars(s) ? static_cast<double>(s.dmdt) : host_state.dmdt;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// ODECommonCUDA

ODECommonCUDA::ODECommonCUDA(ODECommon& solver_)
    : ODECommon_BaseCUDA(solver_), solver(solver_), construction(std::string("ODECommonCUDA::ODECommonCUDA"))
{
    const bool own = !llg_type.is_null() && !setODE.is_null() && !SD_sum1.is_null() && !SD_sum2.is_null() &&
                     !SD_sum3.is_null() && !SD_sum1_2.is_null() && !SD_sum2_2.is_null() && !SD_sum3_2.is_null() &&
                     !SD_turn.is_null() && !record.is_null();
    if (!allocated() || !own) {
        construction.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    Zero_SD_Solver_BB_Values();
    UploadODEValues();
    const ErrorRecord bound = ManagedDiffEq_CommonCUDA::set_pointers(record.dev(), *this);
    // cudaGetLastError also reports earlier failed runtime calls, which is how an upload whose
    // result was dropped can still fail construction.
    if (bound.error_code || cudaGetLastError() != cudaSuccess) {
        construction.set_error(ERRCODE_GPU_CRIT);
        return;
    }
    diffeq_common_record() = record.dev();
}

ODECommonCUDA::~ODECommonCUDA()
{
    // If a newer twin has already published its record, the addresses differ and that record stays
    // in place.
    if (diffeq_common_record() == record.dev()) diffeq_common_record() = cu_ptr<ManagedDiffEq_CommonCUDA>();
}

void ODECommonCUDA::UploadODEValues()
{
    // Not virtual: a call through a base reference sends the base values alone, without the flag
    // and equation id.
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
    // This also replaces the device's mxh and dmdt with the host's copies.
    case CONFIGCHANGE_MODULEDELETED: UploadODEValues(); break;
    default: break;
    }
    return ErrorRecord(std::string("ODECommonCUDA::UpdateConfiguration"));
}

float ODECommonCUDA::Get_lte() const
{
    ODEScalarsCUDA s{};
    return read_scalars(s) ? s.lte : 0.0f;
}

void ODECommonCUDA::Zero_SD_Solver_BB_Values()
{
    launch_Zero_SD_Solver_BB_Values(SD_sum1.dev(), SD_sum2.dev(), SD_sum3.dev(), SD_sum1_2.dev(), SD_sum2_2.dev(),
                                    SD_sum3_2.dev(), SD_turn.dev());
}

void ODECommonCUDA::Get_SD_Solver_BB_Values()
{
    ODEScalarsCUDA s{};
    // On a failed read the solver keeps its previous sums and turn rate; otherwise all seven come
    // from the same copy.
    if (!read_scalars(s)) return;
    solver.sd_dM_dM = s.SD_sum1;
    solver.sd_dG_dG = s.SD_sum2;
    solver.sd_dM_dG = s.SD_sum3;
    solver.sd_dM2_dM2 = s.SD_sum1_2;
    solver.sd_dG2_dG2 = s.SD_sum2_2;
    solver.sd_dM2_dG2 = s.SD_sum3_2;
    solver.sd_turn_rate = s.SD_turn;
}
