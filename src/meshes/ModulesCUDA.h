#pragma once

// ModulesCUDA: the base of every GPU module twin. It owns what every module computes on the GPU
// beside its field contribution: the energy sum of the last evaluation, a torque sum with its
// cell count, the module's display arrays (its field and energy density, for display and
// output), and the device record ManagedModulesCUDA through which the twins' kernels write them.
// The CPU module owns its twin.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"

class ModulesCUDA;

// A module's field array published in a slot of the mesh twin's record (where other kernels
// read it), or withdrawn: the slot is cleared only while it still holds this array.
void publish_field_slot(cu_ptr<cuVEC<cuReal3>*> slot, cuVEC<cuReal3>* field, bool withdraw);


struct ManagedModulesCUDA {
    float* penergy;
    std::size_t* ppoint_count;
    cuVEC<cuReal3>* pModule_Heff;
    cuVEC<cuReal3>* pModule_Heff2;
    cuVEC<float>* pModule_energy;
    cuVEC<float>* pModule_energy2;

    // context "ManagedModulesCUDA::set_pointers"; code 8 when a field could not be written
    static ErrorRecord set_pointers(cu_ptr<ManagedModulesCUDA> self, ModulesCUDA* twin);
};

static_assert(std::is_trivially_copyable_v<ManagedModulesCUDA> && sizeof(ManagedModulesCUDA) == 6 * sizeof(void*));

class ModulesCUDA {
public:
    bool cpu_module_destroyed = false;
    ErrorRecord error_on_create;
    bool initialized = false;

    cu_obj<float> energy;
    cu_obj<cuReal3> torque;
    cu_obj<std::size_t> point_count;
    cu_obj<cuVEC<cuReal3>> Module_Heff;
    cu_obj<cuVEC<cuReal3>> Module_Heff2;
    std::size_t Module_Heff_size = 0;
    std::size_t Module_Heff2_size = 0;
    cu_obj<cuVEC<float>> Module_energy;
    cu_obj<cuVEC<float>> Module_energy2;
    std::size_t Module_energy_size = 0;
    std::size_t Module_energy2_size = 0;
    cu_obj<ManagedModulesCUDA> managed_module;

    ModulesCUDA();
    ModulesCUDA(const ModulesCUDA&) = delete;
    ModulesCUDA& operator=(const ModulesCUDA&) = delete;
    virtual ~ModulesCUDA() = default;

    virtual ErrorRecord Initialize() = 0;
    virtual void Uninitialize() = 0;
    virtual ErrorRecord UpdateConfiguration(int cfgMessage) = 0;
    virtual void UpdateConfigurationValues(int cfgMessage) = 0;
    // adds the module's field to the mesh twin's Heff (Heff2), its energy into energy and, while
    // the display arrays have cells, fills them
    virtual void UpdateField() = 0;

    // The field a super-mesh module's twin holds on the super-mesh's grid (the demagnetising,
    // Oersted or stray field), which the super-mesh shows and outputs; null for the modules of a
    // mesh and while the twin holds none.
    virtual cu_obj<cuVEC<cuReal3>>* SuperMeshField() { return nullptr; }

    // energy = 0, torque = (0, 0, 0), point_count = 0 (one kernel)
    void ZeroEnergy();
    // every cell of the non-empty display arrays set to zero
    void ZeroModuleVECs();
    // The average of M x Module_Heff over the non-empty cells of M in a rectangle relative to the
    // mesh (null: all of it); (0, 0, 0) with no display field or no cell counted.
    cuReal3 CalculateTorque(cu_obj<cuVEC_VC<cuReal3>>& M, const cuRect& rel_rect);
    // Brings the display arrays to the mesh's cell size and rectangle as the flags ask (kept and
    // resized, freed, or made zero); code 6 with context "ModulesCUDA" when memory fails.
    ErrorRecord UpdateModuleDisplayArrays(const cuReal3& h, const cuRect& rect, bool display_field, bool display_energy,
                                          bool two_sublattice);

    // the energy of the last evaluation, read from the device
    float GetEnergy() const;

    // true when every device value of this base was allocated (a twin's constructor checks it
    // before it writes the module record)
    bool base_allocated() const
    {
        return !energy.is_null() && !torque.is_null() && !point_count.is_null() && !Module_Heff.is_null() &&
               !Module_Heff2.is_null() && !Module_energy.is_null() && !Module_energy2.is_null() && !managed_module.is_null();
    }
};

// kernel launchers (ModulesCUDA.cu)
void launch_zero_module_energy(cu_ptr<float> energy, cu_ptr<cuReal3> torque, cu_ptr<std::size_t> point_count);
void launch_zero_module_vecs(std::size_t cells, cu_ptr<ManagedModulesCUDA> record, std::size_t heff_size, std::size_t heff2_size,
                             std::size_t energy_size, std::size_t energy2_size);
// adds M x Module_Heff of the non-empty cells of box into torque and counts them into point_count
void launch_module_torque(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<cuReal3>> Module_Heff, const cuBox& box,
                          cu_ptr<cuReal3> torque, cu_ptr<std::size_t> point_count);
