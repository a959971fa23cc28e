#pragma once

// Test doubles and checks shared by the module tests: the magnetic test kind with an exchange-
// coupling switch and a record of its Curie-temperature set-ups, a fixture with the local
// modules registered, and the energy-change check every module must pass.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "meshes/base/mesh_test_support.h"
#include "modules/LocalModules.h"

namespace modtest {

constexpr double mu0 = 1.256637061435916e-6;

class ModuleTestMesh : public meshtest::TestMagMesh {
public:
    bool exchange_coupling = false;
    int curie_setups = 0;

    ModuleTestMesh(Rect rect, DBL3 h_, MeshOwner* owner, int type = MESHTYPE_FERROMAGNETIC)
        : TestMagMesh(rect, h_, owner, type == MESHTYPE_ANTIFERROMAGNETIC, type)
    {}

    void SetMeshExchangeCoupling(bool status) override { exchange_coupling = status; }
    bool GetMeshExchangeCoupling() override { return exchange_coupling; }
    void SetCurieTemperature(double, bool) override { curie_setups++; }

    // M(c) = f(position of the cell centre, relative to the mesh), on every cell
    void set_M(const std::function<DBL3(DBL3)>& f, bool second = false)
    {
        VEC_VC<DBL3>& m = second ? M2 : M;
        for (int k = 0; k < (int)n.z; k++)
            for (int j = 0; j < (int)n.y; j++)
                for (int i = 0; i < (int)n.x; i++)
                    m[i + (j + k * (int)n.y) * (int)n.x] = f(DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z));
    }
    // a random moment of length between 0.5 Ms and 1.5 Ms in every cell
    void set_M_random(std::mt19937& rng, bool second = false)
    {
        std::uniform_real_distribution<double> u(-1.0, 1.0), len(0.5, 1.5);
        VEC_VC<DBL3>& m = second ? M2 : M;
        for (size_t i = 0; i < m.linear_size(); i++) {
            DBL3 v(u(rng), u(rng), u(rng));
            m[i] = v.normalized() * (Ms.current_value * len(rng));
        }
    }
};

template <typename P, typename V>
void set_param(P& p, V v)
{
    p.value_at_0K = v;
    p.current_value = v;
}

// The module's field alone: Heff zeroed, the module updated; returns the energy density.
inline double update_alone(Mesh& mesh, Modules& module)
{
    mesh.Heff.set(DBL3());
    if (mesh.Heff2.linear_size()) mesh.Heff2.set(DBL3());
    return module.UpdateField();
}

inline double relative_difference(const DBL3& a, const DBL3& b, double scale)
{
    return (a - b).norm() / scale;
}

// GetEnergyChange(c, m') against N·V times the change of the energy density UpdateField
// returns when M(c) becomes m' (rescaled to |M(c)| when asked), over some cells and trial moments.
inline void expect_energy_change_matches(Mesh& mesh, Modules& module, bool rescale, std::mt19937& rng, double tolerance = 1e-9)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double NV = mesh.M.get_nonempty_cells() * mesh.h.x * mesh.h.y * mesh.h.z;
    for (int trial = 0; trial < 6; trial++) {
        const int c = (int)(rng() % mesh.M.linear_size());
        const DBL3 m_trial = DBL3(u(rng), u(rng), u(rng)) * mesh.Ms.current_value;
        const DBL3 M_old = mesh.M[c];
        const double e_before = update_alone(mesh, module);
        const double dE = module.GetEnergyChange(c, m_trial);
        mesh.M[c] = rescale ? m_trial.normalized() * M_old.norm() : m_trial;
        const double e_after = update_alone(mesh, module);
        mesh.M[c] = M_old;
        const double expected = (e_after - e_before) * NV;
        EXPECT_NEAR(dE, expected, tolerance * std::max(std::fabs(expected), std::fabs(e_before) * NV * 1e-3))
            << "cell " << c << " trial " << trial;
    }
}

// the shared tables filled, the local modules registered, one owner
class ModuleTest : public ::testing::Test {
protected:
    meshtest::TestOwner owner;
    std::mt19937 rng{12345};

    void SetUp() override
    {
        meshtest::fill_shared_tables();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        register_local_modules();
    }
    void TearDown() override
    {
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
    }

    std::unique_ptr<ModuleTestMesh> make_mesh(const std::string& name, Rect rect, DBL3 h, int type = MESHTYPE_FERROMAGNETIC)
    {
        auto mesh = std::make_unique<ModuleTestMesh>(rect, h, &owner, type);
        owner.add(name, mesh.get());
        return mesh;
    }
};

}  // namespace modtest
