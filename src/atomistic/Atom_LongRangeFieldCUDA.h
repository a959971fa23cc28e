#pragma once

// The kernels that the GPU twins of the atomistic long-range fields (Atom_DemagCUDA,
// Atom_DipoleDipoleCUDA) add to the convolution on their macrocell grid: the self term removed
// from a stored field, the extrapolated field with the present self term, and the energy sum
// scaled into a density. One thread per macrocell (Atom_LongRangeFieldCUDA.cu).

#include <array>
#include <cstddef>

#include "demag/DemagBase.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"

// S -= s (.) M over the macrocells
void Atom_LongRange_SubSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> S, cu_ptr<cuVEC<cuReal3>> M, cu_ptr<cuReal3> self_factors);
// H = sum of weights[k] S[k] over count stored fields + s (.) M over the macrocells
void Atom_LongRange_SetExtrapField_AddSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> H,
                                           const std::array<cuVEC<cuReal3>*, DemagBase::MAX_SAVED_FIELDS>& S,
                                           const std::array<float, DemagBase::MAX_SAVED_FIELDS>& weights, int count, cu_ptr<cuVEC<cuReal3>> M,
                                           cu_ptr<cuReal3> self_factors);
// energy += factor C sum, C the count of non-empty cells that the convolution's energy of the
// source In left in its aux_integer (the sum is a mean over those cells; one thread)
void Atom_LongRange_AddCountScaledEnergy(cu_ptr<float> energy, cu_ptr<float> sum, cu_ptr<cuVEC<cuReal3>> In, float factor);
// values *= factor over the cells of V
void Atom_LongRange_Scale(std::size_t cells, cu_ptr<cuVEC<float>> V, float factor);
