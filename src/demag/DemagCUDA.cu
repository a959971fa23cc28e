// The evaluation speed-up kernels of the demag twin: a computed field added to Heff and saved
// without its self term, and the extrapolated field with the present self term added to Heff.
// One thread per mesh cell; antiferromagnetic meshes take the mean of the two sub-lattices and
// receive the same field in both.

#include "demag/DemagCUDA.h"

#include "demag/DemagCellFormulas.h"

namespace {
namespace kernel {

// the saved fields and their weights, by value
struct SavedFields {
    cuVEC<cuReal3>* S[DemagBase::MAX_SAVED_FIELDS];
    float w[DemagBase::MAX_SAVED_FIELDS];
    int count;
};

__device__ inline cuReal3 magnetisation(const cuVEC_VC<cuReal3>& M, const cuVEC_VC<cuReal3>* M2, int idx)
{
    return M2 ? cuReal3((M.quantity[idx] + M2->quantity[idx]) * 0.5f) : M.quantity[idx];
}

__global__ void Demag_EvalSpeedup_AddField_SubSelf_Kernel(cuVEC<cuReal3>& Heff, cuVEC<cuReal3>* Heff2, cuVEC<cuReal3>& S,
                                                          cuVEC_VC<cuReal3>& M, cuVEC_VC<cuReal3>* M2, cuReal3& F)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(S.n.dim())) return;
    const cuReal3 H = S.quantity[idx];
    Heff.quantity[idx] += H;
    if (Heff2) Heff2->quantity[idx] += H;
    S.quantity[idx] = H - demag_self_field(F, magnetisation(M, M2, idx));
}

__global__ void Demag_EvalSpeedup_AddExtrapField_AddSelf_Kernel(cuVEC<cuReal3>& Heff, cuVEC<cuReal3>* Heff2, SavedFields saved,
                                                                cuVEC_VC<cuReal3>& M, cuVEC_VC<cuReal3>* M2, cuReal3& F)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(saved.S[0]->n.dim())) return;
    const cuReal3* fields[DemagBase::MAX_SAVED_FIELDS];
    for (int k = 0; k < saved.count; k++) fields[k] = saved.S[k]->quantity;
    const cuReal3 H = demag_extrapolated_field(fields, saved.w, saved.count, static_cast<size_t>(idx), F, magnetisation(M, M2, idx));
    Heff.quantity[idx] += H;
    if (Heff2) Heff2->quantity[idx] += H;
}

} // namespace kernel
} // namespace

void Demag_EvalSpeedup_AddField_SubSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> Heff, cu_ptr<cuVEC<cuReal3>> Heff2,
                                        cu_ptr<cuVEC<cuReal3>> S, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC_VC<cuReal3>> M2,
                                        cu_ptr<cuReal3> self_factors, bool two_sublattices)
{
    cu_launch(kernel::Demag_EvalSpeedup_AddField_SubSelf_Kernel, cells, Heff, two_sublattices ? Heff2.device_address() : nullptr, S,
              M, two_sublattices ? M2.device_address() : nullptr, self_factors);
}

void Demag_EvalSpeedup_AddExtrapField_AddSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> Heff, cu_ptr<cuVEC<cuReal3>> Heff2,
                                              const std::array<cuVEC<cuReal3>*, DemagBase::MAX_SAVED_FIELDS>& S,
                                              const std::array<float, DemagBase::MAX_SAVED_FIELDS>& weights, int count,
                                              cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC_VC<cuReal3>> M2,
                                              cu_ptr<cuReal3> self_factors, bool two_sublattices)
{
    kernel::SavedFields saved{};
    for (int k = 0; k < DemagBase::MAX_SAVED_FIELDS; k++) {
        saved.S[k] = S[k];
        saved.w[k] = weights[k];
    }
    saved.count = count;
    cu_launch(kernel::Demag_EvalSpeedup_AddExtrapField_AddSelf_Kernel, cells, Heff, two_sublattices ? Heff2.device_address() : nullptr,
              saved, M, two_sublattices ? M2.device_address() : nullptr, self_factors);
}
