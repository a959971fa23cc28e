#pragma once

// Test doubles of the ferromagnetic and dipole mesh tests: an equation of motion that records
// its messages and gives a set dM/dt, an owner with the moving-mesh, domain-wall and output-data
// settings, and a module with the energy of a uniform applied field.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meshes/DipoleMesh.h"
#include "meshes/FMesh.h"
#include "meshes/base/mesh_test_support.h"

namespace fmeshtest {

using namespace meshtest;

// An equation of motion of a magnetic kind (Base: its equation interface): records what the
// mesh tells it, answers a fixed dM/dt.
template <typename Base>
class RecordingEquation : public Base {
public:
    std::vector<int> messages;
    std::vector<bool> gpu_states;
    DBL3 dmdt;

    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        messages.push_back(cfgMessage);
        return ErrorRecord();
    }
    ErrorRecord SetGPUState(bool status) override
    {
        gpu_states.push_back(status);
        return ErrorRecord();
    }
    DBL3 dMdt(int) override { return dmdt; }
};

using FakeEquation = RecordingEquation<FMeshEquation>;

inline FakeEquation& equation_of(FMesh& mesh) { return dynamic_cast<FakeEquation&>(*mesh.meshODE); }

class FMeshOwner : public TestOwner {
public:
    bool antisymmetric = true;
    double threshold = 0.25;
    int dwpos_component = -1;
    std::vector<std::pair<int, Rect>> output_data;

    bool Get_MoveMeshAntisymmetric() const override { return antisymmetric; }
    double Get_MoveMeshThreshold() const override { return threshold; }
    int Get_dwpos_component() const override { return dwpos_component; }
    std::vector<std::pair<int, Rect>> GetOutputDataRects() const override { return output_data; }
};

// The energy of a uniform applied field H: -mu0 M.H V of a cell (with a zero trial value, the
// energy of the present one); the change of it for a trial value.
class FieldEnergyModule : public TestModule {
public:
    DBL3 H;
    FieldEnergyModule(MeshBase* mesh, int id_, DBL3 H_) : TestModule(mesh, id_), H(H_) {}
    double GetEnergyChange(int idx, DBL3 Mnew) override
    {
        constexpr double mu0 = 1.25663706212e-6;
        const DBL3 hM = pMesh->h;
        const double V = hM.x * hM.y * hM.z;
        const DBL3 Mold = pMesh->M[idx];
        if (Mnew == DBL3()) return -mu0 * (Mold * H) * V;
        return -mu0 * ((Mnew - Mold) * H) * V;
    }
};

// A module whose configuration fails (code 10), registered under an id of choice.
class FailingConfigModule : public TestModule {
public:
    using TestModule::TestModule;
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        messages.push_back(cfgMessage);
        ErrorRecord e(std::string("FailingConfigModule"));
        return e.set_error(ERRCODE_INCORRECTMODCONFIG);
    }
};

// The mesh tests of a magnetic kind: new meshes of it get the recording equation E through the
// kind's factory setter, which is cleared again after each test.
template <typename E, auto set_factory>
class RecordingEquationTest : public MeshTest {
protected:
    FMeshOwner fowner;
    void SetUp() override
    {
        MeshTest::SetUp();
        set_factory([](auto&) { return std::make_unique<E>(); });
    }
    void TearDown() override
    {
        set_factory({});
        MeshTest::TearDown();
    }
};

using FMeshTest = RecordingEquationTest<FakeEquation, &set_fmesh_equation_factory>;

inline bool bitwise_equal(const VEC_VC<DBL3>& a, const VEC_VC<DBL3>& b)
{
    if (a.linear_size() != b.linear_size()) return false;
    for (size_t i = 0; i < a.linear_size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof(DBL3)) != 0) return false;
    return true;
}

}  // namespace fmeshtest
