#pragma once

// The GPU mirror of a material parameter: the same parameter in single precision in device
// memory, read by kernels (get, get_spatial, get_full compute what MatP computes, through the
// shared formulas of MatPCUDAFormulas.h and the shared equation interpreter).
//
//   MatP<double, double>              MatPCUDA<float, float>
//   MatP<VAL2<double>, double>        MatPCUDA<cuVAL2<float>, float>
//   MatP<VAL3<double>, VAL3<double>>  MatPCUDA<cuReal3, cuReal3>
//
// The host side is a MatPCUDAHolder: the device record, the GPU forms of the two equations and
// the eight special-function tables they read (borrowed from the parameter set's twin). A MatP
// points at its holder through cuda_mirror while attached and then pushes every change.

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/HostDevice.h"
#include "equations/Funcs_SpecialCUDA.h"
#include "equations/TEquationCUDA.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "materials/MatPCUDAFormulas.h"

template <typename PType, typename SType>
class MatP;

template <typename VType, typename SType>
struct MatPCUDA {
    static constexpr bool is_vector = std::is_same_v<VType, cuReal3>;
    static constexpr bool is_pair = std::is_same_v<VType, cuVAL2<float>>;

    VType value_at_0K;
    VType current_value;
    // temperature factors on the 1 K grid (t_scaling_count elements each); null: absent
    float* t_scaling;
    std::int32_t t_scaling_count;
    float* t_scaling_y;
    float* t_scaling_z;
    // the temperature equation (null: none; the arrays are absent while it is set)
    const ManagedEquationCUDA* Tscaling_eq;
    // the spatial map (no cells while the spatial equation is set, or without a map)
    cuVEC<SType> s_scaling;
    // the spatial equation in x, y, z, t (null: none)
    const ManagedEquationCUDA* Sscaling_eq;
    // 1 while the spatial dependence is an equation, compiled or not: an equation that did not
    // compile (no program) gives the entry 0, as on the CPU, never the map's neutral entry
    std::int32_t s_scaling_equation;

    using self_ptr = cu_ptr<MatPCUDA>;
    // cu_obj calls these: a fresh mirror has no dependences and the value 0
    static void construct_on_gpu(self_ptr self);
    static void destroy_on_gpu(self_ptr self);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Device evaluation

    TAVIK_HD bool is_tdep() const { return Tscaling_eq || t_scaling_count != 0; }
    TAVIK_HD bool is_sdep() const { return Sscaling_eq || s_scaling.n.dim() != 0; }

    // value_at_0K scaled to temperature T
    TAVIK_HD VType get(float T) const
    {
        const VType& v = value_at_0K;
        if (Tscaling_eq) {
            const float c0 = Tscaling_eq->evaluate_component<float>(0, &T);
            if constexpr (is_pair) {
                if (Tscaling_eq->count[1] != 0)
                    return VType(v.x * c0, v.y * Tscaling_eq->evaluate_component<float>(1, &T));
            }
            else if constexpr (is_vector) {
                if (Tscaling_eq->count[1] != 0 && Tscaling_eq->count[2] != 0)
                    return VType(v.x * c0, v.y * Tscaling_eq->evaluate_component<float>(1, &T),
                                 v.z * Tscaling_eq->evaluate_component<float>(2, &T));
            }
            return VType(v * c0);
        }
        if (t_scaling_count == 0 || !t_scaling) return v;
        const int n = t_scaling_count;
        const int i = matp_detail::kelvin_index(static_cast<double>(T));
        const float f = matp_detail::table_factor(t_scaling, n, i, T);
        if constexpr (is_pair) {
            if (t_scaling_y) return VType(v.x * f, v.y * matp_detail::table_factor(t_scaling_y, n, i, T));
        }
        else if constexpr (is_vector) {
            if (t_scaling_y && t_scaling_z)
                return VType(v.x * f, v.y * matp_detail::table_factor(t_scaling_y, n, i, T),
                             v.z * matp_detail::table_factor(t_scaling_z, n, i, T));
        }
        return VType(v * f);
    }

