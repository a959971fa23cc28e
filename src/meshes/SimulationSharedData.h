#pragma once

// SimulationSharedData: the class-wide data that every top-level object of a simulation reads:
// the vocabulary tables (which modules, display quantities and parameters each mesh kind has,
// the generator and temperature-dependence names), the GPU flags and the shared state (stage
// schedule and position, output-data list, working folder, user equation constants, display,
// shape and transport options).
//
// There is one copy of each member per process.
//
// The tables are constant data, complete from process start: meshes built by tests or by the
// simulation-file loader find them without a simulation object. Each table has one home: the
// spatial generators, temperature-dependence kinds and parameter lists are the material
// parameters' own tables, the exclusive module groups the module table's; the members here refer
// to them. The display handles and units, the allowed and displayed module lists and the allowed
// display quantities per mesh kind live here.
//
// The shared state starts at its listed values when the process starts; a new simulation object
// resets it (reset_shared_state, and the simulation layer for the stage and output lists).
// The stage schedule and the output-data list are declared here and defined by the simulation
// layer, which owns their record types.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/VAL.h"
#include "core/vector_lut.h"

class StageConfig;
class DatumConfig;

struct CUDADeviceInfo {
    // the device's major compute-capability number times 100
    int compute_capability = 0;
    // device name + "; Compute: " + major number
    std::string description;
};

namespace shared_tables {

const vector_lut<std::string>& temperature_dependence_types();
const vector_key_lut<std::string>& spatial_generators();
const vector_lut<std::string>& display_units();
const vector_lut<std::string>& display_handles();
// The handle and the unit of a displayed quantity, as files label its values; empty for an unknown id.
std::string display_handle_of(int quantity);
std::string display_unit_of(int quantity);
const std::vector<std::vector<int>>& supermesh_exclusive_modules();
const std::vector<std::vector<int>>& supermesh_linked_modules();
const vector_lut<std::vector<int>>& mesh_allowed_modules();
const vector_lut<std::vector<int>>& mesh_display_modules();
const vector_lut<std::vector<int>>& mesh_allowed_display();
// the module table's exclusive groups
const std::vector<std::vector<int>>& mesh_exclusive_modules();
// the material parameters' lists per mesh type and their listing flags
const vector_lut<std::vector<int>>& mesh_parameters();
const vector_lut<std::pair<bool, bool>>& param_enabled_properties();

}  // namespace shared_tables

// the working folder's one home (shared with the file-based spatial generators)
std::string& shared_working_directory();

class SimulationSharedData {
public:
    // ---- tables (constant; the members refer to their homes)
    // names of the temperature-dependence kinds, by kind id
    static inline const vector_lut<std::string>& temperatureDependenceTypes = shared_tables::temperature_dependence_types();
    // key: generator name, id: generator id, value: default argument text
    static inline const vector_key_lut<std::string>& spatialGenerators = shared_tables::spatial_generators();
    // by MESHDISPLAY_ id, in the order of the display listings
    static inline const vector_lut<std::string>& displayUnits = shared_tables::display_units();
    static inline const vector_lut<std::string>& displayHandles = shared_tables::display_handles();
    // groups of modules of which a mesh holds at most one
    static inline const std::vector<std::vector<int>>& exclusiveModules = shared_tables::mesh_exclusive_modules();
    // a super-mesh module followed by the mesh modules it excludes
    static inline const std::vector<std::vector<int>>& superMeshExclusiveModules = shared_tables::supermesh_exclusive_modules();
    // a super-mesh module followed by the mesh module that goes with it
    static inline const std::vector<std::vector<int>>& superMeshLinkedModules = shared_tables::supermesh_linked_modules();
    // by mesh type (MESHTYPE_, 0 the super-mesh)
    static inline const vector_lut<std::vector<int>>& meshAllowedModules = shared_tables::mesh_allowed_modules();
    static inline const vector_lut<std::vector<int>>& meshDisplayModules = shared_tables::mesh_display_modules();
    static inline const vector_lut<std::vector<int>>& meshAllowedDisplay = shared_tables::mesh_allowed_display();
    // parameter ids of a mesh type in listing order; key 0 the materials database
    static inline const vector_lut<std::vector<int>>& meshParameters = shared_tables::mesh_parameters();
    // by PARAM_ id: (may depend on temperature, may vary in space)
    static inline const vector_lut<std::pair<bool, bool>>& paramEnabledProperties = shared_tables::param_enabled_properties();

    // ---- shared state
    static inline bool cudaEnabled = false;
    static inline int cudaDeviceSelect = 0;
    static inline std::vector<CUDADeviceInfo> cudaDeviceList;
    static inline std::uint64_t gpuMemFree_MB = 0, gpuMemTotal_MB = 0;
    static inline std::uint64_t cpuMemFree_MB = 0, cpuMemTotal_MB = 0;
    // output-data columns and the stage schedule (defined with their record types)
    static vector_lut<DatumConfig> saveDataList;
    static vector_lut<StageConfig> simStages;
    // (stage index, step index)
    static inline INT2 stage_step = INT2(0, 0);
    static inline std::string& directory = shared_working_directory();
    static inline vector_key<double> userConstants;
    static inline DBL2 displayTransparency = DBL2(0.7, 1.0);
    static inline DBL2 displayThresholds = DBL2(0.0, 0.0);
    static inline int displayThresholdTrigger = 3;
    static inline bool shape_change_individual = false;
    static inline bool static_transport_solver = false;
    static inline bool disabled_transport_solver = false;

    // The tables are complete from process start, so fill has nothing left to do; the simulation
    // passes true, every other derived object false.
    explicit SimulationSharedData(bool fill = false);
    virtual ~SimulationSharedData() {}

    // Puts the shared state (not the stage and output lists) back to its starting values.
    static void reset_shared_state();

    // the list of a mesh type in a table keyed by mesh type; empty when the table has none
    static const std::vector<int>& table_list(const vector_lut<std::vector<int>>& table, int meshType);
    static bool list_holds(const std::vector<int>& list, int id);

    // the user constants as (name, value) pairs, as the text equations take them
    static std::vector<std::pair<std::string, double>> userconstant_pairs();
};
