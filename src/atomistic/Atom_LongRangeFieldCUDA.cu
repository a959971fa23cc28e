// The macrocell-grid kernels of the atomistic long-range twins: the self term removed from a
// stored field, the extrapolated field with the present self term (the CPU's cell formulas of
// demag/DemagCellFormulas.h), the energy sum scaled into a density, and a display array rescaled.

#include "atomistic/Atom_LongRangeFieldCUDA.h"

#include "demag/DemagCellFormulas.h"

namespace atom_long_range_kernels {

// the stored fields and their weights, by value
struct SavedFields {
    cuVEC<cuReal3>* S[DemagBase::MAX_SAVED_FIELDS];
    float w[DemagBase::MAX_SAVED_FIELDS];
    int count;
};

__global__ void Atom_LongRange_SubSelf_Kernel(cuVEC<cuReal3>& S, cuVEC<cuReal3>& M, cuReal3& F)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(S.n.dim())) return;
    S.quantity[idx] -= demag_self_field(F, M.quantity[idx]);
}

__global__ void Atom_LongRange_SetExtrapField_AddSelf_Kernel(cuVEC<cuReal3>& H, SavedFields saved, cuVEC<cuReal3>& M, cuReal3& F)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(H.n.dim())) return;
    const cuReal3* fields[DemagBase::MAX_SAVED_FIELDS];
    for (int k = 0; k < saved.count; k++) fields[k] = saved.S[k]->quantity;
    H.quantity[idx] = demag_extrapolated_field(fields, saved.w, saved.count, static_cast<size_t>(idx), F, M.quantity[idx]);
}

__global__ void Atom_LongRange_AddCountScaledEnergy_Kernel(float& energy, float& sum, cuVEC<cuReal3>& In, float factor)
{
    if (blockIdx.x == 0 && threadIdx.x == 0) energy += factor * static_cast<float>(In.aux_integer) * sum;
}

__global__ void Atom_LongRange_Scale_Kernel(cuVEC<float>& V, float factor)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(V.n.dim())) return;
    V.quantity[idx] *= factor;
}

} // namespace atom_long_range_kernels

void Atom_LongRange_SubSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> S, cu_ptr<cuVEC<cuReal3>> M, cu_ptr<cuReal3> self_factors)
{
    cu_launch(atom_long_range_kernels::Atom_LongRange_SubSelf_Kernel, cells, S, M, self_factors);
}

void Atom_LongRange_SetExtrapField_AddSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> H,
                                           const std::array<cuVEC<cuReal3>*, DemagBase::MAX_SAVED_FIELDS>& S,
                                           const std::array<float, DemagBase::MAX_SAVED_FIELDS>& weights, int count, cu_ptr<cuVEC<cuReal3>> M,
                                           cu_ptr<cuReal3> self_factors)
{
    atom_long_range_kernels::SavedFields saved{};
    for (int k = 0; k < DemagBase::MAX_SAVED_FIELDS; k++) {
        saved.S[k] = S[k];
        saved.w[k] = weights[k];
    }
    saved.count = count;
    cu_launch(atom_long_range_kernels::Atom_LongRange_SetExtrapField_AddSelf_Kernel, cells, H, saved, M, self_factors);
}


void Atom_LongRange_AddCountScaledEnergy(cu_ptr<float> energy, cu_ptr<float> sum, cu_ptr<cuVEC<cuReal3>> In, float factor)
{
    cu_launch(atom_long_range_kernels::Atom_LongRange_AddCountScaledEnergy_Kernel, 1, energy, sum, In, factor);
}

void Atom_LongRange_Scale(std::size_t cells, cu_ptr<cuVEC<float>> V, float factor)
{
    cu_launch(atom_long_range_kernels::Atom_LongRange_Scale_Kernel, cells, V, factor);
}
