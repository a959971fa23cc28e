#pragma once

// The test owner and fixture of the transport tests: an owner that answers the two time-advance
// questions of the transport solver and passes its messages on to its super-mesh modules, and a
// fixture that registers the transport modules and builds meshes, modules and electrodes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "meshes/MetalMesh.h"
#include "meshes/ModuleTable.h"
#include "modules/module_test_support.h"
#include "transport/Heat.h"
#include "transport/SHeat.h"
#include "transport/STransport.h"
#include "transport/Transport.h"
#include "transport/TransportModules.h"

namespace transporttest {

using modtest::ModuleTestMesh;
using modtest::set_param;

// the Bohr magneton over the electron charge, and the gyromagnetic ratio times mu0 (SI)
inline constexpr double MUB_E = 5.788381608e-5, GAMMA = 221276.1569;

// an owner with the two time-advance answers the transport solver asks for, which passes its
// messages to its own modules after the meshes
class TransportOwner : public meshtest::TestOwner {
public:
    bool sa_equation = false;
    bool step_complete = true;
    double time_step = 0.0;
    bool IsSAEquation() const override { return sa_equation; }
    bool IsTimeStepComplete() const override { return step_complete; }
    double GetTimeStep() const override { return time_step; }
    // the notices given to the run
    std::vector<std::string> notices;
    void PostRunNotice(const std::string& text) override { notices.push_back(text); }
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        ErrorRecord error = TestOwner::UpdateConfiguration(cfgMessage);
        for (int i = 0; i < supermesh_modules.size() && !error.error_code; i++) error = supermesh_modules[i]->UpdateConfiguration(cfgMessage);
        return error;
    }
    void UpdateConfigurationValues(int cfgMessage) override
    {
        TestOwner::UpdateConfigurationValues(cfgMessage);
        for (int i = 0; i < supermesh_modules.size(); i++) supermesh_modules[i]->UpdateConfigurationValues(cfgMessage);
    }
};

// The fixture over an owner of the tests' choice (the heat tests' owner steps in time).
template <typename Owner>
class TransportTestOn : public ::testing::Test {
protected:
    Owner owner;
    std::vector<std::unique_ptr<ModuleTestMesh>> meshes;

    void SetUp() override
    {
        meshtest::fill_shared_tables();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        register_transport_modules();
        SimulationSharedData::static_transport_solver = false;
        SimulationSharedData::disabled_transport_solver = false;
    }
    void TearDown() override
    {
        owner.supermesh_modules.clear_delete();
        meshes.clear();
        metals.clear();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        SimulationSharedData::static_transport_solver = false;
        SimulationSharedData::disabled_transport_solver = false;
    }

    std::vector<std::unique_ptr<MetalMesh>> metals;

    ModuleTestMesh& mesh(Rect rect, DBL3 h, int type = MESHTYPE_FERROMAGNETIC, double sigma = 7e6)
    {
        meshes.push_back(std::make_unique<ModuleTestMesh>(rect, h, &owner, type));
        ModuleTestMesh& m = *meshes.back();
        owner.add("m" + std::to_string(meshes.size()), &m);
        set_param(m.elecCond, sigma);
        return m;
    }
    // a metal mesh (no magnetisation)
    MetalMesh& metal(Rect rect, DBL3 h, double sigma = 7e6)
    {
        metals.push_back(std::make_unique<MetalMesh>(rect, h, &owner));
        MetalMesh& m = *metals.back();
        m.h_e = h;
        EXPECT_FALSE(m.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code);
        owner.add("n" + std::to_string(metals.size()), &m);
        set_param(m.elecCond, sigma);
        return m;
    }
    static Heat& heat(Mesh& m)
    {
        if (!m.IsModuleSet(MOD_HEAT)) {
            EXPECT_FALSE(m.AddModule(MOD_HEAT).error_code);
        }
        return *dynamic_cast<Heat*>(m.GetModule(MOD_HEAT));
    }
    SHeat& sheat()
    {
        for (int i = 0; i < owner.supermesh_modules.size(); i++)
            if (auto* s = dynamic_cast<SHeat*>(owner.supermesh_modules[i])) return *s;
        owner.supermesh_modules.push_back(new SHeat(&owner), MOD_SHEAT);
        return sheat();
    }
    static Transport& transport(Mesh& m)
    {
        if (!m.IsModuleSet(MOD_TRANSPORT)) {
            EXPECT_FALSE(m.AddModule(MOD_TRANSPORT).error_code);
        }
        return *dynamic_cast<Transport*>(m.GetModule(MOD_TRANSPORT));
    }
    STransport& stransport()
    {
        if (owner.supermesh_modules.empty()) owner.supermesh_modules.push_back(new STransport(&owner), MOD_STRANSPORT);
        return *dynamic_cast<STransport*>(owner.supermesh_modules[0]);
    }
    // two electrodes on the x ends of the rectangle, the first the ground
    void x_electrodes(STransport& st, Rect r)
    {
        st.AddElectrode(0.0, Rect(r.s, DBL3(r.s.x, r.e.y, r.e.z)));
        st.DesignateGround(0);
        st.AddElectrode(0.0, Rect(DBL3(r.e.x, r.s.y, r.s.z), r.e));
    }
    // a potential applied and solved from scratch as the run's start does
    void solve(STransport& st, double V)
    {
        st.SetPotential_Command(V, true);
        st.Uninitialize();
        (void)st.Initialize();
    }
};

using TransportTest = TransportTestOn<TransportOwner>;

}  // namespace transporttest
