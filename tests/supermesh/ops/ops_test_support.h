#pragma once

// Fixtures of the super-mesh operation tests: the recording doubles of the super-mesh tests, and
// a super-mesh built from the real mesh kinds and modules for the tests that need physics.

#include "test_units.h"
#include <gtest/gtest.h>

#include "demag/DemagModules.h"
#include "meshes/HeatBase.h"
#include "modules/LocalModules.h"
#include "modules/Roughness.h"
#include "supermesh/supermesh_test_support.h"

namespace opstest {

using namespace smtest;


inline Rect nm_rect(double sx, double sy, double sz, double ex, double ey, double ez)
{
    return Rect(DBL3(sx, sy, sz) * nm, DBL3(ex, ey, ez) * nm);
}

inline void expect_rect_near(const Rect& a, const Rect& b, double tol = 1e-15)
{
    EXPECT_NEAR(a.s.x, b.s.x, tol);
    EXPECT_NEAR(a.s.y, b.s.y, tol);
    EXPECT_NEAR(a.s.z, b.s.z, tol);
    EXPECT_NEAR(a.e.x, b.e.x, tol);
    EXPECT_NEAR(a.e.y, b.e.y, tol);
    EXPECT_NEAR(a.e.z, b.e.z, tol);
}

inline int count_context(const ErrorRecord& e, const std::string& text)
{
    int n = 0;
    for (const auto& t : e.context_texts) n += (t == text);
    return n;
}

// A heat module double: records what it was asked and can fail its reconfiguration.
class HeatDouble : public HeatBase {
public:
    std::vector<int> messages;
    int robin_calls = 0;
    int fail_code = 0;

    explicit HeatDouble(MeshBase* mesh) : HeatBase(mesh) {}

    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override {}
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        messages.push_back(cfgMessage);
        ErrorRecord error(std::string("HeatDouble"));
        if (cfgMessage == CONFIGCHANGE_TEMPERATUREMODEL && fail_code) error.set_error(fail_code);
        return error;
    }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override { return ErrorRecord(); }
    double UpdateField() override { return 0.0; }

    void IterateHeatEquation_1TM(double) override {}
    void IterateHeatEquation_2TM(double) override {}
    double CMBND_FluxSource_Sec(DBL3, DBL3) const override { return 0.0; }
    double CMBND_FluxSource_Pri(int) const override { return 0.0; }
    double CMBND_Coefficient_Sec(DBL3, DBL3) const override { return 0.0; }
    double CMBND_Coefficient_Pri(int) const override { return 0.0; }
    double CMBND_SecondDerivative_Sec(DBL3, DBL3) const override { return 0.0; }
    double CMBND_SecondDerivative_Pri(int) const override { return 0.0; }
    void SetBaseTemperature(double) override {}
    void ShiftTemperatureX(double) override {}
    void SetRobinBoundaryConditions() override { robin_calls++; }
};

inline HeatDouble* heat_of(MeshBase* mesh)
{
    for (int i = 0; i < mesh->pMod.size(); i++)
        if (auto* h = dynamic_cast<HeatDouble*>(mesh->pMod[i])) return h;
    return nullptr;
}

// Stands for an atomistic mesh: it reports itself atomistic, but keeps its micromagnetic
// parameter set for its own configuration.
class AtomLikeMesh : public RecMesh {
public:
    AtomLikeMesh(Rect rect, DBL3 h_, MeshOwner* owner) : RecMesh(rect, h_, owner, MESHTYPE_ATOMCUBIC) { meshBaseType = 1; }
    int curie_calls = 0;
    ~AtomLikeMesh() override { meshBaseType = 0; }
    void SetCurieTemperature(double, bool) override { curie_calls++; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        meshBaseType = 0;
        ErrorRecord error = RecMesh::UpdateConfiguration(cfgMessage);
        meshBaseType = 1;
        return error;
    }
    void SetBaseTemperature(double Temperature, bool clear_equation) override
    {
        meshBaseType = 0;
        RecMesh::SetBaseTemperature(Temperature, clear_equation);
        meshBaseType = 1;
    }
};

// The recording doubles, with the heat double registered as the heat module and the atomistic
// stand-in as the atomistic kind.
class OpsTest : public SuperMeshTest {
protected:
    void SetUp() override
    {
        SuperMeshTest::SetUp();
        register_module(MOD_HEAT, "Heat", [](MeshBase* m) -> Modules* { return new HeatDouble(m); });
        MeshKindRow atoms = rec_mesh_kind(MESHTYPE_ATOMCUBIC, "Atom_Mesh_Cubic", 2e-10);
        atoms.make_new = [](Rect r, DBL3 h, MeshOwner* o) -> MeshBase* { return new AtomLikeMesh(r, h, o); };
        register_mesh_kind(atoms);
    }
};

// The real mesh kinds, mesh modules and super-mesh modules.
class RealOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fill_shared_tables();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        clear_mesh_kinds();
        register_standard_mesh_kinds();
        register_local_modules();
        register_demag_modules();
        register_roughness_module();
        clear_supermesh_module_registrations();
        register_standard_supermesh_modules();
        SimulationSharedData::cudaEnabled = false;
    }
    void TearDown() override
    {
        clear_module_registrations();
        clear_supermesh_module_registrations();
    }
    static Mesh* mesh(SuperMesh& sm, const std::string& name) { return dynamic_cast<Mesh*>(sm[name]); }
    // the atomistic stand-in beside the real kinds
    static void register_atom_like_kind()
    {
        MeshKindRow atoms = rec_mesh_kind(MESHTYPE_ATOMCUBIC, "Atom_Mesh_Cubic", 2e-10);
        atoms.make_new = [](Rect r, DBL3 h, MeshOwner* o) -> MeshBase* { return new AtomLikeMesh(r, h, o); };
        register_mesh_kind(atoms);
    }
};

} // namespace opstest
