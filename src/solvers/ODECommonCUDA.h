#pragma once

// The GPU twin of the time-integration state: single-precision copies in device memory of the
// values the step kernels read or reduce into, and the device record of their addresses that
// every equation twin's record points to (so the kernels of all meshes reduce into one mxh, one
// dmdt, one lte and one set of steepest-descent sums).
//
// ODECommon_BaseCUDA holds the values both solvers share (clock, steps, monitors, alternator);
// ODECommonCUDA adds the micromagnetic solver's own (renormalise flag, equation id, the six
// steepest-descent sums) and the record. The solver owns one ODECommonCUDA while the GPU is on
// (ODECommon::SetGPUState): the values live exactly as long as that, whatever equation twins come
// and go, and the record's address is published in diffeq_common_record() meanwhile.
//
// The host values stay authoritative for time, stage time, dT and dT_last: the device holds their
// roundings in one record, sent with one copy when one of them changed, and never read back. The
// scalars the kernels compute (mxh, dmdt, lte, the finiteness flag, the steepest-descent sums)
// live in a second record the host reads with one copy, and are read back when the twin goes.

#include <cstdint>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"
#include "solvers/ManagedDiffEqCUDA.h"

class ODESharedState;
class ODECommon;

// The clock of the step as the device holds it: the host writes all four in one copy, and only
// when one of their roundings changed.
struct ODEClockCUDA {
    float time, stagetime, dT, dT_last;
};

// What the kernels of a step give the host, read in one copy: the monitors, the error estimate,
// the flag the finiteness kernels raise, the six steepest-descent sums (|dM|^2, |dG|^2,
// dM.dG of the first sub-lattice, then of the second) and the largest turn rate of a cell.
struct ODEScalarsCUDA {
    float mxh, dmdt, lte;
    std::int32_t not_finite;
    float SD_sum1, SD_sum2, SD_sum3, SD_sum1_2, SD_sum2_2, SD_sum3_2, SD_turn;
};

class ODECommon_BaseCUDA {
public:
    // the two records; the fields below are views into them
    cu_obj<ODEClockCUDA> clock;
    cu_obj<ODEScalarsCUDA> scalars;

    cu_field<float> time{clock.dev().member(&ODEClockCUDA::time)};
    cu_field<float> stagetime{clock.dev().member(&ODEClockCUDA::stagetime)};
    cu_field<float> dT{clock.dev().member(&ODEClockCUDA::dT)};
    cu_field<float> dT_last{clock.dev().member(&ODEClockCUDA::dT_last)};
    cu_field<float> mxh{scalars.dev().member(&ODEScalarsCUDA::mxh)};
    // sum of the torques averaged and number of cells summed (mxh as an average)
    cu_obj<cuReal3> mxh_av;
    cu_obj<std::size_t> avpoints;
    cu_field<float> dmdt{scalars.dev().member(&ODEScalarsCUDA::dmdt)};
    cu_obj<cuReal3> dmdt_av;
    cu_obj<std::size_t> avpoints2;
    cu_field<float> lte{scalars.dev().member(&ODEScalarsCUDA::lte)};
    cu_field<std::int32_t> not_finite{scalars.dev().member(&ODEScalarsCUDA::not_finite)};
    cu_obj<bool> alternator;
    // a flag of the kernels' own, written by no host operation
    cu_obj<bool> aux_flag;

    // every value allocated, the monitors and sums zeroed, the host values uploaded
    explicit ODECommon_BaseCUDA(ODESharedState& host);
    ODECommon_BaseCUDA(const ODECommon_BaseCUDA&) = delete;
    ODECommon_BaseCUDA& operator=(const ODECommon_BaseCUDA&) = delete;
    // reads mxh, dmdt and lte back into the host state (widened to double)
    virtual ~ODECommon_BaseCUDA();

    // every value has its device memory
    bool allocated() const;

