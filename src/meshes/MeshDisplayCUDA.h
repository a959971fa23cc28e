#pragma once

// MeshDisplayCUDA: the display buffers of a GPU mesh twin. A displayed quantity is sampled down
// to the display resolution on the GPU (GPU scratch arrays), and only that small copy crosses to
// the CPU display arrays (single precision), which a PhysQ handed to the display points into.
// Both kinds of buffer persist between fetches and are resized only when the display cell size
// or the rectangle changes.

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"

class MeshDisplayCUDA {
public:
    cu_obj<cuVEC_VC<cuReal3>> display_vec_vc;
    cu_obj<cuVEC<cuReal3>> display_vec;
    cu_obj<cuVEC_VC<float>> display_sca_vc;
    cu_obj<cuVEC<float>> display_sca;

    VEC_VC<VAL3<float>>* pdisplay_vec_vc;
    VEC_VC<VAL3<float>>* pdisplay2_vec_vc;
    VEC<VAL3<float>>* pdisplay_vec;
    VEC<VAL3<float>>* pdisplay2_vec;
    VEC_VC<float>* pdisplay_sca_vc;
    VEC<float>* pdisplay_sca;

    MeshDisplayCUDA();
    // every display array holder was made
    bool display_held() const
    {
        return !display_vec_vc.is_null() && !display_vec.is_null() && !display_sca_vc.is_null() && !display_sca.is_null();
    }
    MeshDisplayCUDA(const MeshDisplayCUDA&) = delete;
    MeshDisplayCUDA& operator=(const MeshDisplayCUDA&) = delete;
    virtual ~MeshDisplayCUDA();

    // The display cell count per axis for a grid of n cells over rect at a detail level (m):
    // min(n, max(1, round(length / detail level))); a detail level not above 0 gives n.
    static SZ3 display_cells(const SZ3& n, const Rect& rect, double detail_level);

    // Sample a GPU source (two for the pair forms) to the display resolution and copy it into
    // the CPU display array(s). False when the source has no cells or memory fails.
    bool prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC_VC<cuReal3>>& source);
    bool prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC_VC<cuReal3>>& source,
                         cu_obj<cuVEC_VC<cuReal3>>& source2);
    bool prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC_VC<float>>& source);
    bool prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC<cuReal3>>& source);
    bool prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC<cuReal3>>& source,
                         cu_obj<cuVEC<cuReal3>>& source2);
    bool prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC<float>>& source);
};
