/*
 * Lets mesh tests run against small stand-alone doubles and observe what passes between owner,
 * mesh and modules. A configuration message enters at TestOwner, which records it and hands it to
 * its meshes; TestMagMesh resizes its arrays, refreshes its parameters and only then passes the
 * message on to its modules, where TestModule records it too. Module behaviour comes from one
 * shared configuration, read partly when a module is made and partly in Initialize, so a test has
 * to set it beforehand. MeshTest resets this shared state and registers the module factories
 * before each test.
 */
#pragma once

// Test doubles for the mesh tests: a small owner, a configurable test module and a magnetic
// test kind that sizes M (and M2) as the magnetic meshes do on configuration.

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "meshes/Mesh.h"
#include "meshes/ModuleTable.h"
#include "state/ProgramState.h"

namespace meshtest {

// a mesh's saved state as the simulation file holds it, and the state loaded back from it
template <typename M>
std::string saved(const M& mesh)
{
    // Binary mode keeps line ends and raw bytes as they are on all platforms; load opens its
    // stream the same way.
    std::ostringstream os(std::ios::binary);
    mesh.save_state(os);
    // The closing marker is added here, after save_state has written the members, so that the
    // reader finds the end of the state.
    os << state_text::END_TYPE << "\n";
    return os.str();
}

template <typename M>
bool load(M& mesh, const std::string& text)
{
    std::istringstream is(text, std::ios::binary);
    return mesh.load_state(is);
}


inline void fill_shared_tables()
{
    // A local static is built once, on the first call, and lives until the process ends; later
    // calls cost nothing.
    static SimulationSharedData filled(true);
    (void)filled;
}

// What the test module does, set per test before modules are made.
struct TestModuleConfig {
    // A module copies field and energy density when it is made, so later changes here reach new
    // modules only. The display wishes and the Initialize lists are read at each Initialize.
    DBL3 field = DBL3(0.0, 0.0, 1000.0);
    double energy_density = 5.0;
    bool want_field_display = false;
    bool want_energy_display = false;
    // ids whose construction fails (code 5, context "TestModule")
    std::vector<int> fail_on_create;
    // ids whose Initialize fails (code 5), or warns (warning 1)
    std::vector<int> fail_initialize, warn_initialize;
};

inline TestModuleConfig& module_config()
{
    // One object for the whole process, handed out by reference: tests write to it, and
    // MeshTest::SetUp puts the defaults back.
    static TestModuleConfig c;
    return c;
}

inline bool holds(const std::vector<int>& v, int id)
{
    for (int x : v)
        if (x == id) return true;
    return false;
}

// A module with a constant field and a fixed energy density that records its messages.
class TestModule : public Modules, public ProgramState<TestModule, std::tuple<double, DBL3>, std::tuple<>> {
public:
    // Not owned. The cast gives null for a mesh that is not a Mesh, and Initialize and UpdateField
    // use the pointer without a check.
    Mesh* pMesh;
    int id;
    double energy_density;
    DBL3 field;
    // Messages that may resize and value-only messages are kept apart, each list in order of
    // arrival.
    std::vector<int> messages, value_messages;
    int initialize_calls = 0;

    // The base is built before the members, so it can only take the addresses of energy_density
    // and field here. It keeps pointers into this object; only these two values are saved and
    // loaded.
    TestModule(MeshBase* mesh, int id_)
        : ProgramState(this, {SavedMember<double>(&energy_density, "energy_density"), SavedMember<DBL3>(&field, "field")}),
          pMesh(dynamic_cast<Mesh*>(mesh)), id(id_), energy_density(module_config().energy_density), field(module_config().field)
    {
        // A constructor cannot return an error, so the failure is left in error_on_create. The
        // object exists all the same, and its maker has to look there.
        if (holds(module_config().fail_on_create, id)) {
            error_on_create.context_texts = {"TestModule"};
            error_on_create.set_error(ERRCODE_OUTOFMEMORY);
        }
    }

