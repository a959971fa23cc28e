#pragma once

// Device records of the GPU time integration: the addresses of the device scalars that all
// micromagnetic equations share (ManagedDiffEq_CommonCUDA), and of the scalars, work arrays and
// mesh record of one ferromagnetic or antiferromagnetic equation (ManagedDiffEqFMCUDA,
// ManagedDiffEqAFMCUDA). A record is allocated by its holder (cu_obj) and written field by field
// by set_pointers; kernels take it by reference and reach the objects through it.
//
// The set_pointers operations take their sources by the names of the device objects, so any
// holder of those objects (the integration's twin, or a test double of it) fills a record:
// a source of the common record has cu_obj members time, stagetime, dT, dT_last, setODE, mxh,
// mxh_av, avpoints, dmdt, dmdt_av, avpoints2, lte, alternator, llg_type, aux_flag, SD_sum1 ...
// SD_sum3, SD_sum1_2 ... SD_sum3_2, SD_turn; an equation source has sM1, sEval0 ... sEval6, H_Thermal,
// Torque_Thermal (and the _2 arrays of sub-lattice B).

#include <cstddef>
#include <cstdint>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"

// One field of a device record, named as a value of its own (its address, or none when the
// record could not be had): the kernels and the equations' records reach it as before.
template <typename T>
class cu_field {
public:
    cu_field() = default;
    explicit cu_field(cu_ptr<T> address) : address_(address) {}
    cu_ptr<T> dev() const { return address_; }
    bool is_null() const { return !address_; }

private:
    cu_ptr<T> address_;
};

struct ManagedMeshCUDA;

// the scalar fields of the common record, in order: (field, type)
#define TAVIK_DIFFEQ_COMMON_FIELDS(X)                                                                                  \
    X(time, float) X(stagetime, float) X(dT, float) X(dT_last, float) X(setODE, std::int32_t) X(mxh, float)              \
    X(mxh_av, cuReal3) X(avpoints, std::size_t) X(dmdt, float) X(dmdt_av, cuReal3) X(avpoints2, std::size_t)             \
    X(lte, float) X(alternator, bool) X(llg_type, bool) X(aux_flag, bool) X(SD_sum1, float) X(SD_sum2, float)            \
    X(SD_sum3, float) X(SD_sum1_2, float) X(SD_sum2_2, float) X(SD_sum3_2, float) X(SD_turn, float)

// the scalar fields of an equation record, in order
#define TAVIK_DIFFEQ_SCALAR_FIELDS(X)                                                                                  \
    X(dT, float) X(dT_last, float) X(mxh, float) X(mxh_av, cuReal3) X(avpoints, std::size_t) X(dmdt, float)              \
    X(dmdt_av, cuReal3) X(avpoints2, std::size_t) X(lte, float) X(llg_type, bool) X(aux_flag, bool)                     \
    X(setODE, std::int32_t) X(alternator, bool)
#define TAVIK_DIFFEQ_SD_FIELDS(X) X(SD_sum1, float) X(SD_sum2, float) X(SD_sum3, float)
#define TAVIK_DIFFEQ_SD2_FIELDS(X) X(SD_sum1_2, float) X(SD_sum2_2, float) X(SD_sum3_2, float)
// the work arrays of the ferromagnetic record
#define TAVIK_DIFFEQ_ARRAYS(X) X(sM1) X(sEval0) X(sEval1) X(sEval2) X(sEval3) X(sEval4) X(sEval5) X(sEval6)

#define TAVIK_DIFFEQ_DECLARE_FIELD(name, type) type* p##name;
#define TAVIK_DIFFEQ_DECLARE_ARRAY(name) cuVEC<cuReal3>* p##name;

namespace diffeq_records {

// Writes a device address into a field of a record (one host-to-device copy); a failed copy
// gives code 8 in the result, which goes on with the next field.
template <typename Field>
void write_field(ErrorRecord& error, cu_ptr<Field*> field, Field* address)
{
    if (set_gpu_value<Field*>(field, address) != cudaSuccess) error.error_code = ERRCODE_GPU_CRIT;
}

// the device address of a holder of one value (a cu_obj, or a field of a record)
template <typename Holder>
auto address_of(const Holder& holder)
{
    return holder.dev().device_address();
}

} // namespace diffeq_records

