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

// ---------------------------------------------------------------------------------------------
// Atom_LongRangeFieldCUDA: what the atomistic long-range twins share besides their convolution:
// the speed-up store, the macrocell moments and field with the CPU module's transfer entries
// (moments of the mesh twin's M1 into M_dm, the macrocell field of H_dm, or of a stored field on
// the same grid, into Heff1), and the display field the mesh twin's record names while the twin
// exists (where the device Monte Carlo finds the field of a moment).

#include "demag/DemagCUDA.h"

class Atom_MeshCUDA;
struct ManagedAtom_MeshCUDA;

class Atom_LongRangeFieldCUDA : public DemagSpeedupStoreCUDA {
public:
    // the record's member that names the twin's display field
    using DisplayFieldMember = cuVEC<cuReal3>* ManagedAtom_MeshCUDA::*;

protected:
    Atom_MeshCUDA* paMeshCUDA;
    // entries of the CPU transfers: moments into macrocells, macrocell fields into Heff1
    std::size_t in_count = 0, out_count = 0;

public:
    // macrocell moments and field, on the convolution grid (empty where no macrocells are used)
    cu_obj<cuVEC<cuReal3>> M_dm;
    cu_obj<cuVEC<cuReal3>> H_dm;

protected:
    Atom_LongRangeFieldCUDA(Atom_MeshCUDA* paMeshCUDA_, DisplayFieldMember display_member_);
    // the mesh record no longer names the display field
    ~Atom_LongRangeFieldCUDA();

    // the macrocell arrays and the store have their device objects
    bool long_range_allocated() const;
    // the record names display_field (code 1 of a GPU fault when it cannot be written)
    ErrorRecord name_display_field(cuVEC<cuReal3>* display_field, ErrorRecord error);
    // the macrocell arrays (h over rect, cells elements) with the entries of the CPU module's
    // macrocell moments cpu_M and field cpu_H; the stored fields are sized separately
    ErrorRecord size_macrocells(const VEC<DBL3>& cpu_M, const VEC<DBL3>& cpu_H, cuReal3 h, cuRect rect, std::size_t cells,
                                const std::string& origin);
    // the macrocell arrays and the stored fields freed, the entries forgotten
    void free_arrays();
    // the speed-up level the twin can use now
    int usable_speedup_level() const;
    // the display arrays are wanted for the module: its field or energy shown, an energy output
    // with a rectangle, or a Monte Carlo stage (whose energy changes read the display field)
    bool display_wanted(int module) const;
    // a Monte Carlo stage: the mesh's demag flag set
    void mark_monte_carlo_stage() const;
    // the macrocell moments (cells of them) of the present M1
    void gather_moments(std::size_t cells);
    // the macrocell values of F (H_dm or a stored field) added to the moments' Heff1
    void add_macrocell_field(cu_ptr<cuVEC<cuReal3>> F);

private:
    DisplayFieldMember display_member;
};
