#pragma once

// Test doubles of the antiferromagnetic mesh tests: the recording equation of motion with a set
// dM2/dt beside dM/dt, and the fixture that installs it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "meshes/AFMesh.h"
#include "meshes/DipoleMesh.h"
#include "meshes/base/film_test_support.h"
#include "meshes/fmesh/fmesh_test_support.h"

namespace afmtest {

using namespace fmeshtest;

class FakeAFEquation : public RecordingEquation<AFMeshEquation> {
public:
    DBL3 dmdt2;
    DBL3 dMdt2(int) override { return dmdt2; }
};

inline FakeAFEquation& equation_of(AFMesh& mesh) { return dynamic_cast<FakeAFEquation&>(*mesh.meshODE); }

using AFMeshTest = RecordingEquationTest<FakeAFEquation, &set_afmesh_equation_factory>;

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