    ErrorRecord Initialize() override
    {
        // Counted before the failure lists are consulted, so failed attempts are included.
        initialize_calls++;
        ErrorRecord error(std::string("TestModule(" + std::to_string(id) + ")"));
        if (holds(module_config().fail_initialize, id)) return error.set_error(ERRCODE_OUTOFMEMORY);
        if (holds(module_config().warn_initialize, id)) error.set_warning(WARNCODE_CELLSIZE);
        // The last argument asks for the second set of arrays when the mesh has an M2.
        error = UpdateModuleDisplayArrays(pMesh->h, pMesh->meshRect, module_config().want_field_display,
                                          module_config().want_energy_display, pMesh->M2.linear_size() != 0);
        if (!error.error_code) initialized = true;
        return error;
    }
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        messages.push_back(cfgMessage);
        return ErrorRecord();
    }
    void UpdateConfigurationValues(int cfgMessage) override { value_messages.push_back(cfgMessage); }
    ErrorRecord CreateCUDAModule() override { return ErrorRecord(); }
    double UpdateField() override
    {
        Mesh& m = *pMesh;
        // The field is added, so that several modules can contribute; Heff is not cleared here and
        // keeps what it held. The display array holds this module's share alone and is
        // overwritten.
        for (size_t i = 0; i < m.Heff.linear_size(); i++) m.Heff[i] += field;
        if (Module_Heff.linear_size()) Module_Heff.set(field);
        if (Module_energy.linear_size()) Module_energy.set(energy_density);
        energy = energy_density;
        return energy;
    }
    DBL3 GetTorque(Rect rect) override { return CalculateTorque(pMesh->M, rect); }

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}
};

// Registers the test module under the class names of the given ids.
inline void register_test_modules(const std::vector<std::pair<int, std::string>>& rows)
{
    for (const auto& [id, cls] : rows) {
        // The factory is called long after this loop, so it captures a copy of the id instead of a
        // reference into rows.
        int module_id = id;
        register_module(id, cls, [module_id](MeshBase* mesh) -> Modules* { return new TestModule(mesh, module_id); });
    }
}

inline void register_all_test_modules()
{
    register_test_modules({{MOD_DEMAG_N, "Demag_N"},
                           {MOD_DEMAG, "Demag"},
                           {MOD_SDEMAG_DEMAG, "SDemag_Demag"},
                           {MOD_EXCHANGE, "Exch_6ngbr_Neu"},
                           {MOD_DMEXCHANGE, "DMExchange"},
                           {MOD_IDMEXCHANGE, "iDMExchange"},
                           {MOD_VIDMEXCHANGE, "viDMExchange"},
                           {MOD_SURFEXCHANGE, "SurfExchange"},
                           {MOD_ZEEMAN, "Zeeman"},
                           {MOD_ANIUNI, "Anisotropy_Uniaxial"},
                           {MOD_TRANSPORT, "Transport"},
                           {MOD_HEAT, "Heat"}});
}

// An owner holding meshes by name; configuration messages go to every mesh, as the super-mesh's do.
class TestOwner : public MeshOwner {
public:
    // The meshes are not owned and usually live on the stack of a test, so they are gone once its
    // body ends. The super-mesh modules are owned and deleted in the destructor.
    std::vector<std::pair<std::string, MeshBase*>> meshes;
    vector_lut<Modules*> supermesh_modules;
    std::vector<int> messages;
    double stage_time = 0.0;
    DBL2 cone_limits = DBL2(1.0, 180.0);

    ~TestOwner() override { supermesh_modules.clear_delete(); }

    void add(const std::string& name, MeshBase* mesh) { meshes.emplace_back(name, mesh); }

    int GetNumMeshes() const override { return (int)meshes.size(); }
    MeshBase* GetMesh(int index) const override { return meshes[index].second; }
    std::string GetMeshName(int index) const override { return meshes[index].first; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        // Recorded before it is forwarded, so a message that fails is in the list too. The first
        // error stops the loop, and the meshes after it do not hear of the message.
        messages.push_back(cfgMessage);
        ErrorRecord error(std::string("TestOwner::UpdateConfiguration"));
        for (auto& m : meshes)
            if (!error.error_code) error = m.second->UpdateConfiguration(cfgMessage);
        return error;
    }
    void UpdateConfigurationValues(int cfgMessage) override
    {
        // Value-only messages are forwarded but not entered in the owner's list.
        for (auto& m : meshes) m.second->UpdateConfigurationValues(cfgMessage);
    }
    double GetStageTime() const override { return stage_time; }
    DBL2 Get_MonteCarlo_ConeAngleLimits() const override { return cone_limits; }
    void Set_Demag_MonteCarlo_Flag(bool) override {}
    int Get_dwpos_component() const override { return -1; }
    bool IsOutputDataSet(int, const MeshBase*) const override { return false; }
    bool IsOutputDataSet_withRect(int, const MeshBase*) const override { return false; }
    bool IsStageSet(int) const override { return false; }
    const vector_lut<Modules*>& GetSuperMeshModules() const override { return supermesh_modules; }
};

