#pragma once

// MeshBaseCUDA: what every GPU mesh twin holds, micromagnetic or atomistic: reduction scratch,
// auxiliary cell arrays, the running profile averages, the Monte Carlo generator and counters,
// the electric, thermal and mechanical cell arrays in single precision, and references to the CPU
// mesh's rectangle and grids (the twin keeps no copy of them). The CPU mesh owns the twin; while
// it exists its arrays are the live data.

#include <cstddef>
#include <string>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "gpu/cuTavikRand.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "graphics/PhysQ.h"
#include "text/Any.h"

class MeshBase;

class MeshBaseCUDA {
public:
    // the owner; set last in the constructor
    MeshBase* pMeshBase = nullptr;
    // set by the CPU mesh's destructor right before it deletes the twin: nothing is copied back
    bool cpu_mesh_destroyed = false;
    // outcome of construction (code only)
    ErrorRecord error_on_create;

    cu_obj<float> aux_sum;
    cu_obj<cuReal3> aux_sum3;
    cu_obj<std::size_t> aux_count;
    cu_obj<cuVEC<float>> aux_sca;
    cu_arr<float> cu_profile_average_sca;
    cu_arr<cuReal3> cu_profile_average_vec;
    cu_obj<cuVEC<cuReal3>> aux_vec;
    cu_obj<cuVEC<float>> aux_vec_weights;
    cu_obj<cuTavikRand> prng;
    cu_obj<float> mc_acceptance_sum;
    double mc_last_acceptance = 0.0;
    int mc_reduction_counter = 0;
    cu_obj<cuReal3> cmc_sum_vec;
    cu_obj<float> cmc_sum;

    const Rect& meshRect;
    const SZ3& n;
    const DBL3& h;
    const SZ3& n_e;
    const DBL3& h_e;
    cu_obj<cuVEC_VC<float>> V, elC;
    cu_obj<cuVEC_VC<cuReal3>> E, S;
    const SZ3& n_t;
    const DBL3& h_t;
    cu_obj<cuVEC_VC<float>> Temp, Temp_l;
    const SZ3& n_m;
    const DBL3& h_m;
    cu_obj<cuVEC_VC<cuReal3>> u_disp, strain_diag, strain_odiag;

    explicit MeshBaseCUDA(MeshBase* pMeshBase);
    MeshBaseCUDA(const MeshBaseCUDA&) = delete;
    MeshBaseCUDA& operator=(const MeshBaseCUDA&) = delete;
    // hands a running profile average to the CPU mesh (also when the CPU mesh is going)
    virtual ~MeshBaseCUDA();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Virtual operations, in table order

    virtual ErrorRecord UpdateConfiguration(int cfgMessage) = 0;
    virtual void UpdateConfigurationValues(int cfgMessage) = 0;
    // the moving-mesh shift (m), 0 without a move
    virtual float CheckMoveMesh(bool antisymmetric, double threshold) = 0;
    virtual PhysQ FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground) = 0;
    virtual ErrorRecord SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType) = 0;
    virtual void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                            std::vector<double>*& pprofile_dbl, bool do_average, bool read_average) = 0;
    virtual Any GetAverageDisplayedMeshValue(Rect rel_rect) = 0;
    virtual void copy_aux_sca_to_cpu(VEC<double>& aux_sca_cpu) = 0;
    virtual bool MagneticComputationEnabled() = 0;
    virtual bool IsMagnetic() = 0;
    virtual bool ElectricComputationEnabled() = 0;
    virtual bool ThermalComputationEnabled() = 0;
    virtual bool MechanicalComputationEnabled() = 0;
    virtual bool SpinMixingEnabled() = 0;
    virtual bool GetMeshExchangeCoupling() = 0;
    virtual float GetTopologicalCharge(cuRect rel_rect) = 0;
    virtual void Compute_TopoChargeDensity() = 0;
    virtual ErrorRecord copy_shapes_from_cpu() = 0;
    virtual ErrorRecord copy_shapes_to_cpu() = 0;

    // every device object of this base was made (a missing one would give kernels an address of 0)
    bool holders_held() const
    {
        return !aux_sum.is_null() && !aux_sum3.is_null() && !aux_count.is_null() && !aux_sca.is_null() && !aux_vec.is_null() &&
               !aux_vec_weights.is_null() && !prng.is_null() && !mc_acceptance_sum.is_null() && !cmc_sum_vec.is_null() &&
               !cmc_sum.is_null() && !V.is_null() && !elC.is_null() && !E.is_null() && !S.is_null() && !Temp.is_null() &&
               !Temp_l.is_null() && !u_disp.is_null() && !strain_diag.is_null() && !strain_odiag.is_null();
    }

protected:
    // code 6 into error_on_create
    void creation_failed() { error_on_create.error_code = ERRCODE_OUTOFGPUMEMORY_CRIT; }
};
