/*
 * Lets a test run a SuperMesh against doubles and then read back what it asked of them. SetUp
 * registers factories for the doubles in the mesh kind and module tables and resets the global
 * settings, so a test makes its SuperMesh after that. The mesh and module doubles write to one
 * shared log and look up in mesh_failures() and smod_config() whether a call is to fail. A test
 * fills those settings before the creation or call that should fail, then checks the log and the
 * public fields of the doubles.
 */
#pragma once

// Test doubles for the super-mesh tests: a recording magnetic mesh kind, a logging mesh module,
// a super-mesh module double, a fake GPU (device list, query, twin) and a fixture that installs
// them in the kind and module tables.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "meshes/base/mesh_test_support.h"
#include "meshes/ModulesCUDA.h"
#include "platform/GpuQuery.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshTables.h"

namespace smtest {

using namespace meshtest;

// one log of what the doubles were asked to do, in call order
inline std::vector<std::string>& events()
{
    static std::vector<std::string> log;
    return log;
}
inline void log_event(const std::string& e) { events().push_back(e); }

inline std::vector<std::string> events_starting(const std::string& prefix)
{
    std::vector<std::string> found;
    // rfind with position 0 can match at the start alone, so "field " finds "field film" but not
    // "sfield 3". An empty prefix returns the whole log.
    for (const auto& e : events())
        if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
}

// What a recording mesh reports, by mesh name.
struct MeshFailures {
    // Each value is the code to report, and 0 counts as none. The config and gpu maps are keyed by
    // mesh name, the two create maps by the mesh's number in order of making, as text:
    // create_error["1"] makes the second RecMesh since SetUp fail.
    std::map<std::string, int> config_error, config_warning, gpu_error, create_error, create_warning;
};
inline MeshFailures& mesh_failures()
{
    static MeshFailures f;
    return f;
}

inline int lookup(const std::map<std::string, int>& m, const std::string& k)
{
    auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
}

// A magnetic mesh that logs its messages, GPU switches and iteration preparations and records
// the set-up calls it receives.
class RecMesh : public TestMagMesh {
public:
    std::vector<int> messages, value_messages;
    int couple_calls = 0;
    bool couple_status = false;
    std::vector<std::string> setups;
    INT2 wall_codes;
    // Set by SetMagAngle and SetSkyrmion; a flower or wall set-up leaves the rectangle of an
    // earlier call in place.
    Rect last_rect;

    RecMesh(Rect rect, DBL3 h_, MeshOwner* owner, int type = MESHTYPE_FERROMAGNETIC) : TestMagMesh(rect, h_, owner, false, type)
    {
        messages.clear();
        // the name is not known yet: creation failures are keyed by the counter of made meshes
        const std::string key = std::to_string(made()++);
        // A constructor has no return value, so the failure is left in error_on_create. The
        // warning below is tested separately: a number found in both maps sets both codes.
        if (int c = lookup(mesh_failures().create_error, key)) {
            error_on_create.context_texts = {"RecMesh"};
            error_on_create.set_error(c);
        }
        if (int w = lookup(mesh_failures().create_warning, key)) {
            error_on_create.context_texts = {"RecMesh"};
            error_on_create.warning_code = w;
        }
    }
    // Counts constructions and does not fall when a mesh is destroyed, so a mesh deleted and made
    // again gets a new number. The first one has key "0".
    static int& made()
    {
        static int n = 0;
        return n;
    }

    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        messages.push_back(cfgMessage);
        log_event("mesh " + GetMeshName() + " " + std::to_string(cfgMessage));
        ErrorRecord error(std::string("RecMesh(" + GetMeshName() + ")"));
        // The message is logged by now, so a failing mesh still shows in the log; the return comes
        // before the base class sees the message.
        if (int c = lookup(mesh_failures().config_error, GetMeshName())) return error.set_error(c);
        if (int w = lookup(mesh_failures().config_warning, GetMeshName())) error.warning_code = w;
        error = TestMagMesh::UpdateConfiguration(cfgMessage);
        return error;
    }
    void UpdateConfigurationValues(int cfgMessage) override
    {
        value_messages.push_back(cfgMessage);
        TestMagMesh::UpdateConfigurationValues(cfgMessage);
    }
    // Does not call the base class. The switch is logged before the failure check, so events()
    // shows how far the switching got, the failing mesh included.
    ErrorRecord SetGPUState(bool status) override
    {
        log_event("gpu mesh " + GetMeshName() + (status ? " on" : " off"));
        ErrorRecord error(std::string("RecMesh(" + GetMeshName() + ")"));
        if (int c = lookup(mesh_failures().gpu_error, GetMeshName())) return error.set_error(c);
        return error;
    }
    void PrepareNewIteration() override { log_event("prepare " + GetMeshName()); }
    void CoupleToDipoles(bool status) override
    {
        couple_calls++;
        couple_status = status;
    }
    void SetMagAngle(double, double, Rect rect) override
    {
        setups.push_back("angle");
        last_rect = rect;
    }
    void SetMagFlower(int, DBL3, double, double) override { setups.push_back("flower"); }
    void SetMagDomainWall(int l, int t, double, double) override
    {
        setups.push_back("wall");
        wall_codes = INT2(l, t);
    }
    void SetSkyrmion(int, int, Rect rect) override
    {
        setups.push_back("skyrmion");
        last_rect = rect;
    }
};