    // time, stagetime, dT, dT_last, mxh and dmdt rounded to single precision, and alternator
    void UploadODEValues();
    // the clock (time, stagetime, dT, dT_last) in one copy, whatever the device holds
    void UploadTime();
    void UploaddT();
    void UploaddT_last();
    // the clock in one copy when the rounding of any of its four values differs from what the
    // device was last given; nothing otherwise
    void SyncClock();
    // the device's clock taken as unknown (after a device fault): the next SyncClock sends it
    void ForgetClock();
    void RefreshdT_last() { SyncClock(); }
    void UploadAlternator();

    // the monitor kernels: zero all, or mxh (with lte), dmdt (with lte), lte; the averages
    // turned into the monitor (0 over no cell)
    void Zerovalues();
    void Zeromxh();
    void Zerodmdt();
    void Zerolte();
    void mxhav_to_mxh();
    void dmdtav_to_dmdt();
    // the finiteness flag to 0 (a kernel)
    void ZeroNotFinite();

    // The record of the step's scalars, read with one copy the first time it is asked for after
    // the kernels may have changed it (StepScalarsChanged); a failed copy gives the host's
    // monitors, lte 0 and the flag raised.
    const ODEScalarsCUDA& StepScalars();
    // the kernels ran (or are about to): the next StepScalars reads the device
    void StepScalarsChanged() { scalars_read = false; }

    // the device monitors, widened (each a read of the record)
    double Get_mxh() const;
    double Get_dmdt() const;

protected:
    ODESharedState& host_state;
    // the record read with one copy (false when it could not be read)
    bool read_scalars(ODEScalarsCUDA& into) const;

private:
    // the clock the device holds, and whether it is known
    ODEClockCUDA device_clock{};
    bool clock_known = false;
    // the record as last read, and whether it still holds the device's values
    ODEScalarsCUDA last_scalars{};
    bool scalars_read = false;
    void upload_clock(const ODEClockCUDA& c);
};

class ODECommonCUDA : public ODECommon_BaseCUDA {
public:
    cu_obj<bool> llg_type;
    cu_obj<std::int32_t> setODE;
    // |dM|^2, |dG|^2, dM.dG of the first sub-lattice, then of the second (in the step's record)
    cu_field<float> SD_sum1{scalars.dev().member(&ODEScalarsCUDA::SD_sum1)};
    cu_field<float> SD_sum2{scalars.dev().member(&ODEScalarsCUDA::SD_sum2)};
    cu_field<float> SD_sum3{scalars.dev().member(&ODEScalarsCUDA::SD_sum3)};
    cu_field<float> SD_sum1_2{scalars.dev().member(&ODEScalarsCUDA::SD_sum1_2)};
    cu_field<float> SD_sum2_2{scalars.dev().member(&ODEScalarsCUDA::SD_sum2_2)};
    cu_field<float> SD_sum3_2{scalars.dev().member(&ODEScalarsCUDA::SD_sum3_2)};
    // the largest turn rate of a cell, |grel| |g| / Ms, of either sub-lattice
    cu_field<float> SD_turn{scalars.dev().member(&ODEScalarsCUDA::SD_turn)};
    // the record of the addresses of all values above
    cu_obj<ManagedDiffEq_CommonCUDA> record;

    // Allocates and uploads everything and binds the record; status() tells whether it worked.
    explicit ODECommonCUDA(ODECommon& solver);
    // withdraws the published record (when it is still this one's)
    ~ODECommonCUDA() override;

    // context "ODECommonCUDA::ODECommonCUDA": code 6 when a value could not be allocated, 8 when
    // the record could not be bound or the values not uploaded
    const ErrorRecord& status() const { return construction; }

    // the base values, then the renormalise flag and the equation id
    void UploadODEValues();

    // Re-uploads the host values on the messages that can change them (1, 2, 3, 7, 8, 14, 15);
    // never an error. Context "ODECommonCUDA::UpdateConfiguration".
    ErrorRecord UpdateConfiguration(int message);

    float Get_lte() const;
    void Zero_SD_Solver_BB_Values();
    // the six device sums into the solver's sums (widened to double), from the step's record
    void Get_SD_Solver_BB_Values();

private:
    ODECommon& solver;
    ErrorRecord construction;
};
