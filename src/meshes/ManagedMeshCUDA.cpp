/*
 * Fills the device record of a mesh twin from the host, one field at a time. One function stores
 * the addresses of parameters, arrays and the integration record; the other resets the fields that
 * belong to the modules. Neither touches the other's fields, so a new record needs both.
 */
#include "meshes/ManagedMeshCUDA.h"

#include "meshes/MeshCUDA.h"

namespace {

// The record lives in device memory, so its fields can't be assigned directly. A failure sets the
// code and a later success doesn't clear it.
template <typename Field>
void write_field(ErrorRecord& error, cu_ptr<Field> field, const Field& value)
{
    if (set_gpu_value(field, value) != cudaSuccess) error.error_code = ERRCODE_GPU_CRIT;
}

} // namespace

ErrorRecord ManagedMeshCUDA::set_pointers(cu_ptr<ManagedMeshCUDA> self, MeshCUDA* twin)
{
    ErrorRecord error(std::string("ManagedMeshCUDA::set_pointers"));
    using R = ManagedMeshCUDA;
    // Addresses are stored, not values: changes inside a mirror are seen by kernels, but a mirror
    // recreated elsewhere needs this function to run again.
    MeshParamsCUDA& params = *twin;
#define TAVIK_WRITE_PARAM(name) write_field(error, self.member(&R::p##name), params.name.dev().device_address());
    TAVIK_MESHPARAMS_CUDA_FIRST(TAVIK_WRITE_PARAM)
    write_field(error, self.member(&R::pKt), params.Kt.dev().device_address());
    // Kt, Kt2, base_temperature and T_Curie have record types of their own, outside the parameter
    // lists, hence the explicit writes.
    write_field(error, self.member(&R::pKt2), params.Kt2.dev().device_address());
    TAVIK_MESHPARAMS_CUDA_SECOND(TAVIK_WRITE_PARAM)
    write_field(error, self.member(&R::pbase_temperature), params.base_temperature.dev().device_address());
    write_field(error, self.member(&R::pT_Curie), params.T_Curie.dev().device_address());
    TAVIK_MESHPARAMS_CUDA_THIRD(TAVIK_WRITE_PARAM)
#undef TAVIK_WRITE_PARAM
#define TAVIK_WRITE_ARRAY(name) write_field(error, self.member(&R::p##name), twin->name.dev().device_address());
    TAVIK_WRITE_ARRAY(M)
    TAVIK_WRITE_ARRAY(M2)
    TAVIK_WRITE_ARRAY(Heff)
    TAVIK_WRITE_ARRAY(Heff2)
    TAVIK_WRITE_ARRAY(V)
    TAVIK_WRITE_ARRAY(elC)
    TAVIK_WRITE_ARRAY(E)
    TAVIK_WRITE_ARRAY(S)
    TAVIK_WRITE_ARRAY(Temp)
    TAVIK_WRITE_ARRAY(Temp_l)
    TAVIK_WRITE_ARRAY(u_disp)
    TAVIK_WRITE_ARRAY(strain_diag)
    TAVIK_WRITE_ARRAY(strain_odiag)
#undef TAVIK_WRITE_ARRAY
    write_field(error, self.member(&R::pcuDiffEq), twin->GetODECommonDeviceMirror().device_address());
    return error;
}

ErrorRecord ManagedMeshCUDA::clear_module_fields(cu_ptr<ManagedMeshCUDA> self)
{
    ErrorRecord error(std::string("ManagedMeshCUDA::clear_module_fields"));
    using R = ManagedMeshCUDA;
    // The field type is spelled out because nullptr, like the plain 0 below, would conflict with
    // the type deduced from the field. Running this after modules have initialised drops their
    // addresses.
    for (auto field : {&R::pMeshFM_Top, &R::pMeshFM_Bot, &R::pMeshAFM_Top, &R::pMeshAFM_Bot})
        write_field<ManagedMeshCUDA*>(error, self.member(field), nullptr);
    for (auto field : {&R::nMeshFM_Top, &R::nMeshFM_Bot, &R::nMeshAFM_Top, &R::nMeshAFM_Bot})
        write_field<std::size_t>(error, self.member(field), 0);
    for (auto field : {&R::pDemag_Heff, &R::pFmul_1, &R::pFmul_2, &R::pHavec})
        write_field<cuVEC<cuReal3>*>(error, self.member(field), nullptr);
    return error;
}
