#include "equations/Funcs_SpecialCUDA.h"

bool Funcs_SpecialCUDA::set(cu_ptr<Funcs_SpecialCUDA> table, const std::vector<double>& values, double start,
                            int resolution)
{
    if (!table) return false;
    const cu_ptr<std::size_t> count_field = table.member(&Funcs_SpecialCUDA::count);
    const cu_ptr<float*> values_slot = table.member(&Funcs_SpecialCUDA::values);
    const std::size_t n = values.size();
    float* address = nullptr;
    const bool reuse = get_gpu_value(count_field) == n &&
                       gpu_detail::read_slot(values_slot, address) == cudaSuccess && address;
    // Without its samples the record holds no table: kernels then take the neutral value and
    // never read a missing array or past a shorter one.
    auto fail = [&] {
        set_gpu_value<std::size_t>(count_field, 0);
        return false;
    };
    if (!reuse && gpu_realloc_indirect(values_slot, n) != cudaSuccess) return fail();
    if (cpu_to_gpu_converted(values_slot, values.data(), n, 0) != cudaSuccess) return fail();
    if (set_gpu_value(table.member(&Funcs_SpecialCUDA::start), static_cast<float>(start)) != cudaSuccess) return fail();
    if (set_gpu_value<std::int32_t>(table.member(&Funcs_SpecialCUDA::resolution), resolution) != cudaSuccess)
        return fail();
    return set_gpu_value<std::size_t>(count_field, n) == cudaSuccess || fail();
}

bool Funcs_SpecialCUDA::construct_on_gpu(cu_ptr<Funcs_SpecialCUDA> table)
{
    if (!table) return false;
    // the slot is fresh device memory: null it so that the first set allocates
    if (gpu_clear_pointer(table.member(&Funcs_SpecialCUDA::values)) != cudaSuccess) return false;
    set_gpu_value<std::size_t>(table.member(&Funcs_SpecialCUDA::count), 0);
    return set(table, std::vector<double>{0.0}, 0.0, 1);
}

void Funcs_SpecialCUDA::destroy_on_gpu(cu_ptr<Funcs_SpecialCUDA> table)
{
    if (!table) return;
    gpu_free_indirect(table.member(&Funcs_SpecialCUDA::values));
    set_gpu_value<std::size_t>(table.member(&Funcs_SpecialCUDA::count), 0);
}
