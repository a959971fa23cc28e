/*
 * Keeps a single-precision copy of a material parameter in GPU memory in step with the host one.
 * Attaching makes a first full copy and stores the holder in cuda_mirror; from then on the hooks
 * at the end carry host changes over, either the two values alone or the whole parameter. A full
 * copy builds the device equations first, then writes values, factor arrays and map, and last the
 * equation addresses and the type flag. The device record owns its arrays and map but borrows the
 * equations from the holder, so the holder must outlive their use.
 */
#include "materials/MatPCUDA.h"

#include "gpu/gpu_memory.h"
#include "materials/MatP.h"

namespace {

// Narrows a host value to the float type of the device record; the return type follows from the
// parameter form, so set_gpu_value gets a matching type.
template <typename PType>
auto to_device(const PType& v)
{
    if constexpr (std::is_same_v<PType, double>) return static_cast<float>(v);
    else if constexpr (std::is_same_v<PType, VAL2<double>>)
        return cuVAL2<float>(VAL2<float>(static_cast<float>(v.x), static_cast<float>(v.y)));
    else return cuReal3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// Widens a device value back to double. PType cannot be deduced and has to be named by the caller;
// the digits lost in the narrowing do not return.
template <typename PType, typename VType>
PType to_host(const VType& v)
{
    if constexpr (std::is_same_v<PType, double>) return static_cast<double>(v);
    else if constexpr (std::is_same_v<PType, VAL2<double>>) return PType(v.x, v.y);
    else return PType(v.x, v.y, v.z);
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// The device record

template <typename VType, typename SType>
void MatPCUDA<VType, SType>::construct_on_gpu(self_ptr self)
{
    // The record starts as raw device memory, so every member gets a defined state here. The null
    // array slots and the zero count matter most: copy_temperature_arrays reads the old count and
    // may free or reallocate through the slots.
    set_gpu_value(self.member(&MatPCUDA::value_at_0K), VType{});
    set_gpu_value(self.member(&MatPCUDA::current_value), VType{});
    gpu_clear_pointer(self.member(&MatPCUDA::t_scaling));
    gpu_clear_pointer(self.member(&MatPCUDA::t_scaling_y));
    gpu_clear_pointer(self.member(&MatPCUDA::t_scaling_z));
    set_gpu_value<std::int32_t>(self.member(&MatPCUDA::t_scaling_count), 0);
    set_gpu_value<const ManagedEquationCUDA*>(self.member(&MatPCUDA::Tscaling_eq), nullptr);
    set_gpu_value<const ManagedEquationCUDA*>(self.member(&MatPCUDA::Sscaling_eq), nullptr);
    set_gpu_value<std::int32_t>(self.member(&MatPCUDA::s_scaling_equation), 0);
    cuVEC<SType>::construct_on_gpu(self.member(&MatPCUDA::s_scaling));
}

template <typename VType, typename SType>
void MatPCUDA<VType, SType>::destroy_on_gpu(self_ptr self)
{
    // Frees what the record owns. The two equation pointers are left alone because they refer to
    // objects held by MatPCUDAHolder.
    gpu_free_indirect(self.member(&MatPCUDA::t_scaling));
    gpu_free_indirect(self.member(&MatPCUDA::t_scaling_y));
    gpu_free_indirect(self.member(&MatPCUDA::t_scaling_z));
    set_gpu_value<std::int32_t>(self.member(&MatPCUDA::t_scaling_count), 0);
    cuVEC<SType>::destroy_on_gpu(self.member(&MatPCUDA::s_scaling));
}

template struct MatPCUDA<float, float>;
template struct MatPCUDA<cuVAL2<float>, float>;
template struct MatPCUDA<cuReal3, cuReal3>;

//////////////////////////////////////////////////////////////////////////////////////////////////
// The holder

template <typename PType, typename SType>
bool MatPCUDAHolder<PType, SType>::attach(MatP<PType, SType>& parameter)
{
    const bool ok = copy_from_cpu(parameter);
    // The link is set even if the copy failed, so later changes on the host still reach this
    // holder; the result only reports the first copy.
    parameter.cuda_mirror = this;
    return ok;
}

template <typename PType, typename SType>
void MatPCUDAHolder<PType, SType>::detach(MatP<PType, SType>& parameter)
{
    // Clears the link only if it is this holder's own, so a parameter that has since been attached
    // to another holder keeps that one.
    if (parameter.cuda_mirror == this) parameter.cuda_mirror = nullptr;
}

template <typename PType, typename SType>
bool MatPCUDAHolder<PType, SType>::copy_values_from_cpu(const MatP<PType, SType>& parameter)
{
    // Without a device record nothing can be written. The second value is written only if the
    // first one succeeded.
    if (mirror.is_null()) return false;
    return set_gpu_value(dev().member(&Mirror::value_at_0K), to_device(parameter.value_at_0K)) == cudaSuccess &&
           set_gpu_value(dev().member(&Mirror::current_value), to_device(parameter.current_value)) == cudaSuccess;
}

// Brings the factor arrays over under one shared length, that of the first array. The count is
// zeroed first and written last, so a nonzero count is stored only once the first array has been
// filled.
template <typename PType, typename SType>
bool MatPCUDAHolder<PType, SType>::copy_temperature_arrays(const MatP<PType, SType>& parameter)
{
    const cu_ptr<std::int32_t> count = dev().member(&Mirror::t_scaling_count);
    const cu_ptr<float*> slots[3] = {dev().member(&Mirror::t_scaling), dev().member(&Mirror::t_scaling_y),
                                     dev().member(&Mirror::t_scaling_z)};
    const std::vector<double>* host[3] = {&parameter.t_scaling, &parameter.t_scaling_y, &parameter.t_scaling_z};
    // the equation takes precedence over the arrays, as on the host: the mirror then holds none
    const std::size_t n = parameter.Tscaling_eq.is_set() ? 0 : parameter.t_scaling.size();
    // Has to be read before the count is zeroed below, as it decides whether memory can be reused.
    // The clamp keeps a negative count from turning into a huge size_t.
    const std::size_t old = static_cast<std::size_t>(std::max(get_gpu_value(count), 0));
    set_gpu_value<std::int32_t>(count, 0);
    auto release = [&](int a) { gpu_free_indirect(slots[a]); };
    auto none = [&] {
        for (int a = 0; a < 3; a++) release(a);
        return n == 0;
    };
    if (n == 0) return none();
    for (int a = 0; a < 3; a++) {
        // Device lookups share one count, so a further array of another length is dropped: sizes
        // 301, 0, 0 keep the first slot and release the other two.
        if (a > 0 && host[a]->size() != n) {
            release(a);
            continue;
        }
        float* address = nullptr;
        // An allocation is kept if the old length matches and the slot holds an address: 301 to
        // 301 elements only overwrites the data, 301 to 401 reallocates.
        const bool reuse = old == n && gpu_detail::read_slot(slots[a], address) == cudaSuccess && address;
        const bool ok = (reuse || gpu_realloc_indirect(slots[a], n) == cudaSuccess) &&
                        cpu_to_gpu_converted(slots[a], host[a]->data(), n, 0) == cudaSuccess;
        if (!ok) {
            // without its first array the parameter has no temperature dependence on the GPU;
            // without a further one the first scales that component
            if (a == 0) return none() && false;
            release(a);
            // The count is still stored so that the first array stays in use; the trailing false
            // reports the failure to the caller.
            return set_gpu_value<std::int32_t>(count, static_cast<std::int32_t>(n)) == cudaSuccess && false;
        }
    }
    return set_gpu_value<std::int32_t>(count, static_cast<std::int32_t>(n)) == cudaSuccess;
}

template <typename PType, typename SType>
bool MatPCUDAHolder<PType, SType>::copy_from_cpu(const MatP<PType, SType>& parameter)
{
    if (mirror.is_null()) return false;
    // Each step below runs its call before testing ok, so one failure does not skip the later
    // steps, and the result is true only if all succeeded.
    bool ok = true;
    // the GPU forms of the equations, built from the compiled programs
    if (parameter.Tscaling_eq.is_set()) {
        // The GPU equation takes the shape of the parameter form: one factor for a scalar, two for
        // a pair, three for a vector.
        if constexpr (std::is_same_v<PType, double>) ok = Tscaling_eq_cuda.make_scalar(parameter.Tscaling_eq) && ok;
        else if constexpr (std::is_same_v<PType, VAL2<double>>) ok = Tscaling_eq_cuda.make_dual(parameter.Tscaling_eq) && ok;
        else ok = Tscaling_eq_cuda.make_vector(parameter.Tscaling_eq) && ok;
    }
    else Tscaling_eq_cuda.clear();
    if (parameter.s_scaling_type == MATPSDEP_EQUATION && parameter.Sscaling_eq.is_set()) {
        if constexpr (std::is_same_v<PType, VAL3<double>>) ok = Sscaling_eq_cuda.make_vector(parameter.Sscaling_eq) && ok;
        else ok = Sscaling_eq_cuda.make_scalar(parameter.Sscaling_eq) && ok;
    }
    else Sscaling_eq_cuda.clear();

    ok = copy_values_from_cpu(parameter) && ok;
    ok = copy_temperature_arrays(parameter) && ok;
    using Cell = typename matp_cuda_types<PType>::cell;
    const cu_ptr<cuVEC<Cell>> map = dev().member(&Mirror::s_scaling);
    // An equation replaces the map, so the device cells are released. If copying a map fails, it
    // is cleared too, rather than left with partial or earlier contents.
    if (Sscaling_eq_cuda.is_set()) cuVEC<Cell>::clear(map);
    else if (!cuVEC<Cell>::set_from_cpu(map, parameter.s_scaling)) {
        cuVEC<Cell>::clear(map);
        ok = false;
    }
    // Taken only after the equations were rebuilt or cleared above; an equation that is not set
    // gives a null address on the device.
    const ManagedEquationCUDA* teq = Tscaling_eq_cuda.is_set() ? Tscaling_eq_cuda.dev().device_address() : nullptr;
    const ManagedEquationCUDA* seq = Sscaling_eq_cuda.is_set() ? Sscaling_eq_cuda.dev().device_address() : nullptr;
    ok = set_gpu_value(dev().member(&Mirror::Tscaling_eq), teq) == cudaSuccess && ok;
    ok = set_gpu_value(dev().member(&Mirror::Sscaling_eq), seq) == cudaSuccess && ok;
    // Follows the type rather than the address, since spatial_entry on the host also chooses
    // between equation and map by s_scaling_type.
    const std::int32_t equation_type = parameter.s_scaling_type == MATPSDEP_EQUATION ? 1 : 0;
    ok = set_gpu_value(dev().member(&Mirror::s_scaling_equation), equation_type) == cudaSuccess && ok;
    return ok;
}

template <typename PType, typename SType>
void MatPCUDAHolder<PType, SType>::set_t_scaling_special_functions_cuda(
    const std::array<const cu_obj<Funcs_SpecialCUDA>*, 8>& tables)
{
    special_functions_cuda = tables;
    // Slot s belongs to function id EQFUNC_ME + s, so the table order has to match the order of
    // those ids. The tables are registered even with no equation set; one that is already set is
    // refreshed afterwards.
    for (int s = 0; s < 8; s++) Tscaling_eq_cuda.set_special_function(EQFUNC_ME + s, tables[s]);
    if (Tscaling_eq_cuda.is_set()) Tscaling_eq_cuda.set_special_functions();
}

// Evaluates the mirror on the GPU at n points, each with its own temperature and all at one time.
// A size mismatch leaves out untouched; a failure after the assign leaves it with n default
// values.
template <typename PType, typename SType>
bool MatPCUDAHolder<PType, SType>::evaluate_full(const std::vector<DBL3>& positions, double time,
                                                const std::vector<double>& T, std::vector<PType>& out) const
{
    const std::size_t n = positions.size();
    if (mirror.is_null() || T.size() != n) return false;
    out.assign(n, PType{});
    // No points count as success, with no device allocation or launch.
    if (n == 0) return true;
    cu_arr<cuReal3> dp;
    cu_arr<float> dT;
    cu_arr<VType> dout;
    if (!dp.resize(n) || !dT.resize(n) || !dout.resize(n)) return false;
    if (cpu_to_gpu_converted(dp.data(), positions.data(), n) != cudaSuccess) return false;
    if (cpu_to_gpu_converted(dT.data(), T.data(), n) != cudaSuccess) return false;
    if (launch_matp_get_full(dev(), dp.data().device_address(), static_cast<float>(time), dT.data().device_address(),
                             dout.data().device_address(), static_cast<int>(n)) != cudaSuccess)
        return false;
    std::vector<VType> values(n);
    if (gpu_detail::checked_copy(values.data(), dout.data().device_address(), n * sizeof(VType), cudaMemcpyDeviceToHost) != cudaSuccess)
        return false;
    for (std::size_t i = 0; i < n; i++) out[i] = to_host<PType>(values[i]);
    return true;
}

template class MatPCUDAHolder<double, double>;
template class MatPCUDAHolder<VAL2<double>, double>;
template class MatPCUDAHolder<VAL3<double>, VAL3<double>>;

//////////////////////////////////////////////////////////////////////////////////////////////////
// The hooks of MatP

template <typename PType, typename SType>
void MatP<PType, SType>::copy_to_cuda()
{
    // The cast relies on attach having stored a holder with the same template arguments; void*
    // carries no type to check.
    if (cuda_mirror) static_cast<MatPCUDAHolder<PType, SType>*>(cuda_mirror)->copy_from_cpu(*this);
}

template <typename PType, typename SType>
void MatP<PType, SType>::update_cuda_value()
{
    if (cuda_mirror) static_cast<MatPCUDAHolder<PType, SType>*>(cuda_mirror)->copy_values_from_cpu(*this);
}

// Only the two hooks are instantiated here, as their bodies are in this file and not in the
// header; a new parameter form needs its own pair of lines.
template void MatP<double, double>::copy_to_cuda();
template void MatP<double, double>::update_cuda_value();
template void MatP<VAL2<double>, double>::copy_to_cuda();
template void MatP<VAL2<double>, double>::update_cuda_value();
template void MatP<VAL3<double>, VAL3<double>>::copy_to_cuda();
template void MatP<VAL3<double>, VAL3<double>>::update_cuda_value();
