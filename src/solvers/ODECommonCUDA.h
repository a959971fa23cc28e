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
// roundings, refreshed by the uploads, and they are never read back. The monitors the kernels
// compute (mxh, dmdt, lte) are read back when the twin goes.

#include <cstdint>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"
#include "solvers/ManagedDiffEqCUDA.h"

class ODESharedState;
class ODECommon;

class ODECommon_BaseCUDA {
public:
    cu_obj<float> time, stagetime, dT, dT_last, mxh;
    // sum of the torques averaged and number of cells summed (mxh as an average)
    cu_obj<cuReal3> mxh_av;
    cu_obj<std::size_t> avpoints;
    cu_obj<float> dmdt;
    cu_obj<cuReal3> dmdt_av;
    cu_obj<std::size_t> avpoints2;
    cu_obj<float> lte;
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
    void UploadTime();
    void UploaddT();
    void UploaddT_last();
    // dT_last uploaded only when the host's differs from what the device was last given
    void RefreshdT_last();
    void UploadAlternator();

    // the monitor kernels: zero all, or mxh (with lte), dmdt (with lte), lte; the averages
    // turned into the monitor (0 over no cell)
    void Zerovalues();
    void Zeromxh();
    void Zerodmdt();
    void Zerolte();
    void mxhav_to_mxh();
    void dmdtav_to_dmdt();

    // the device monitors, widened
    double Get_mxh() const;
    double Get_dmdt() const;

protected:
    ODESharedState& host_state;

private:
    // the dT_last the device holds (NaN until the first upload)
    double device_dT_last;
};

class ODECommonCUDA : public ODECommon_BaseCUDA {
public:
    cu_obj<bool> llg_type;
    cu_obj<std::int32_t> setODE;
    // |dM|^2, |dG|^2, dM.dG of the first sub-lattice, then of the second
    cu_obj<float> SD_sum1, SD_sum2, SD_sum3, SD_sum1_2, SD_sum2_2, SD_sum3_2;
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
    // the six device sums into the solver's sums (widened to double)
    void Get_SD_Solver_BB_Values();

private:
    ODECommon& solver;
    ErrorRecord construction;
};