// The magnetic test kind: on every resizing message it fits n and h to the rectangle and sizes
// M (and M2 for two sub-lattices) and Heff as the magnetic meshes do: M made uniform along -x
// with Ms when new, resized keeping its values otherwise.
class TestMagMesh : public Mesh {
public:
    bool two_sublattices;

    TestMagMesh(Rect rect, DBL3 h_, MeshOwner* owner, bool two = false, int type = MESHTYPE_FERROMAGNETIC)
        : Mesh(type, owner), two_sublattices(two)
    {
        // The cell sizes must be set before fit_grids uses them, and the rectangle must be fitted
        // before UpdateConfiguration sizes the arrays from it. Errors end up in error_on_create.
        h = h_;
        h_e = h_;
        h_t = h_;
        h_m = h_;
        fit_grids(rect, false);
        error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    }

    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        ErrorRecord error(mesh_context("TestMagMesh"));
        if (cfg_resizes_mesh(cfgMessage)) {
            DBL3 size = meshRect.size();
            // Rounded to the nearest count and at least 1: 1 nm with 5 nm cells gives 0.2, which
            // would be 0 cells without the lower limit. The next step recomputes h, so that n
            // cells span the rectangle exactly.
            n = SZ3(std::max<size_t>(1, (size_t)std::round(size.x / h.x)), std::max<size_t>(1, (size_t)std::round(size.y / h.y)),
                    std::max<size_t>(1, (size_t)std::round(size.z / h.z)));
            h = DBL3(size.x / n.x, size.y / n.y, size.z / n.z);
            auto size_m = [&](VEC_VC<DBL3>& m, DBL3 value) {
                return m.linear_size() ? m.resize(h, meshRect) : m.assign(h, meshRect, value);
            };
            // Two sub-lattices start antiparallel: M along -x with the first value, M2 along +x
            // with the second.
            DBL2 ms_afm = Ms_AFM.current_value;
            if (!size_m(M, DBL3(two_sublattices ? -ms_afm.x : -Ms.current_value, 0, 0))) return error.set_error(4);
            if (two_sublattices && !size_m(M2, DBL3(ms_afm.y, 0, 0))) return error.set_error(4);
            // The effective field is a computed quantity, so resizing sets it to zero and does not
            // carry old values over.
            if (!Heff.assign(h, meshRect, DBL3())) return error.set_error(4);
            if (two_sublattices && !Heff2.assign(h, meshRect, DBL3())) return error.set_error(4);
        }
        // The result is held back until the modules have been told. It is reported only if they
        // raised no error, so the earlier error is not overwritten.
        const bool parameters_ok = refresh_parameters(cfgMessage);
        forward_configuration(error, cfgMessage);
        if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
        return error;
    }
    void UpdateConfigurationValues(int cfgMessage) override { forward_configuration_values(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override { return set_gpu_state_nonmagnetic("TestMagMesh", status); }
    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }
};

// The index is the position in the module list, not the module id; the result is null for a module
// of another class.
inline TestModule* test_module(MeshBase& mesh, int index) { return dynamic_cast<TestModule*>(mesh.pMod[index]); }

inline std::vector<int> module_ids(const MeshBase& mesh)
{
    std::vector<int> ids;
    for (int i = 0; i < mesh.pMod.size(); i++) ids.push_back(mesh.pMod.get_id_from_index(i).x);
    return ids;
}

inline std::string joined(const ErrorRecord& e)
{
    std::string s;
    // Outermost context first: "a" and "b" become "a > b", without a leading separator.
    for (const auto& t : e.context_texts) s += (s.empty() ? "" : " > ") + t;
    return s;
}

// A fixture with the shared tables filled, the test modules registered and one owner.
class MeshTest : public ::testing::Test {
protected:
    TestOwner owner;
    void SetUp() override
    {
        // The steps below undo what an earlier test may have left in process-wide state. The
        // registrations are cleared before the test modules are entered, so that just these
        // factories are known.
        fill_shared_tables();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        module_config() = TestModuleConfig();
        SimulationSharedData::shape_change_individual = false;
        register_all_test_modules();
    }
    void TearDown() override { clear_module_registrations(); }
};

}  // namespace meshtest
