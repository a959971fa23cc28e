/*
 * Manages the device-side values of a GPU module twin and reads its results back to the host. The
 * constructor zeroes the sums and writes the record through which kernels reach the energy, the
 * cell count and the display arrays. UpdateModuleDisplayArrays then sizes those arrays and
 * refreshes the host cell counts, which the zeroing and torque calls use to decide whether there
 * is anything to launch.
 */
#include "meshes/ModulesCUDA.h"

void publish_field_slot(cu_ptr<cuVEC<cuReal3>*> slot, cuVEC<cuReal3>* field, bool withdraw)
{
    // Another module may have published its own array in the slot since, and clearing it blindly
    // would take that one away. Publishing, by contrast, replaces whatever the slot holds.
    if (withdraw) {
        if (get_gpu_value(slot) == field) set_gpu_value(slot, static_cast<cuVEC<cuReal3>*>(nullptr));
    }
    else set_gpu_value(slot, field);
}

ErrorRecord ManagedModulesCUDA::set_pointers(cu_ptr<ManagedModulesCUDA> self, ModulesCUDA* twin)
{
    ErrorRecord error(std::string("ManagedModulesCUDA::set_pointers"));
    // One failed write marks the record as failed, but the remaining pointers are still written.
    auto write = [&](auto field, auto address) {
        if (set_gpu_value(field, address) != cudaSuccess) error.error_code = ERRCODE_GPU_CRIT;
    };
    using R = ManagedModulesCUDA;
    write(self.member(&R::penergy), twin->energy.dev().device_address());
    write(self.member(&R::ppoint_count), twin->point_count.dev().device_address());
    write(self.member(&R::pModule_Heff), twin->Module_Heff.dev().device_address());
    write(self.member(&R::pModule_Heff2), twin->Module_Heff2.dev().device_address());
    write(self.member(&R::pModule_energy), twin->Module_energy.dev().device_address());
    write(self.member(&R::pModule_energy2), twin->Module_energy2.dev().device_address());
    return error;
}

ModulesCUDA::ModulesCUDA()
{
    ZeroEnergy();
    if (!managed_module.is_null()) ManagedModulesCUDA::set_pointers(managed_module.dev(), this);
}

void ModulesCUDA::ZeroEnergy()
{
    if (energy.is_null() || torque.is_null() || point_count.is_null()) return;
    launch_zero_module_energy(energy.dev(), torque.dev(), point_count.dev());
}

void ModulesCUDA::ZeroModuleVECs()
{
    // One launch covers the four arrays, so it spans the largest; the separate sizes go along
    // because some arrays may be empty.
    const std::size_t cells = std::max({Module_Heff_size, Module_Heff2_size, Module_energy_size, Module_energy2_size});
    if (cells == 0 || managed_module.is_null()) return;
    launch_zero_module_vecs(cells, managed_module.dev(), Module_Heff_size, Module_Heff2_size, Module_energy_size,
                            Module_energy2_size);
}

cuReal3 ModulesCUDA::CalculateTorque(cu_obj<cuVEC_VC<cuReal3>>& M, const cuRect& rel_rect)
{
    if (Module_Heff_size == 0 || M.is_null()) return cuReal3();
    // the sums of the torque only: the energy of the last evaluation stays readable
    if (torque.is_null() || point_count.is_null()) return cuReal3();
    // Torque and count are cleared together, since the kernel adds to both and the average divides
    // one by the other.
    set_gpu_value(torque.dev(), cuReal3());
    set_gpu_value(point_count.dev(), std::size_t(0));
    using V = cuVEC<cuReal3>;
    const cu_ptr<V> m = cuVEC_VC<cuReal3>::base(M.dev());
    // a field kept for another grid of the mesh gives no torque, as on the CPU
    if (get_gpu_value(m.member(&V::n)).dim() != Module_Heff_size) return cuReal3();
    const cuRect mrect = get_gpu_value(m.member(&V::rect));
    const cuRect abs_rect = rel_rect.is_null() ? mrect : cuRect(rel_rect.s + mrect.s, rel_rect.e + mrect.s);
    // Clipping keeps the box inside the mesh: for a mesh from 10 to 50 nm, a relative 30 to 60 nm
    // becomes 40 to 70 nm and is cut to 40 to 50 nm.
    const cuRect clipped = abs_rect.get_intersection(mrect);
    if (clipped.is_null()) return cuReal3();
    const cuBox box = V::box_from_rect_max(m, clipped);
    launch_module_torque(Module_Heff_size, M.dev(), Module_Heff.dev(), box, torque.dev(), point_count.dev());
    const std::size_t count = get_gpu_value(point_count.dev());
    // A box of empty cells gives a zero count, which must not reach the division.
    if (count == 0) return cuReal3();
    const cuReal3 sum = get_gpu_value(torque.dev());
    return cuReal3(sum.x / static_cast<float>(count), sum.y / static_cast<float>(count), sum.z / static_cast<float>(count));
}

namespace {

// one display array kept and resized, freed, or made zero-filled, as wanted
template <typename VType>
bool fit_display_array(cu_obj<cuVEC<VType>>& array, bool wanted, const cuReal3& h, const cuRect& rect)
{
    // An array whose device object was not allocated can hold nothing, which is a failure just
    // when cells are wanted.
    if (array.is_null()) return !wanted;
    using V = cuVEC<VType>;
    const bool has_cells = V::get_n(array.dev()).dim() != 0;
    if (has_cells) {
        if (!wanted) {
            V::clear(array.dev());
            return true;
        }
        return V::resize(array.dev(), h, rect);
    }
    if (wanted) return V::assign(array.dev(), h, rect, VType());
    return true;
}

} // namespace

ErrorRecord ModulesCUDA::UpdateModuleDisplayArrays(const cuReal3& h, const cuRect& rect, bool display_field, bool display_energy,
                                                   bool two_sublattice)
{
    ErrorRecord error(std::string("ModulesCUDA"));
    if (!fit_display_array(Module_Heff, display_field, h, rect) ||
        !fit_display_array(Module_Heff2, display_field && two_sublattice, h, rect) ||
        !fit_display_array(Module_energy, display_energy, h, rect) ||
        !fit_display_array(Module_energy2, display_energy && two_sublattice, h, rect))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // The host counts are read back after the four arrays have been fitted; the energy average of
    // the CPU module also relies on them to skip empty arrays.
    Module_Heff_size = device_cells(Module_Heff);
    Module_Heff2_size = device_cells(Module_Heff2);
    Module_energy_size = device_cells(Module_energy);
    Module_energy2_size = device_cells(Module_energy2);
    return error;
}

float ModulesCUDA::GetEnergy() const { return energy.is_null() ? 0.0f : get_gpu_value(energy.dev()); }
