/*
 * Gives physics modules their shared upkeep: display arrays, torque and energy averages,
 * saved-state defaults and the GPU twin. Display arrays must be sized for the current grid before
 * a field update can fill them and the averages can read them. While pModuleCUDA is set, the
 * energy readings come from the twin, whereas CalculateTorque and the array sizing here work on
 * the CPU arrays. The twin is owned and goes with the module or when the GPU is switched off.
 */
#include "meshes/Modules.h"

#include <istream>
#include <new>

#include "state/StateText.h"
#include "core/CellThreads.h"
#include "meshes/ModuleTable.h"
#include "meshes/ModulesCUDA.h"

Modules::~Modules()
{
    // The flag is raised before the delete so that the twin's destructor can tell its CPU module
    // is going too; SetGPUState(false) leaves it unset because the module lives on.
    if (pModuleCUDA) {
        pModuleCUDA->cpu_module_destroyed = true;
        delete pModuleCUDA;
        pModuleCUDA = nullptr;
    }
}

void Modules::save_module_state(std::ostream& /*os*/) const {}

bool Modules::load_module_state(std::istream& is) { return state_text::skip_object(is); }

void Modules::ZeroModuleVECs()
{
    if (Module_Heff.linear_size()) Module_Heff.set(DBL3());
    if (Module_Heff2.linear_size()) Module_Heff2.set(DBL3());
    if (Module_energy.linear_size()) Module_energy.set(0.0);
    if (Module_energy2.linear_size()) Module_energy2.set(0.0);
}

DBL3 Modules::CalculateTorque(const VEC_VC<DBL3>& M, const Rect& rel_rect)
{
    const SZ3 n = M.n;
    // One cell index serves both arrays below, so a Module_Heff that is empty or kept for another
    // grid must be turned away here.
    if (Module_Heff.n != n || !M.linear_size()) return DBL3();

    // Adding M's start to both corners makes the rectangle absolute: with M starting at 10 nm, 5
    // to 20 nm becomes 15 to 30 nm.
    Rect abs_rect = rel_rect.is_null() ? M.rect : Rect(rel_rect.s + M.rect.s, rel_rect.e + M.rect.s);
    Box box = M.box_from_rect_max(abs_rect);
    if (box.is_null()) return DBL3();

    torque_reduction.new_average_reduction();
    // Threads are chosen for the cells of one layer, because the parallel loop runs inside the
    // loop over k. The reduction starts once, before the layers, so the average spans the whole
    // box.
    const int threads = cell_loop_threads((long long)(box.e.x - box.s.x) * (box.e.y - box.s.y));
    for (int k = box.s.z; k < box.e.z; k++) {
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int j = box.s.y; j < box.e.y; j++) {
            for (int i = box.s.x; i < box.e.x; i++) {
                int idx = i + j * (int)n.x + k * (int)(n.x * n.y);
                if (M.is_not_empty(idx)) torque_reduction.reduce_average(M[idx] ^ Module_Heff[idx]);
            }
        }
    }
    return torque_reduction.average();
}

ErrorRecord Modules::gpu_form_missing(int moduleID, int code)
{
    ErrorRecord error(module_handle(moduleID) + ": no GPU form yet");
    return error.set_error(code);
}

ErrorRecord Modules::SetGPUState(bool status)
{
    ErrorRecord error(std::string("Modules"));
    if (!status) {
        delete pModuleCUDA;
        pModuleCUDA = nullptr;
    }
    else if (!pModuleCUDA) {
        error = CreateCUDAModule();
    }
    return error;
}

namespace {

// sizes one display array as wanted; false when memory ran out
template <typename V>
bool fit_display_array(VEC<V>& array, bool wanted, const DBL3& h, const Rect& meshRect)
{
    // Being neither present nor wanted counts as success, and bad_alloc is turned into false so
    // that callers can report it through an ErrorRecord.
    try {
        if (array.linear_size()) {
            if (!wanted) {
                array.clear_and_shrink();
                return true;
            }
            return array.resize(h, meshRect);
        }
        if (wanted) return array.assign(h, meshRect, V());
        return true;
    }
    catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

ErrorRecord Modules::UpdateModuleDisplayArrays(const DBL3& h, const Rect& meshRect, bool Module_Heff_wanted,
                                               bool Module_Energy_wanted, bool two_sublattices)
{
    ErrorRecord error(std::string("Modules"));
    if (!fit_display_array(Module_Heff, Module_Heff_wanted, h, meshRect) ||
        !fit_display_array(Module_Heff2, Module_Heff_wanted && two_sublattices, h, meshRect) ||
        !fit_display_array(Module_energy, Module_Energy_wanted, h, meshRect) ||
        !fit_display_array(Module_energy2, Module_Energy_wanted && two_sublattices, h, meshRect)) {
        error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

ErrorRecord Modules::FitModuleDisplayArrays(const DBL3& h, const Rect& meshRect)
{
    ErrorRecord error(std::string("Modules"));
    bool fitted = true;
    // Passing the present state as the wish keeps empty arrays empty. The first failure skips the
    // remaining arrays, so the call below with every flag false frees what is left on either grid.
    for (VEC<DBL3>* H : {&Module_Heff, &Module_Heff2}) fitted = fitted && fit_display_array(*H, H->linear_size() != 0, h, meshRect);
    for (VEC<double>* e : {&Module_energy, &Module_energy2})
        fitted = fitted && fit_display_array(*e, e->linear_size() != 0, h, meshRect);
    if (fitted) return error;
    UpdateModuleDisplayArrays(h, meshRect, false, false, false);
    return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
}

namespace {

// the twin's energy-density arrays averaged over a rectangle relative to the mesh (null: all);
// the mean of the two sub-lattices when both exist, 0 without arrays
double twin_energy_density(ModulesCUDA& twin, const Rect& rel_rect)
{
    auto average = [&](cu_obj<cuVEC<float>>& array) {
        return static_cast<double>(cuVEC<float>::average_nonempty(array.dev(), cuRect(rel_rect)));
    };
    double value = 0.0;
    if (twin.Module_energy_size) value = average(twin.Module_energy);
    // Densities of 100 and 300 J/m3 on the two sub-lattices give 200.
    if (twin.Module_energy2_size) return (value + average(twin.Module_energy2)) * 0.5;
    return value;
}

}  // namespace

double Modules::GetEnergy() const
{
    if (pModuleCUDA) return pModuleCUDA->GetEnergy();
    return energy;
}

double Modules::GetEnergyDensity(const Rect& rel_rect)
{
    if (pModuleCUDA) return twin_energy_density(*pModuleCUDA, rel_rect);
    double value = 0.0;
    if (Module_energy.linear_size()) value = Module_energy.average_nonempty(rel_rect);
    if (Module_energy2.linear_size()) return (value + Module_energy2.average_nonempty(rel_rect)) * 0.5;
    return value;
}