// A mesh module that logs its field updates.
class LogModule : public TestModule {
public:
    LogModule(MeshBase* mesh, int id_) : TestModule(mesh, id_) {}
    double UpdateField() override
    {
        log_event("field " + pMesh->GetMeshName());
        return TestModule::UpdateField();
    }
};

// A super-mesh module double: logs messages and field updates; its energy density is fixed.
struct SModConfig {
    // The lists hold module ids and are read when the matching call comes: the first two at
    // construction, the others at each CreateCUDAModule or UpdateConfiguration. A test can thus
    // let a module be made and fail it later. An id in both creation lists gives the error alone.
    std::vector<int> fail_on_create, warn_on_create, fail_gpu, fail_config;
    double energy_density = 2.0;
};
inline SModConfig& smod_config()
{
    static SModConfig c;
    return c;
}

// the stand-in's GPU twin: it computes nothing
class SModDoubleCUDA : public ModulesCUDA {
public:
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override {}
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    void UpdateField() override {}
};

class SModDouble : public Modules, public ProgramState<SModDouble, std::tuple<double>, std::tuple<>> {
public:
    int id;
    double value = 1.5;
    std::vector<int> messages, value_messages;

    // The ProgramState base is built before value is initialized, so it is given the address and
    // must not read through it yet; 1.5 is written afterwards. The SuperMesh pointer is not kept.
    SModDouble(SuperMesh*, int id_) : ProgramState(this, {SavedMember<double>(&value, "value")}), id(id_)
    {
        if (holds(smod_config().fail_on_create, id)) {
            error_on_create.context_texts = {"SModDouble"};
            error_on_create.set_error(ERRCODE_OUTOFMEMORY);
        }
        else if (holds(smod_config().warn_on_create, id)) {
            error_on_create.context_texts = {"SModDouble"};
            error_on_create.warning_code = WARNCODE_CELLSIZE;
        }
    }
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override {}
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        messages.push_back(cfgMessage);
        log_event("smod " + std::to_string(id) + " " + std::to_string(cfgMessage));
        ErrorRecord error(std::string("SModDouble"));
        if (holds(smod_config().fail_config, id)) error.set_error(ERRCODE_OUTOFMEMORY);
        return error;
    }
    void UpdateConfigurationValues(int cfgMessage) override { value_messages.push_back(cfgMessage); }
    ErrorRecord CreateCUDAModule() override
    {
        log_event("gpu smod " + std::to_string(id));
        ErrorRecord error(std::string("SModDouble"));
        if (holds(smod_config().fail_gpu, id)) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        else pModuleCUDA = new SModDoubleCUDA();
        return error;
    }
    double UpdateField() override
    {
        log_event("sfield " + std::to_string(id));
        // Read anew at each call, so a test can change the density between steps.
        energy = smod_config().energy_density;
        return energy;
    }
    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}
};

