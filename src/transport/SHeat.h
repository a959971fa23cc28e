#pragma once

// SHeat: the super-mesh module that advances the temperature of every mesh with a heat module.
// The heat equation runs on its own step heat_dT and keeps its own clock, the simulation time it
// has integrated to: at the first evaluation of each solver time step it integrates from that
// clock to the end of the step about to be taken (or, for a step of RK23 or RKDP54 that waits for
// its judgement, to the end of that step), in steps of heat_dT plus a final remainder. Meshes in
// contact conduct heat as one body: at every heat step the heat flux of each contact face between
// two meshes is computed once, from the temperatures before the step, and given with opposite
// signs to the cells on both sides, each stepping with its own heat capacity (HeatContacts.h), so
// that no heat is made or lost at contacts. The temperatures before the last advance
// are kept: a step rejected after it (the time taken back into the interval integrated) puts
// them and the clock back, so that the heat equation integrates the time that elapsed, whatever
// steps were rejected and whatever stops came between. heat_dT = 0 freezes every temperature.

#include <string>
#include <tuple>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/VEC_VC.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"
#include "transport/HeatContacts.h"

class MeshOwner;
class HeatBase;

class SHeat : public Modules, public ProgramState<SHeat, std::tuple<double>, std::tuple<>> {
public:
    MeshOwner* pSMesh;
    // per heat mesh (same order as heat_modules), its cells with contact faces towards the other
    // heat meshes, found at the run start (and given to the heat twins there)
    std::vector<heat_contact::MeshContacts> contacts;
    // the heat module and the temperature of every mesh with a heat module, in mesh order
    std::vector<HeatBase*> heat_modules;
    std::vector<VEC_VC<double>*> temperature_arrays;
    // the lattice temperature of the same meshes, same order (cells only in the second model)
    std::vector<VEC_VC<double>*> lattice_arrays;
    // heat-equation step (s); saved
    double heat_dT = 2e-13;
    // the heat clock: the simulation time the temperatures have been integrated to (s); not set
    // until a run start, the first update or a temperature set after a load or a new module
    double heat_time = 0.0;
    bool heat_clock_set = false;

    // The last advance, until a later one replaces it: the clock before it and the temperatures
    // there (Temp and Temp_l of each heat mesh, on the CPU here or on the device in the twin).
    // The interval it integrated, and whether an evaluation has come since at another time than
    // its start (the step it integrated moved on).
    struct KeptAdvance {
        bool held = false, on_device = false, left_start = false;
        double start = 0.0, end = 0.0;
        std::vector<std::vector<double>> T, T_l;
    } kept;
    // a rejected advance was put back: the step taken again integrates at its first evaluation
    bool retake_due = false;

private:
    // names of the heat meshes, same order (for messages)
    std::vector<std::string> heat_mesh_names;

    // the module of each heat mesh as the contacts see it (same order)
    std::vector<const heat_contact::ContactSide*> contact_sides;

    void build_lists();
    // the contacts fit the temperature arrays (arrays resized since the run start are left alone
    // until the next one)
    bool contacts_fit() const;
    // the temperatures of every heat mesh kept before an advance (false: none could be kept)
    bool keep_temperatures();
    void put_back_temperatures();
    // the time stands at the start of the advance kept (within a part of its interval)
    bool kept_at_start(double now) const;

public:
    explicit SHeat(MeshOwner* pSMesh_);
    ~SHeat() override = default;

    static std::string type_name_text() { return "class SHeat"; }

    // Builds the contacts. A heat mesh whose longest stable step (its contact cells included) is
    // below heat_dT refuses the run (code 11, naming the mesh and that step): the explicit step
    // would run away.
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // the twin SHeatCUDA (code 6 when its device values cannot be had)
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}

    double get_heat_dT() const { return heat_dT; }
    void set_heat_dT(double dT) { heat_dT = dT; }

    // the heat steps of one interval: n steps of heat_dT and the remainder (0: none)
    static int whole_steps(double interval, double dT);
    // the length of the last heat step of an interval after n whole steps of dT: the remainder,
    // or 0 (no step) when it is within the rounding of the clock (1e-7 of the interval)
    static double remainder_step(double interval, double dT, int n);

    // advances every heat mesh over an interval (s) in heat steps, the heat of the contacts in each
    void advance(double interval);

    // The heat clock at an evaluation of the fields (on the device when gpu, by the twin):
    // a rejected advance put back; then, at the first evaluation of a step, the temperatures
    // kept and advanced from the clock to the end of the interval due (see the header).
    void update_clock(bool gpu);
    // The advance kept is put back, with the clock, when the time went back to its start (the
    // step it integrated was rejected, or failed). Nothing otherwise; reads no temperature.
    // The heat modules of the meshes ask for it at every evaluation, at rest too.
    void PutBackRejectedAdvance();
    // A temperature set from outside the heat equation (a base temperature, a stage): it is that
    // of the present time; the advance kept no longer applies.
    void TemperatureSet();
    // The temperature moved along x (the moving mesh): a rejected advance is put back first;
    // the advance kept is of the temperature before the shift and no longer applies.
    void BeforeTemperatureShift() { PutBackRejectedAdvance(); }
    void AfterTemperatureShift() { drop_kept(); }
    void drop_kept();
};

// What the heat modules of the meshes ask of the owner's super-mesh heat module (nothing when
// the owner has none): a rejected advance put back (at every evaluation of their fields), a
// temperature set, a temperature about to move and moved along x.
namespace sheat_calls {
void put_back_rejected_advance(MeshOwner* owner);
void temperature_set(MeshOwner* owner);
void before_temperature_shift(MeshOwner* owner);
void after_temperature_shift(MeshOwner* owner);
} // namespace sheat_calls
