/*
 * Builds a real Atom_Mesh_Cubic around doubles, so that a test can see which configuration
 * messages the mesh passes on and in what order. AtomTest::SetUp has to run before a mesh is made,
 * because it registers the module creators and sets the equation factory that construction draws
 * on. Each mesh then owns its own recording equation, which equation_of recovers from the mesh.
 * The saved and load helpers pass a mesh through text, and bitwise_equal compares the moments that
 * come back.
 */
#pragma once

// Test doubles of the atomistic mesh tests: the base test module registered under the atomistic
// class names, an equation that records its messages, and an owner with the moving-mesh settings.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "meshes/base/mesh_test_support.h"
#include "modules/ZeemanBase.h"

namespace atomtest {

using namespace meshtest;

// physical constants (SI): gyromagnetic ratio times mu0, Bohr magneton, Boltzmann constant
inline constexpr double GAMMA = 221276.1569;
inline constexpr double MUB = 9.27400968e-24;
inline constexpr double KB = 1.3806488e-23;

class RecordingEquation : public Atom_DifferentialEquation {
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

// The reference cast throws std::bad_cast when the mesh's equation is of another type, as with a
// mesh made under a different factory.
inline RecordingEquation& equation_of(Atom_Mesh_Cubic& mesh) { return dynamic_cast<RecordingEquation&>(*mesh.meshODE); }

class AtomOwner : public TestOwner {
public:
    bool antisymmetric = true;
    double threshold = 0.25;
    bool Get_MoveMeshAntisymmetric() const override { return antisymmetric; }
    double Get_MoveMeshThreshold() const override { return threshold; }
};

// A module whose configuration fails (code 10).
class FailingConfigModule : public TestModule {
public:
    using TestModule::TestModule;
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        // The message is recorded before the error is returned, so a failed call still leaves a
        // trace.
        messages.push_back(cfgMessage);
        ErrorRecord e(std::string("FailingConfigModule"));
        return e.set_error(ERRCODE_INCORRECTMODCONFIG);
    }
};

// An applied-field module that records the base temperature it is given.
class RecordingZeeman : public TestModule, public ZeemanBase {
public:
    // Stays at -1 until the mesh passes a base temperature on, which tells "not called" from a
    // real value.
    double Tb = -1.0;
    using TestModule::TestModule;
    void RefreshEquationConstants(bool) override {}
    void SetField(DBL3) override {}
    DBL3 GetField() override { return DBL3(); }
    ErrorRecord SetFieldEquation(std::string, int) override { return ErrorRecord(); }
    ErrorRecord SetFieldFromOVF2(std::string) override { return ErrorRecord(); }
    void SetEquationConstant_Tb(double Tbase) override { Tb = Tbase; }
};

inline void register_atom_test_modules()
{
    register_test_modules({{MOD_DEMAG_N, "Atom_Demag_N"},
                           {MOD_DEMAG, "Atom_Demag"},
                           {MOD_DIPOLEDIPOLE, "Atom_DipoleDipole"},
                           {MOD_EXCHANGE, "Atom_Exchange"},
                           {MOD_DMEXCHANGE, "Atom_DMExchange"},
                           {MOD_ZEEMAN, "Atom_Zeeman"},
                           {MOD_ANIUNI, "Atom_Anisotropy_Uniaxial"}});
}

class AtomTest : public MeshTest {
protected:
    AtomOwner aowner;
    void SetUp() override
    {
        MeshTest::SetUp();
        register_atom_test_modules();
        set_atom_cubic_equation_factory([](Atom_Mesh_Cubic&) { return std::make_unique<RecordingEquation>(); });
    }
    void TearDown() override
    {
        // The factory is set through a free function and would outlast the fixture, so it is
        // emptied here.
        set_atom_cubic_equation_factory({});
        MeshTest::TearDown();
    }
};

inline std::string saved(const Atom_Mesh_Cubic& mesh)
{
    std::ostringstream os(std::ios::binary);
    mesh.save_state(os);
    // The closing line is added here, after the mesh's own state, so the text handed to load has
    // it.
    os << state_text::END_TYPE << "\n";
    return os.str();
}

inline bool load(Atom_Mesh_Cubic& mesh, const std::string& text)
{
    std::istringstream is(text, std::ios::binary);
    return mesh.load_state(is);
}

inline bool bitwise_equal(const VEC_VC<DBL3>& a, const VEC_VC<DBL3>& b)
{
    // Only the cell counts are compared, not the grid shape: 2 x 3 x 1 and 3 x 2 x 1 cells would
    // pass. The memcmp below is stricter than ==, since it tells 0.0 from -0.0.
    if (a.linear_size() != b.linear_size()) return false;
    for (size_t i = 0; i < a.linear_size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof(DBL3)) != 0) return false;
    return true;
}

}  // namespace atomtest
