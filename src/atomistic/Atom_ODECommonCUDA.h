#pragma once

// Atom_ODECommonCUDA: the GPU state of the atomistic solver while the GPU is on. The clock, step
// and monitors are those of the one time integration of the process, held by the micromagnetic
// solver's twin (ODECommonCUDA): the atomistic common record points to them, so that the kernels
// of every mesh, micromagnetic or atomistic, reduce into one mxh, one dmdt and one lte. Its own
// device values are the atomistic equation id, the renormalisation flag and the three sums of the
// steepest-descent step over the atomistic meshes.

#include <cstdint>

#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "core/ErrorRecord.h"
#include "gpu/cu_obj.h"
#include "solvers/ODECommonCUDA.h"

class Atom_ODECommon;
class ODECommonCUDA;

class Atom_ODECommonCUDA {
public:
    cu_obj<std::int32_t> setODE;
    cu_obj<bool> renormalize;
    // |dM|^2, |dG|^2, dM.dG over the atomistic meshes (each difference scaled by 1e-6) and the
    // largest turn rate of a cell, in one record: zeroed with one copy and read with one
    struct SDSumsCUDA {
        float SD_sum1, SD_sum2, SD_sum3, SD_turn;
    };
    cu_obj<SDSumsCUDA> sd_sums;
    cu_field<float> SD_sum1{sd_sums.dev().member(&SDSumsCUDA::SD_sum1)};
    cu_field<float> SD_sum2{sd_sums.dev().member(&SDSumsCUDA::SD_sum2)};
    cu_field<float> SD_sum3{sd_sums.dev().member(&SDSumsCUDA::SD_sum3)};
    cu_field<float> SD_turn{sd_sums.dev().member(&SDSumsCUDA::SD_turn)};
    cu_obj<ManagedAtom_DiffEq_CommonCUDA> record;

    // Allocates the own values, uploads them and binds the record to the shared values of
    // `shared`; status(): code 6 when a value could not be had, 8 when the record could not be bound.
    Atom_ODECommonCUDA(Atom_ODECommon& solver, ODECommonCUDA& shared);
    Atom_ODECommonCUDA(const Atom_ODECommonCUDA&) = delete;
    Atom_ODECommonCUDA& operator=(const Atom_ODECommonCUDA&) = delete;

    // context "Atom_ODECommonCUDA"
    const ErrorRecord& status() const { return construction; }

    // the equation id and renormalisation flag of the solver
    void UploadODEValues();
    void Zero_SD_Solver_BB_Values();
    // the three device sums into the solver's (widened to double)
    void Get_SD_Solver_BB_Values();

    // the shared twin the record points to
    ODECommonCUDA& shared_twin() const { return shared; }

private:
    Atom_ODECommon& solver;
    ODECommonCUDA& shared;
    ErrorRecord construction;
};