// A fake GPU: a device list, a query that records selections, a twin that logs its life.
class FakeGpuQuery : public platform::GpuQuery {
public:
    int current = 0;
    std::vector<int> selected;
    // The count follows the shared device list, so a test adds GPUs by filling cudaDeviceList;
    // after SetUp there are none.
    int device_count() const override { return (int)SimulationSharedData::cudaDeviceList.size(); }
    platform::GpuDeviceProperties device_properties(int) const override { return {}; }
    int current_device() const override { return current; }
    bool select_device(int d) override
    {
        selected.push_back(d);
        current = d;
        return true;
    }
    platform::GpuMemoryStatus memory_status() const override { return {3ull << 20, 8ull << 20}; }
};

inline MeshKindRow rec_mesh_kind(int type, const std::string& cls, double h0)
{
    MeshKindRow row;
    row.meshType = type;
    row.className = cls;
    row.h0 = h0;
    // type is captured by value because the row keeps the lambda after this function returns.
    // Without passing it on, each mesh would get the constructor's default,
    // MESHTYPE_FERROMAGNETIC.
    row.make_new = [type](Rect r, DBL3 h, MeshOwner* o) -> MeshBase* { return new RecMesh(r, h, o, type); };
    return row;
}

class SuperMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fill_shared_tables();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        module_config() = TestModuleConfig();
        register_all_test_modules();
        register_module(MOD_ZEEMAN, "Zeeman", [](MeshBase* m) -> Modules* { return new LogModule(m, MOD_ZEEMAN); });

        clear_mesh_kinds();
        register_mesh_kind(rec_mesh_kind(MESHTYPE_FERROMAGNETIC, "FMesh", 5e-9));
        register_mesh_kind(rec_mesh_kind(MESHTYPE_ATOMCUBIC, "Atom_Mesh_Cubic", 2e-10));
        register_standard_mesh_kinds();

        clear_supermesh_module_registrations();
        smod_config() = SModConfig();
        for (const auto& row : supermesh_module_rows()) {
            // The factory runs after the loop has ended, so it holds its own copy of the id. One
            // double class serves every row, told apart by id.
            const int id = row.moduleID;
            register_supermesh_module(id, [id](SuperMesh* sm) -> Modules* { return new SModDouble(sm, id); });
        }
        mesh_failures() = MeshFailures();
        // Restarts the numbering behind the create maps; otherwise a test after one that made two
        // meshes would start at key "2".
        RecMesh::made() = 0;
        SimulationSharedData::cudaEnabled = false;
        SimulationSharedData::cudaDeviceSelect = 0;
        SimulationSharedData::cudaDeviceList.clear();
        events().clear();
    }
    void TearDown() override
    {
        clear_module_registrations();
        clear_supermesh_module_registrations();
        // Takes out a fake query the test may have installed, so that the next test does not run
        // on it.
        platform::set_gpu_query(nullptr);
        SimulationSharedData::cudaDeviceList.clear();
    }

    // Null when the mesh is not a RecMesh. The pointer is good only while the mesh lives.
    static RecMesh* rec(SuperMesh& sm, const std::string& name) { return dynamic_cast<RecMesh*>(sm[name]); }
    static SModDouble* smod(SuperMesh& sm, int id) { return dynamic_cast<SModDouble*>(sm.FindSuperMeshModule(id)); }
    static Rect box(double x, double y, double z) { return Rect(DBL3(), DBL3(x, y, z)); }
};

} // namespace smtest
