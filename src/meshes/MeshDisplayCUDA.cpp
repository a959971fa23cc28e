#include "meshes/MeshDisplayCUDA.h"

#include <algorithm>
#include <cmath>

#include "gpu/GpuFault.h"

MeshDisplayCUDA::MeshDisplayCUDA()
    : pdisplay_vec_vc(new VEC_VC<VAL3<float>>),
      pdisplay2_vec_vc(new VEC_VC<VAL3<float>>),
      pdisplay_vec(new VEC<VAL3<float>>),
      pdisplay2_vec(new VEC<VAL3<float>>),
      pdisplay_sca_vc(new VEC_VC<float>),
      pdisplay_sca(new VEC<float>)
{}

MeshDisplayCUDA::~MeshDisplayCUDA()
{
    delete pdisplay_vec_vc;
    delete pdisplay2_vec_vc;
    delete pdisplay_vec;
    delete pdisplay2_vec;
    delete pdisplay_sca_vc;
    delete pdisplay_sca;
}

SZ3 MeshDisplayCUDA::display_cells(const SZ3& n, const Rect& rect, double detail_level)
{
    if (!(detail_level > 0.0)) return n;
    const DBL3 L = rect.size();
    auto axis = [&](double length, std::size_t cells) {
        const double wanted = std::max(1.0, std::round(length / detail_level));
        return std::min<std::size_t>(cells, static_cast<std::size_t>(wanted));
    };
    return SZ3(axis(L.x, n.x), axis(L.y, n.y), axis(L.z, n.z));
}

namespace {

template <typename Array>
SZ3 gpu_cells(cu_obj<Array>& a)
{
    if (a.is_null()) return SZ3();
    const cuSZ3 n = Array::get_n(a.dev());
    return SZ3(n.x, n.y, n.z);
}

// one source into the scratch at display resolution, then into the CPU array; the flagged
// arrays take the sampled flags with the values. The CPU array keeps the geometry it was asked
// for, in double precision, not the device's single-precision rounding of it (which a saved
// file's header would otherwise carry).
template <typename Array, typename Host>
bool sample_into(cu_obj<Array>& source, cu_obj<Array>& scratch, Host& host, const DBL3& display_h, const Rect& rect)
{
    if (scratch.is_null()) return false;
    if (!Array::resize(scratch.dev(), cuReal3(display_h), cuRect(rect))) return false;
    Array::strided_copy_3d(source.dev(), scratch.dev());
    if (!Array::copy_all_to_cpu(scratch.dev(), host)) return false;
    host.h = display_h;
    host.rect = rect;
    return true;
}

template <typename Array, typename Host>
bool prepare(const SZ3& n, const Rect& rect, double detail_level, cu_obj<Array>& scratch, cu_obj<Array>& source, Host& host,
             cu_obj<Array>* source2 = nullptr, Host* host2 = nullptr)
{
    if (gpu_cells(source).dim() == 0) return false;
    if (source2 && gpu_cells(*source2).dim() == 0) return false;
    const SZ3 dn = MeshDisplayCUDA::display_cells(n, rect, detail_level);
    const DBL3 L = rect.size();
    const DBL3 display_h(L.x / dn.x, L.y / dn.y, L.z / dn.z);
    if (!sample_into(source, scratch, host, display_h, rect)) return false;
    if (source2 && !sample_into(*source2, scratch, *host2, display_h, rect)) return false;
    // a launch or read that failed on the way (each records a device fault), or a device that
    // faulted before: the display arrays do not hold the quantity
    return !gpu_fault();
}

} // namespace

bool MeshDisplayCUDA::prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC_VC<cuReal3>>& source)
{
    return prepare(n, meshRect, detail_level, display_vec_vc, source, *pdisplay_vec_vc);
}

bool MeshDisplayCUDA::prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC_VC<cuReal3>>& source,
                                      cu_obj<cuVEC_VC<cuReal3>>& source2)
{
    return prepare(n, meshRect, detail_level, display_vec_vc, source, *pdisplay_vec_vc, &source2, pdisplay2_vec_vc);
}

bool MeshDisplayCUDA::prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC_VC<float>>& source)
{
    return prepare(n, meshRect, detail_level, display_sca_vc, source, *pdisplay_sca_vc);
}

bool MeshDisplayCUDA::prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC<cuReal3>>& source)
{
    return prepare(n, meshRect, detail_level, display_vec, source, *pdisplay_vec);
}

bool MeshDisplayCUDA::prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC<cuReal3>>& source,
                                      cu_obj<cuVEC<cuReal3>>& source2)
{
    return prepare(n, meshRect, detail_level, display_vec, source, *pdisplay_vec, &source2, pdisplay2_vec);
}

bool MeshDisplayCUDA::prepare_display(SZ3 n, Rect meshRect, double detail_level, cu_obj<cuVEC<float>>& source)
{
    return prepare(n, meshRect, detail_level, display_sca, source, *pdisplay_sca);
}
