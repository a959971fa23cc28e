#pragma once

// SHeat: the super-mesh module that advances the temperature of every mesh with a heat module.
// The heat equation runs on its own step heat_dT: after each completed solver time step SHeat
// integrates the interval of that step in steps of heat_dT plus a final remainder, and after
// every heat step sets the temperature of the cells at contacts between meshes from continuity of
// temperature and heat flux. heat_dT = 0 freezes every temperature.

#include <string>
#include <tuple>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/VEC_VC.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class MeshOwner;
class HeatBase;

class SHeat : public Modules, public ProgramState<SHeat, std::tuple<double>, std::tuple<>> {
public:
    MeshOwner* pSMesh;
    // per heat mesh, its contacts (as primary) with the other heat meshes
    std::vector<std::vector<CMBNDInfo>> contacts;
    // the heat module and the temperature of every mesh with a heat module, in mesh order
    std::vector<HeatBase*> heat_modules;
    std::vector<VEC_VC<double>*> temperature_arrays;
    // heat-equation step (s); saved
    double heat_dT = 2e-13;
    // the solver step recorded at the last update: the interval the next update integrates (s)
    double solver_interval = 0.0;

private:
    // names of the heat meshes, same order (for messages)
    std::vector<std::string> heat_mesh_names;

    void build_lists();
    void set_cmbnd();

public:
    explicit SHeat(MeshOwner* pSMesh_);
    ~SHeat() override = default;

    static std::string type_name_text() { return "class SHeat"; }

    // Builds the contacts. A heat mesh whose longest stable step is below heat_dT refuses the
    // run (code 11, naming the mesh and that step): the explicit step would run away.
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

    // advances every heat mesh over an interval (s) in heat steps, contacts set after each
    void advance(double interval);
};
