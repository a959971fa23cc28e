#pragma once

// The GPU copy of an atomistic parameter set: one single-precision mirror per parameter (attached
// to the CPU parameter while the copy exists, so that every change of the CPU value reaches the
// device), the tensorial anisotropy terms (empty until the anisotropy module's twin fills them)
// and the base temperature as a device float. The atomistic mesh twin derives from it; kernels
// reach the mirrors through the mesh twin's device record.

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "materials/Atom_MeshParams.h"
#include "materials/MeshParamsCUDA.h"

// the mirrors in member order, in three runs around the terms array and the base temperature
#define TAVIK_ATOM_MESHPARAMS_CUDA_FIRST(X)                                                                            \
    X(grel) X(alpha) X(mu_s) X(J) X(D) X(D_dir) X(Js) X(K1) X(K2) X(K3) X(mcanis_ea1) X(mcanis_ea2) X(mcanis_ea3)
#define TAVIK_ATOM_MESHPARAMS_CUDA_SECOND(X) X(Nxy) X(cHA) X(cHmo) X(elecCond)
#define TAVIK_ATOM_MESHPARAMS_CUDA_THIRD(X) X(thermCond) X(density) X(shc) X(shc_e) X(G_e) X(cT) X(Q)
#define TAVIK_ATOM_MESHPARAMS_CUDA_ALL(X)                                                                              \
    TAVIK_ATOM_MESHPARAMS_CUDA_FIRST(X) TAVIK_ATOM_MESHPARAMS_CUDA_SECOND(X) TAVIK_ATOM_MESHPARAMS_CUDA_THIRD(X)

class Atom_MeshParamsCUDA {
public:
    // the set mirrored (not owned)
    Atom_MeshParams* pameshParams = nullptr;

#define TAVIK_DECLARE_ATOM_HOLDER(name) typename matp_holder_of<decltype(Atom_MeshParams::name)>::type name;
    TAVIK_ATOM_MESHPARAMS_CUDA_FIRST(TAVIK_DECLARE_ATOM_HOLDER)
    // tensorial anisotropy terms (sized and filled by the anisotropy module's twin)
    cu_obj<cuVEC<cuVAL4<float>>> Kt;
    TAVIK_ATOM_MESHPARAMS_CUDA_SECOND(TAVIK_DECLARE_ATOM_HOLDER)
    cu_obj<float> base_temperature;
    TAVIK_ATOM_MESHPARAMS_CUDA_THIRD(TAVIK_DECLARE_ATOM_HOLDER)
#undef TAVIK_DECLARE_ATOM_HOLDER

    // Builds every device object, fills each mirror from its parameter and attaches it, and
    // writes the base temperature. A device object that could not be had gives code 6 in
    // error_on_create: a twin with a missing mirror would hand kernels an address of 0.
    explicit Atom_MeshParamsCUDA(Atom_MeshParams* pameshParams);
    Atom_MeshParamsCUDA(const Atom_MeshParamsCUDA&) = delete;
    Atom_MeshParamsCUDA& operator=(const Atom_MeshParamsCUDA&) = delete;
    // detaches every mirror first: later CPU changes reach no device object
    virtual ~Atom_MeshParamsCUDA();

    // ERRCODE_OUTOFGPUMEMORY_CRIT when a device object could not be allocated or filled, else 0
    int error_on_create = ERRCODE_NONE;

    // the base temperature to the device (single precision)
    void set_base_temperature(double T);

    // calls f(holder, cpu_parameter) for every mirror, in member order
    template <typename F>
    void for_each_mirror(F&& f)
    {
#define TAVIK_VISIT_ATOM_HOLDER(name) f(name, pameshParams->name);
        TAVIK_ATOM_MESHPARAMS_CUDA_ALL(TAVIK_VISIT_ATOM_HOLDER)
#undef TAVIK_VISIT_ATOM_HOLDER
    }
};
