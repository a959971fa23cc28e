#pragma once

// DemagKernelCollection: the kernels of one destination mesh in the multilayered demag
// convolution, one per source mesh (slot i for entry i of Rect_collection), and the frequency-space
// sum over the sources of kernel times transformed magnetisation.
//
// All meshes of the set share the cell counts n (hence N); lengths given to the tensor
// calculations are divided by h_max, the largest cell-size component of the set. A kernel depends
// only on (shift, h_src, h_dst): the first collection that needs one calculates it, every other
// slot with the same geometry refers to it. In 2D a z-only shift and its opposite share one
// kernel (the xz and yz elements change sign; inverse_zshifted marks such slots).
//
// The convolution runs without embedded multiplication: the owner transforms every mesh's M
// forward (ForwardFFT_* of each mesh's own ConvolutionData), calls KernelMultiplication_* of each
// destination with the list of all spectra, and transforms the destination's F2 back.

#include <memory>
#include <string>
#include <vector>

#include "convolution/ConvolutionData.h"
#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "demag/KerType.h"

class DemagKernelCollection : public virtual ConvolutionData {
public:
    std::vector<std::shared_ptr<KerType>> kernels;
    // bit i: slot i holds the kernel calculated for the opposite z shift
    std::vector<bool> inverse_zshifted;
    // rectangles of all meshes of the multilayered convolution
    std::vector<Rect> Rect_collection;
    // rectangle of the destination mesh
    Rect this_rect;
    // index of the entry of Rect_collection equal to this_rect; -1 when none is
    int self_index = -1;
    // the length every cell size and shift is divided by; 0 until the rectangles are set
    double h_max = 0.0;

public:
    DemagKernelCollection() = default;
    ~DemagKernelCollection() override = default;

    static std::string type_name_text() { return "class DemagKernelCollection"; }

    // Empties every slot, sizes the slot list and the inverse bits to Rect_collection and finds
    // self_index. Never fails.
    ErrorRecord AllocateKernelMemory();

    // Sets the rectangles, the destination and h_max, then AllocateKernelMemory: all kernels are
    // released, to be calculated or shared again by Calculate_Demag_Kernels.
    ErrorRecord Set_Rect_Collection(const std::vector<Rect>& Rect_collection_, Rect this_rect_, double h_max_);

    // A calculated kernel of this collection for the geometry (in 2D also the one for the
    // opposite z-only shift); empty when none.
    std::shared_ptr<KerType> FindSharedKernel(DBL3 shift, DBL3 h_src, DBL3 h_dst) const;

    // Fills every slot, sharing kernels held by any collection of the set (the collections of all
    // meshes, in the order of Rect_collection, this one included). Error 4 when a kernel cannot
    // be sized, 5 when a calculation fails (the remaining slots stay empty); error 11 when no
    // rectangle of the collection is the destination's.
    ErrorRecord Calculate_Demag_Kernels(std::vector<DemagKernelCollection*>& kernelCollection);

    // Out = sum over the sources a of K_a * Incol[a] (self term first, then the slots in order),
    // on the (N.x/2+1, N.y, N.z) frequency grid.
    void KernelMultiplication_2D(const std::vector<VEC<ReIm3>*>& Incol, VEC<ReIm3>& Out);
    void KernelMultiplication_3D(const std::vector<VEC<ReIm3>*>& Incol, VEC<ReIm3>& Out);

    // The calculation of one kernel of this collection's grid into kernel (sized by its
    // AllocateKernels, with shift, h_src and h_dst set), the kind's calculation of
    // Calculate_Demag_Kernels: for a twin that keeps the kernels elsewhere. Uses F as scratch.
    ErrorRecord CalculateKernel(KerType& kernel);

private:
    ErrorRecord Calculate_Demag_Kernels_2D_Self(KerType& kernel);
    ErrorRecord Calculate_Demag_Kernels_2D_zShifted(KerType& kernel);
    ErrorRecord Calculate_Demag_Kernels_2D_Complex_Full(KerType& kernel);
    ErrorRecord Calculate_Demag_Kernels_3D_Self(KerType& kernel);
    ErrorRecord Calculate_Demag_Kernels_3D_zShifted(KerType& kernel);
    ErrorRecord Calculate_Demag_Kernels_3D_Complex_Full(KerType& kernel);

    // the tensor of a shifted kernel (diagonal or off-diagonal) into D; false on failure
    bool shifted_tensor(VEC<DBL3>& D, const KerType& kernel, bool diagonal) const;
    // both complex kernels of a shifted 3D slot: reduced keeps the non-negative y and z
    // frequencies (z-shifted), else all of them; errors carry the context
    ErrorRecord shifted_3d_kernels(KerType& kernel, bool reduced, const char* context);

    void KernelMultiplication_2D_Self(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);
    void KernelMultiplication_2D_zShifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);
    void KernelMultiplication_2D_inversezShifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);
    void KernelMultiplication_2D_Regular(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);
    void KernelMultiplication_3D_Self(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);
    void KernelMultiplication_3D_zShifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);
    void KernelMultiplication_3D_Regular(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel);

    void multiply_2d_zshifted(const VEC<ReIm3>& In, VEC<ReIm3>& Out, const KerType& kernel, double s);
};
