#pragma once

// Test doubles of the antiferromagnetic mesh tests: an equation of motion that records its
// messages and gives set dM/dt and dM2/dt, and a fixture that installs it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "meshes/AFMesh.h"
#include "meshes/DipoleMesh.h"
#include "meshes/fmesh/fmesh_test_support.h"

namespace afmtest {

using namespace fmeshtest;

class FakeAFEquation : public AFMeshEquation {
public:
    std::vector<int> messages;
    std::vector<bool> gpu_states;
    DBL3 dmdt, dmdt2;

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
    DBL3 dMdt2(int) override { return dmdt2; }
};

inline FakeAFEquation& equation_of(AFMesh& mesh) { return dynamic_cast<FakeAFEquation&>(*mesh.meshODE); }

class AFMeshTest : public MeshTest {
protected:
    FMeshOwner fowner;
    void SetUp() override
    {
        MeshTest::SetUp();
        set_afmesh_equation_factory([](AFMesh&) { return std::make_unique<FakeAFEquation>(); });
    }
    void TearDown() override
    {
        set_afmesh_equation_factory({});
        MeshTest::TearDown();
    }
};

// true when M2 = -M in every cell, and the two arrays have the same shape
inline bool antiparallel(const AFMesh& mesh)
{
    if (mesh.M.linear_size() != mesh.M2.linear_size()) return false;
    for (size_t i = 0; i < mesh.M.linear_size(); i++) {
        if (mesh.M.is_not_empty((int)i) != mesh.M2.is_not_empty((int)i)) return false;
        if (!(mesh.M2[i] == -mesh.M[i])) return false;
    }
    return true;
}

}  // namespace afmtest
