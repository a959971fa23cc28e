#pragma once

// Modules: the base of every physics module, of a mesh or of the super-mesh.
//
// A module adds its field to the effective field of its mesh in UpdateField and returns its
// energy density; its own field and energy density per cell (the display arrays) are kept only
// while someone wants them (the display, an output quantity over a rectangle, the module
// torque). The owner (mesh or super-mesh) holds its modules in a list keyed by module id and
// deletes them through the virtual destructor.
//
// A module class that is saved in simulation files derives from ProgramState as well and
// forwards the two saved-state operations below to it:
//
//     void save_module_state(std::ostream& os) const override { save_state(os); }
//     bool load_module_state(std::istream& is) override { return load_state(is); }
//
// and is made known to the meshes through register_module (meshes/ModuleTable.h).

#include <iosfwd>
#include <new>
#include <utility>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ThreadReduction.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"

class ModulesCUDA;

class Modules {
protected:
    // per-thread running averages of the module torque
    ThreadReduction<DBL3> torque_reduction;

public:
    // outcome of the construction (read by the owner's CollectCreationErrors)
    ErrorRecord error_on_create;
    // set by Initialize on success, cleared by Uninitialize
    bool initialized = false;
    // average energy density (J/m3) over the non-empty cells, stored by the last UpdateField
    double energy = 0.0;

    // the GPU twin, owned; null while the GPU is off (twins attach with the GPU layer)
    ModulesCUDA* pModuleCUDA = nullptr;

    // the module's own field (A/m) and energy density (J/m3) per magnetic cell, sub-lattices A
    // and B; empty unless wanted
    VEC<DBL3> Module_Heff, Module_Heff2;
    VEC<double> Module_energy, Module_energy2;

    // A Twin built on the mesh's GPU twin (with extra after it) becomes the module's twin; a twin
    // whose construction failed is deleted and its record returned, so the module stays on the
    // CPU. Nothing happens without a mesh twin or with a twin in place. The modules' own
    // CreateCUDAModule call it.
    template <typename Twin, typename MeshTwin, typename... Extra>
    ErrorRecord make_twin(ErrorRecord error, MeshTwin* mesh_twin, Extra&&... extra)
    {
        if (!mesh_twin || pModuleCUDA) return error;
        Twin* twin = nullptr;
        try {
            twin = new Twin(mesh_twin, std::forward<Extra>(extra)...);
        }
        catch (const std::bad_alloc&) {
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        if (twin->error_on_create.error_code) {
            error = twin->error_on_create;
            delete twin;
            return error;
        }
        pModuleCUDA = twin;
        return error;
    }

    Modules() = default;
    Modules(const Modules&) = delete;
    Modules& operator=(const Modules&) = delete;
    virtual ~Modules();

    // ---- the virtual operations, in this order

    virtual ErrorRecord Initialize() = 0;
    virtual void Uninitialize() = 0;
    virtual ErrorRecord UpdateConfiguration(int cfgMessage) = 0;
    virtual void UpdateConfigurationValues(int cfgMessage) = 0;
    // creates the GPU twin on the owner's twin and returns its construction record
    virtual ErrorRecord CreateCUDAModule() = 0;
    // adds the field to the effective field; returns the energy density (J/m3)
    virtual double UpdateField() = 0;
    // True for a module whose UpdateField can set Heff in every cell instead of adding (see
    // Mesh::take_heff_setting): first in the list of a mesh without the applied field, it takes
    // the place of the mesh's zeroing pass.
    virtual bool SetsEffectiveField() const { return false; }
    // torque of the module field on the magnetisation over a rectangle relative to the mesh
    virtual DBL3 GetTorque(Rect /*rect*/) { return DBL3(); }
    // energy change (J) at a cell when its magnetisation becomes the trial value (with a zero
    // trial value, the energy of the present value)
    virtual double GetEnergyChange(int /*spin_index*/, DBL3 /*Mnew*/) { return 0.0; }

    // ---- saved state (forwarded to the class's ProgramState part; modules without saved
    // members keep these)
    virtual void save_module_state(std::ostream& os) const;
    // reads the module's part of a file through its "end type"
    virtual bool load_module_state(std::istream& is);

    // ---- shared operations

    // every cell of the display arrays that have cells set to zero; never allocates
    void ZeroModuleVECs();

    // Average of M x Module_Heff over the non-empty cells of M inside a rectangle relative to
    // M's rectangle ((A/m)^2, no prefactor); zero when Module_Heff is not sized like M or
    // nothing is counted.
    DBL3 CalculateTorque(const VEC_VC<DBL3>& M, const Rect& rel_rect);

    // switches the GPU twin on (created through CreateCUDAModule) or off
    ErrorRecord SetGPUState(bool status);
    // The refusal of the GPU by a module that has no twin ("<handle>: no GPU form yet"): stepping
    // on the GPU without it would leave its field out of every step, so its owner stays on the
    // CPU instead and the whole simulation with it (code 8). A module or mesh made while on the
    // GPU is refused as an incorrect action instead: the critical code would have the command
    // layer reload the last file, and the user's unsaved work would be lost for a refused add.
    static ErrorRecord gpu_form_missing(int moduleID, int code = ERRCODE_GPU_CRIT);

    // Sizes the display arrays on the mesh's magnetic cells, or frees them, as wanted; error 4
    // (context "Modules") when memory runs out.
    ErrorRecord UpdateModuleDisplayArrays(const DBL3& h, const Rect& meshRect, bool Module_Heff_wanted,
                                          bool Module_Energy_wanted, bool two_sublattices);

    // The display arrays that have cells put on the mesh's new grid (values carried over by
    // resampling), so that no reader takes the new grid's cell indices into arrays of the old
    // one (the Monte Carlo energy changes and the histograms read them between runs); when
    // memory runs out every display array is freed and error 4 (context "Modules") returned.
    ErrorRecord FitModuleDisplayArrays(const DBL3& h, const Rect& meshRect);

    // the stored energy density
    double GetEnergy() const;
    // average of the energy-density arrays over a rectangle relative to the mesh (null: all);
    // the mean of the two sub-lattices when both exist; 0 without arrays
    double GetEnergyDensity(const Rect& rel_rect);
};
