#pragma once

// The GPU copy of a micromagnetic parameter set: one mirror per material parameter (attached to
// the CPU parameter while the copy exists, so that every change is pushed), the tensorial
// anisotropy terms, the base and Curie temperatures as device floats, and the eight special-
// function tables the temperature equations read. The mesh twin derives from it; kernels reach
// the device records through the mesh's device record, in member order.

#include <array>

#include "core/ErrorRecord.h"
#include "equations/Funcs_SpecialCUDA.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "materials/MatPCUDA.h"
#include "materials/MeshParams.h"

// the mirrors in member order, in three runs around the non-parameter members
#define TAVIK_MESHPARAMS_CUDA_FIRST(X)                                                                                 \
    X(grel) X(grel_AFM) X(alpha) X(alpha_AFM) X(Ms) X(Ms_AFM) X(Nxy) X(A) X(A_AFM) X(Ah) X(Anh) X(D) X(D_AFM) X(Dh)    \
    X(dh_dir) X(D_dir) X(tau_ii) X(tau_ij) X(J1) X(J2) X(K1) X(K2) X(K3) X(mcanis_ea1) X(mcanis_ea2) X(mcanis_ea3)      \
    X(K1_AFM) X(K2_AFM) X(K3_AFM)
#define TAVIK_MESHPARAMS_CUDA_SECOND(X)                                                                                \
    X(susrel) X(susrel_AFM) X(susprel) X(cHA) X(cHmo) X(elecCond) X(amrPercentage) X(P) X(beta) X(De) X(n_density)     \
    X(betaD) X(SHA) X(iSHA) X(flSOT) X(STq) X(STa) X(STp) X(l_sf) X(l_ex) X(l_ph) X(Gi) X(Gmix) X(ts_eff) X(tsi_eff)   \
    X(pump_eff) X(cpump_eff) X(the_eff)
#define TAVIK_MESHPARAMS_CUDA_THIRD(X)                                                                                 \
    X(atomic_moment) X(atomic_moment_AFM) X(thermCond) X(density) X(MEc) X(Ym) X(Pr) X(shc) X(shc_e) X(G_e) X(cT) X(Q)
#define TAVIK_MESHPARAMS_CUDA_ALL(X) TAVIK_MESHPARAMS_CUDA_FIRST(X) TAVIK_MESHPARAMS_CUDA_SECOND(X) TAVIK_MESHPARAMS_CUDA_THIRD(X)

// the holder type of a CPU parameter
template <typename P>
struct matp_holder_of;
template <typename PType, typename SType>
struct matp_holder_of<MatP<PType, SType>> {
    using type = MatPCUDAHolder<PType, SType>;
};

class MeshParamsCUDA {
public:
    // the set mirrored
    MeshParams* pmeshParams = nullptr;

    // me, chi, me1, me2, chi1, chi2, alpha1, alpha2
    std::array<cu_obj<Funcs_SpecialCUDA>, 8> special_functions_cuda;

#define TAVIK_DECLARE_HOLDER(name) typename matp_holder_of<decltype(MeshParams::name)>::type name;
    TAVIK_MESHPARAMS_CUDA_FIRST(TAVIK_DECLARE_HOLDER)
    // tensorial anisotropy terms of sub-lattices A and B (filled by the anisotropy module's twin)
    cu_obj<cuVEC<cuVAL4<float>>> Kt, Kt2;
    TAVIK_MESHPARAMS_CUDA_SECOND(TAVIK_DECLARE_HOLDER)
    cu_obj<float> base_temperature, T_Curie;
    TAVIK_MESHPARAMS_CUDA_THIRD(TAVIK_DECLARE_HOLDER)
#undef TAVIK_DECLARE_HOLDER

    // Builds every device object and fills it from the set, then attaches the mirrors and hands
    // them the special-function tables. error_on_create tells whether any device object is missing.
    explicit MeshParamsCUDA(MeshParams* pmeshParams);
    MeshParamsCUDA(const MeshParamsCUDA&) = delete;
    MeshParamsCUDA& operator=(const MeshParamsCUDA&) = delete;
    // detaches the mirrors first: later CPU changes reach no device object
    virtual ~MeshParamsCUDA();

    // ERRCODE_OUTOFGPUMEMORY_CRIT when a device object could not be allocated or filled, else 0
    int error_on_create = ERRCODE_NONE;

    // copies the set's eight tables into special_functions_cuda (after the mesh rebuilt them)
    void set_special_functions_data();
    // the eight device tables to the parameter of an id, or to every parameter of the set for -1
    void attach_special_functions(int param_id = -1);

    // the base and Curie temperatures of the set to the device
    void set_base_temperature(double T);
    void set_T_Curie(double Tc);

    // calls f(holder, cpu_parameter) for every mirror, in member order
    template <typename F>
    void for_each_mirror(F&& f)
    {
#define TAVIK_VISIT_HOLDER(name) f(name, pmeshParams->name);
        TAVIK_MESHPARAMS_CUDA_ALL(TAVIK_VISIT_HOLDER)
#undef TAVIK_VISIT_HOLDER
    }
};