    // the map entry (or spatial equation value) at a position relative to the mesh rectangle
    TAVIK_HD SType spatial_entry(const cuReal3& p, float time) const
    {
        if (Sscaling_eq) {
            const float vars[4] = {p.x, p.y, p.z, time};
            if constexpr (is_vector)
                return SType(Sscaling_eq->evaluate_component<float>(0, vars), Sscaling_eq->evaluate_component<float>(1, vars),
                             Sscaling_eq->evaluate_component<float>(2, vars));
            else return Sscaling_eq->evaluate_component<float>(0, vars);
        }
        if (s_scaling_equation) return SType{};
        const cuSZ3& n = s_scaling.n;
        if (n.x == 0 || n.y == 0 || n.z == 0) {
            if constexpr (is_vector) return SType(1.0f, 0.0f, 0.0f);
            else return 1.0f;
        }
        const cuReal3& h = s_scaling.h;
        const int i = matp_detail::map_cell(p.x, h.x, n.x), j = matp_detail::map_cell(p.y, h.y, n.y),
                  k = matp_detail::map_cell(p.z, h.z, n.z);
        return s_scaling.quantity[i + (j + static_cast<std::size_t>(k) * n.y) * n.x];
    }

    TAVIK_HD static VType combine(const VType& v, const SType& s)
    {
        if constexpr (is_vector) return VType(matp_detail::rotate_vector<float>(v, s));
        else return VType(v * s);
    }

    TAVIK_HD VType get_spatial(const cuReal3& p, float time) const { return combine(current_value, spatial_entry(p, time)); }
    TAVIK_HD VType get_full(const cuReal3& p, float time, float T) const { return combine(get(T), spatial_entry(p, time)); }
};

// the mirror type of a MatP form
template <typename PType>
struct matp_cuda_types;
template <>
struct matp_cuda_types<double> {
    using value = float;
    using cell = float;
};
template <>
struct matp_cuda_types<VAL2<double>> {
    using value = cuVAL2<float>;
    using cell = float;
};
template <>
struct matp_cuda_types<VAL3<double>> {
    using value = cuReal3;
    using cell = cuReal3;
};

template <typename PType, typename SType>
class MatPCUDAHolder {
public:
    using Mirror = MatPCUDA<typename matp_cuda_types<PType>::value, typename matp_cuda_types<PType>::cell>;
    using VType = typename matp_cuda_types<PType>::value;

    MatPCUDAHolder() = default;
    MatPCUDAHolder(const MatPCUDAHolder&) = delete;
    MatPCUDAHolder& operator=(const MatPCUDAHolder&) = delete;

    // the device record (null when it could not be allocated)
    cu_ptr<Mirror> dev() const { return mirror.dev(); }
    bool is_null() const { return mirror.is_null(); }
    // the mirror and the records of both equation forms exist
    bool is_complete() const { return !mirror.is_null() && Tscaling_eq_cuda.dev() && Sscaling_eq_cuda.dev(); }

    // Fills the mirror from the parameter and attaches it (the parameter then pushes its
    // changes). False when the mirror is missing or a copy failed (the parameter then lacks the
    // affected dependence on the GPU; it is attached all the same, so a later change retries).
    bool attach(MatP<PType, SType>& parameter);
    // the parameter no longer pushes changes here
    void detach(MatP<PType, SType>& parameter);

    // full copy: the GPU forms of both equations rebuilt, then values, arrays, map, equations
    bool copy_from_cpu(const MatP<PType, SType>& parameter);
    // value_at_0K and current_value only
    bool copy_values_from_cpu(const MatP<PType, SType>& parameter);

    // The parameter set's device tables of me, chi, me1, me2, chi1, chi2, alpha1, alpha2 (not
    // owned; null: none), applied to the temperature equation now and at every rebuild.
    void set_t_scaling_special_functions_cuda(const std::array<const cu_obj<Funcs_SpecialCUDA>*, 8>& tables);

    // Values at positions, a time and temperatures computed on the device (kernels and tests):
    // get_full at each point. False when the device fails.
    bool evaluate_full(const std::vector<DBL3>& positions, double time, const std::vector<double>& T,
                       std::vector<PType>& out) const;

private:
    bool copy_temperature_arrays(const MatP<PType, SType>& parameter);

    cu_obj<Mirror> mirror;
    TEquationCUDA Tscaling_eq_cuda, Sscaling_eq_cuda;
    std::array<const cu_obj<Funcs_SpecialCUDA>*, 8> special_functions_cuda{};
};

// the evaluation kernel (MatPCUDA.cu)
template <typename VType, typename SType>
cudaError_t launch_matp_get_full(cu_ptr<MatPCUDA<VType, SType>> mirror, const cuReal3* positions, float time,
                                 const float* T, VType* out, int n);
