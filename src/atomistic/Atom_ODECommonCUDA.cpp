/*
 * Keeps the atomistic solver's own device values and binds them, with the clock and monitors of
 * the shared twin, into one record for the kernels. Construction allocates, uploads and then
 * binds, and it stops at the first failed allocation. Afterwards values travel both ways: the
 * equation id and flag go to the device, the steepest-descent sums come back to the host solver.
 */
#include "atomistic/Atom_ODECommonCUDA.h"

#include "atomistic/Atom_ODECommon.h"
#include "gpu/gpu_memory.h"
#include "solvers/ODECommonCUDA.h"

Atom_ODECommonCUDA::Atom_ODECommonCUDA(Atom_ODECommon& solver_, ODECommonCUDA& shared_)
    : solver(solver_), shared(shared_), construction(std::string("Atom_ODECommonCUDA"))
{
    // Checked before any upload or binding; the SD fields are views into sd_sums, so a failed
    // allocation there is meant to show through them.
    if (setODE.is_null() || renormalize.is_null() || SD_sum1.is_null() || SD_sum2.is_null() || SD_sum3.is_null() ||
        SD_turn.is_null() || record.is_null()) {
        construction.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    Zero_SD_Solver_BB_Values();
    UploadODEValues();
    // the record's sources: the shared values, and this solver's own id, flag and sums (the
    // second set of sums of a two-sublattice mesh has no atomistic use: it names the same ones)
    struct Sources {
        // The members are filled by position from the list below, and many share a type, so two
        // swapped entries would compile and bind the wrong value. Note that renormalize fills
        // llg_type.
        const cu_field<float>&time, &stagetime, &dT, &dT_last;
        const cu_obj<std::int32_t>& setODE;
        const cu_field<float>& mxh;
        const cu_obj<cuReal3>& mxh_av;
        const cu_obj<std::size_t>& avpoints;
        const cu_field<float>& dmdt;
        const cu_obj<cuReal3>& dmdt_av;
        const cu_obj<std::size_t>& avpoints2;
        const cu_field<float>& lte;
        const cu_obj<bool>&alternator, &llg_type, &aux_flag;
        const cu_field<float>&SD_sum1, &SD_sum2, &SD_sum3, &SD_sum1_2, &SD_sum2_2, &SD_sum3_2, &SD_turn;
    } const sources{shared.time,     shared.stagetime, shared.dT,         shared.dT_last, setODE,      shared.mxh,
                    shared.mxh_av,   shared.avpoints,  shared.dmdt,       shared.dmdt_av, shared.avpoints2,
                    shared.lte,      shared.alternator, renormalize,      shared.aux_flag, SD_sum1,    SD_sum2,
                    SD_sum3,         SD_sum1,          SD_sum2,           SD_sum3,        SD_turn};
    // The record refers to values owned by the shared twin, so that twin has to outlive this
    // object.
    const ErrorRecord bound = ManagedAtom_DiffEq_CommonCUDA::set_pointers(record.dev(), sources);
    if (bound.error_code) construction.set_error(ERRCODE_GPU_CRIT);
}

void Atom_ODECommonCUDA::UploadODEValues()
{
    // Needed after each host change of the equation, which is why SetODE calls this as well as the
    // constructor.
    set_gpu_value(setODE.dev(), static_cast<std::int32_t>(solver.setODE));
    set_gpu_value(renormalize.dev(), solver.renormalize);
}

void Atom_ODECommonCUDA::Zero_SD_Solver_BB_Values()
{
    if (!sd_sums.is_null()) set_gpu_value(sd_sums.dev(), SDSumsCUDA{0.0f, 0.0f, 0.0f, 0.0f});
}

void Atom_ODECommonCUDA::Get_SD_Solver_BB_Values()
{
    // When the copy fails, the function returns before any assignment, so the solver keeps its
    // earlier four sums rather than a partial set.
    SDSumsCUDA sums{};
    if (sd_sums.is_null() ||
        gpu_detail::checked_copy(&sums, sd_sums.dev().device_address(), sizeof(SDSumsCUDA), cudaMemcpyDeviceToHost) != cudaSuccess)
        return;
    solver.bb_ss = static_cast<double>(sums.SD_sum1);
    solver.bb_yy = static_cast<double>(sums.SD_sum2);
    solver.bb_sy = static_cast<double>(sums.SD_sum3);
    solver.bb_turn_rate = static_cast<double>(sums.SD_turn);
}