struct ManagedDiffEq_CommonCUDA {
    TAVIK_DIFFEQ_COMMON_FIELDS(TAVIK_DIFFEQ_DECLARE_FIELD)

    // context "ManagedDiffEq_CommonCUDA::set_pointers"; code 8 when any field could not be written
    template <typename Source>
    static ErrorRecord set_pointers(cu_ptr<ManagedDiffEq_CommonCUDA> self, const Source& source)
    {
        ErrorRecord error(std::string("ManagedDiffEq_CommonCUDA::set_pointers"));
#define TAVIK_WRITE(name, type)                                                                                        \
    diffeq_records::write_field(error, self.member(&ManagedDiffEq_CommonCUDA::p##name), diffeq_records::address_of(source.name));
        TAVIK_DIFFEQ_COMMON_FIELDS(TAVIK_WRITE)
#undef TAVIK_WRITE
        return error;
    }
};

// the ferromagnetic equation's record; ode_index selects the right-hand side (an ODETYPE_ value,
// read by a switch; written on the device from setODE by the equation twin)
struct ManagedDiffEqFMCUDA {
    TAVIK_DIFFEQ_SCALAR_FIELDS(TAVIK_DIFFEQ_DECLARE_FIELD)
    TAVIK_DIFFEQ_SD_FIELDS(TAVIK_DIFFEQ_DECLARE_FIELD)
    TAVIK_DIFFEQ_ARRAYS(TAVIK_DIFFEQ_DECLARE_ARRAY)
    cuVEC<cuReal3>* pH_Thermal;
    cuVEC<cuReal3>* pTorque_Thermal;
    ManagedMeshCUDA* pcuMesh;
    std::int32_t ode_index;

    // scalars from the common source, arrays from the equation, pcuMesh the mesh twin's record;
    // context "ManagedDiffEqFMCUDA::set_pointers", code 8 when any field could not be written
    template <typename Common, typename Equation>
    static ErrorRecord set_pointers(cu_ptr<ManagedDiffEqFMCUDA> self, const Common& common, const Equation& equation,
                                    cu_ptr<ManagedMeshCUDA> mesh_record)
    {
        using R = ManagedDiffEqFMCUDA;
        using namespace diffeq_records;
        ErrorRecord error(std::string("ManagedDiffEqFMCUDA::set_pointers"));
#define TAVIK_WRITE(name, type) write_field(error, self.member(&R::p##name), address_of(common.name));
#define TAVIK_WRITE_ARRAY(name) write_field(error, self.member(&R::p##name), address_of(equation.name));
        TAVIK_DIFFEQ_SCALAR_FIELDS(TAVIK_WRITE)
        TAVIK_DIFFEQ_SD_FIELDS(TAVIK_WRITE)
        TAVIK_DIFFEQ_ARRAYS(TAVIK_WRITE_ARRAY)
        TAVIK_WRITE_ARRAY(H_Thermal)
        TAVIK_WRITE_ARRAY(Torque_Thermal)
#undef TAVIK_WRITE
#undef TAVIK_WRITE_ARRAY
        write_field(error, self.member(&R::pcuMesh), mesh_record.device_address());
        return error;
    }
};

struct ManagedDiffEqAFMCUDA {
    TAVIK_DIFFEQ_SCALAR_FIELDS(TAVIK_DIFFEQ_DECLARE_FIELD)
    TAVIK_DIFFEQ_SD_FIELDS(TAVIK_DIFFEQ_DECLARE_FIELD)
    TAVIK_DIFFEQ_SD2_FIELDS(TAVIK_DIFFEQ_DECLARE_FIELD)
    cuVEC<cuReal3>* psM1;
    cuVEC<cuReal3>* psM1_2;
    cuVEC<cuReal3>* psEval0;
    cuVEC<cuReal3>* psEval1;
    cuVEC<cuReal3>* psEval2;
    cuVEC<cuReal3>* psEval3;
    cuVEC<cuReal3>* psEval4;
    cuVEC<cuReal3>* psEval5;
    cuVEC<cuReal3>* psEval6;
    cuVEC<cuReal3>* psEval0_2;
    cuVEC<cuReal3>* psEval1_2;
    cuVEC<cuReal3>* psEval2_2;
    cuVEC<cuReal3>* psEval3_2;
    cuVEC<cuReal3>* psEval4_2;
    cuVEC<cuReal3>* psEval5_2;
    cuVEC<cuReal3>* psEval6_2;
    cuVEC<cuReal3>* pH_Thermal;
    cuVEC<cuReal3>* pH_Thermal_2;
    cuVEC<cuReal3>* pTorque_Thermal;
    cuVEC<cuReal3>* pTorque_Thermal_2;
    ManagedMeshCUDA* pcuMesh;
    std::int32_t ode_index;

    // context "ManagedDiffEqAFMCUDA::set_pointers", code 8 when any field could not be written
    template <typename Common, typename Equation>
    static ErrorRecord set_pointers(cu_ptr<ManagedDiffEqAFMCUDA> self, const Common& common, const Equation& equation,
                                    cu_ptr<ManagedMeshCUDA> mesh_record)
    {
        using R = ManagedDiffEqAFMCUDA;
        using namespace diffeq_records;
        ErrorRecord error(std::string("ManagedDiffEqAFMCUDA::set_pointers"));
#define TAVIK_WRITE(name, type) write_field(error, self.member(&R::p##name), address_of(common.name));
#define TAVIK_WRITE_ARRAY(name) write_field(error, self.member(&R::p##name), address_of(equation.name));
        TAVIK_DIFFEQ_SCALAR_FIELDS(TAVIK_WRITE)
        TAVIK_DIFFEQ_SD_FIELDS(TAVIK_WRITE)
        TAVIK_DIFFEQ_SD2_FIELDS(TAVIK_WRITE)
        TAVIK_WRITE_ARRAY(sM1)
        TAVIK_WRITE_ARRAY(sM1_2)
        TAVIK_WRITE_ARRAY(sEval0) TAVIK_WRITE_ARRAY(sEval1) TAVIK_WRITE_ARRAY(sEval2) TAVIK_WRITE_ARRAY(sEval3)
        TAVIK_WRITE_ARRAY(sEval4) TAVIK_WRITE_ARRAY(sEval5) TAVIK_WRITE_ARRAY(sEval6)
        TAVIK_WRITE_ARRAY(sEval0_2) TAVIK_WRITE_ARRAY(sEval1_2) TAVIK_WRITE_ARRAY(sEval2_2) TAVIK_WRITE_ARRAY(sEval3_2)
        TAVIK_WRITE_ARRAY(sEval4_2) TAVIK_WRITE_ARRAY(sEval5_2) TAVIK_WRITE_ARRAY(sEval6_2)
        TAVIK_WRITE_ARRAY(H_Thermal) TAVIK_WRITE_ARRAY(H_Thermal_2)
        TAVIK_WRITE_ARRAY(Torque_Thermal) TAVIK_WRITE_ARRAY(Torque_Thermal_2)
#undef TAVIK_WRITE
#undef TAVIK_WRITE_ARRAY
        write_field(error, self.member(&R::pcuMesh), mesh_record.device_address());
        return error;
    }
};

#undef TAVIK_DIFFEQ_DECLARE_FIELD
#undef TAVIK_DIFFEQ_DECLARE_ARRAY

static_assert(std::is_trivially_copyable_v<ManagedDiffEq_CommonCUDA> && std::is_trivially_copyable_v<ManagedDiffEqFMCUDA> &&
              std::is_trivially_copyable_v<ManagedDiffEqAFMCUDA>);
// the equation selector follows the 27 addresses of the ferromagnetic record
static_assert(offsetof(ManagedDiffEqFMCUDA, ode_index) == 27 * sizeof(void*));
static_assert(offsetof(ManagedDiffEqAFMCUDA, ode_index) == 40 * sizeof(void*));
static_assert(sizeof(ManagedDiffEq_CommonCUDA) == 22 * sizeof(void*));

// The process-wide common record of the micromagnetic time integration: its holder (the
// integration's GPU twin) publishes the record's device address here while it lives, and the
// mesh records take it from here (null: no GPU time integration yet).
cu_ptr<ManagedDiffEq_CommonCUDA>& diffeq_common_record();
