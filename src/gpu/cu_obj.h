#pragma once

// Host handles of device memory:
// - cu_obj<T>: one object of type T that lives only in device memory. Kernels receive it by
//   reference (its device address as a launch argument); host code reads and writes single
//   members through their device addresses (dev().member(&T::m)).
// - cu_arr<T>: a plain device array of T with its count, and a device word holding a copy of the
//   array's address (the array's slot), for kernels that take the array through a pointer.
// Records kept in device memory are trivially copyable: they move bit for bit, and have no
// virtual functions.

#include <cstddef>
#include <type_traits>
#include <vector>

#include "gpu/cuda_api.h"
#include "gpu/gpu_memory.h"

namespace gpu_detail {

// T initialises itself on the device after allocation (cell arrays)
template <typename T>
concept constructs_on_gpu = requires(cu_ptr<T> p) {
    T::construct_on_gpu(p);
    T::destroy_on_gpu(p);
};

} // namespace gpu_detail

template <typename T>
class cu_obj {
    static_assert(std::is_trivially_copyable_v<T>, "objects in device memory are trivially copyable");

public:
    using element_type = T;

    cu_obj()
    {
        if (cudaMalloc(reinterpret_cast<void**>(&address_), sizeof(T)) != cudaSuccess) address_ = nullptr;
        if (!address_) return;
        if constexpr (gpu_detail::constructs_on_gpu<T>) T::construct_on_gpu(dev());
        else if constexpr (std::is_same_v<T, cuReal3>) {
            set_gpu_value(dev().member(&cuReal3::x), 0.0f);
            set_gpu_value(dev().member(&cuReal3::y), 0.0f);
            set_gpu_value(dev().member(&cuReal3::z), 0.0f);
        }
    }

    // a second device object with the same contents (plain records only: a cell array would
    // share its arrays)
    cu_obj(const cu_obj& other)
        requires(!gpu_detail::constructs_on_gpu<T>)
    {
        if (cudaMalloc(reinterpret_cast<void**>(&address_), sizeof(T)) != cudaSuccess) address_ = nullptr;
        // a copy that fails is recorded as the device fault
        if (address_ && other.address_) gpu_detail::checked_copy(address_, other.address_, sizeof(T), cudaMemcpyDeviceToDevice);
    }
    cu_obj& operator=(const cu_obj&) = delete;

    ~cu_obj() { release(); }

    // the device address of the object (null when it could not be allocated)
    cu_ptr<T> dev() const { return cu_ptr<T>(address_); }
    bool is_null() const { return address_ == nullptr; }

    // frees the object's arrays, then the object
    void release()
    {
        if (!address_) return;
        if constexpr (gpu_detail::constructs_on_gpu<T>) T::destroy_on_gpu(dev());
        cudaFree(address_);
        address_ = nullptr;
    }

private:
    T* address_ = nullptr;
};

// Frees every object of a table of lists of heap-held handles and empties the table.
template <typename T>
void clear_cu_obj_table(std::vector<std::vector<cu_obj<T>*>>& table)
{
    for (auto& list : table) {
        for (cu_obj<T>*& h : list) {
            if (!h) continue;
            h->release();
            delete h;
            h = nullptr;
        }
        list.clear();
    }
    table.clear();
}

template <typename T>
class cu_arr {
    static_assert(std::is_trivially_copyable_v<T>, "arrays in device memory hold trivially copyable elements");

public:
    cu_arr() = default;
    cu_arr(const cu_arr&) = delete;
    cu_arr& operator=(const cu_arr&) = delete;
    ~cu_arr() { clear(); }

    // Makes the array hold n elements (old contents not kept; always reallocates). False, with
    // the array empty, when the array or its slot cannot be had.
    bool resize(std::size_t n)
    {
        if (n == 0) clear();
        if (data_) {
            cudaError_t e = cudaFree(data_);
            data_ = nullptr;
            if (e != cudaSuccess) return fail();
        }
        if (cudaMalloc(reinterpret_cast<void**>(&data_), std::max<std::size_t>(n, 1) * sizeof(T)) != cudaSuccess) {
            data_ = nullptr;
            return fail();
        }
        count_ = n;
        // kernels taking the array through the slot must never find it missing or stale
        if (!ensure_slot() || set_gpu_value<T*>(slot(), data_) != cudaSuccess) return fail();
        return true;
    }

    // frees the array and its slot; count 0
    void clear()
    {
        if (data_) cudaFree(data_);
        if (data_slot_) cudaFree(data_slot_);
        data_ = nullptr;
        data_slot_ = nullptr;
        count_ = 0;
    }

    // Appends a bit-for-bit device copy of the source object. False, with the array unchanged,
    // when the larger array or the slot cannot be had or a copy fails.
    bool push_back(const cu_obj<T>& source)
    {
        if (source.is_null() || !ensure_slot()) return false;
        T* grown = nullptr;
        if (cudaMalloc(reinterpret_cast<void**>(&grown), (count_ + 1) * sizeof(T)) != cudaSuccess) return false;
        bool ok = count_ == 0 || gpu_detail::checked_copy(grown, data_, count_ * sizeof(T), cudaMemcpyDeviceToDevice) == cudaSuccess;
        ok = ok && gpu_detail::checked_copy(grown + count_, source.dev().device_address(), sizeof(T),
                                            cudaMemcpyDeviceToDevice) == cudaSuccess;
        ok = ok && set_gpu_value<T*>(slot(), grown) == cudaSuccess;
        if (!ok) {
            cudaFree(grown);
            return false;
        }
        if (data_) cudaFree(data_);
        data_ = grown;
        count_++;
        return true;
    }

    cu_ptr<T> data() const { return cu_ptr<T>(data_); }
    std::size_t size() const { return count_; }
    // the device word holding the array's address (null while there is none)
    cu_ptr<T*> slot() const { return cu_ptr<T*>(data_slot_); }

private:
    bool ensure_slot()
    {
        if (data_slot_) return true;
        if (cudaMalloc(reinterpret_cast<void**>(&data_slot_), sizeof(T*)) != cudaSuccess) {
            data_slot_ = nullptr;
            return false;
        }
        // a fresh slot holds the current address, never uninitialised memory
        if (set_gpu_value<T*>(slot(), data_) != cudaSuccess) {
            cudaFree(data_slot_);
            data_slot_ = nullptr;
            return false;
        }
        return true;
    }
    bool fail()
    {
        clear();
        return false;
    }

    T* data_ = nullptr;
    std::size_t count_ = 0;
    T** data_slot_ = nullptr;
};
