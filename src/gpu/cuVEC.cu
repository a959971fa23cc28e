// The value-mapping kernel of the GPU cell array.

#include "gpu/cuVEC.h"

namespace {

template <typename VType>
__global__ void mapmesh_newdims_kernel(cuSZ3 new_n, cuSZ3& old_n, VType*& values, VType* old_values)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) < new_n.dim()) values[idx] = old_values[mapmesh_source_index(idx, new_n, old_n)];
}

} // namespace

template <typename VType>
void launch_mapmesh_newdims(cu_ptr<cuVEC<VType>> self, const cuSZ3& new_n, VType* old_values)
{
    cu_launch(mapmesh_newdims_kernel<VType>, new_n.dim(), new_n, self.member(&cuVEC<VType>::n),
              cuVEC<VType>::quantity_slot(self), old_values);
}

template void launch_mapmesh_newdims(cu_ptr<cuVEC<float>>, const cuSZ3&, float*);
template void launch_mapmesh_newdims(cu_ptr<cuVEC<double>>, const cuSZ3&, double*);
template void launch_mapmesh_newdims(cu_ptr<cuVEC<cuReal3>>, const cuSZ3&, cuReal3*);
template void launch_mapmesh_newdims(cu_ptr<cuVEC<cuVAL4<float>>>, const cuSZ3&, cuVAL4<float>*);
template void launch_mapmesh_newdims(cu_ptr<cuVEC<cuReIm3>>, const cuSZ3&, cuReIm3*);
