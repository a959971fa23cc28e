#pragma once

// The fixture of the atomistic module and Monte Carlo tests: the real modules registered, and
// meshes holding exactly the modules a test asks for.

#include <cmath>
#include <random>
#include <vector>

#include "atom_test_support.h"
#include "atomistic/Atom_Modules.h"

namespace atomtest {

constexpr double MUB_MU0 = 1.16540642720034e-29;

// a vector or pair parameter set to a value without temperature dependence
template <typename P, typename V>
void set_param(P& param, const V& value)
{
    param.value_at_0K = value;
    param.current_value = value;
}

class AtomModulesTest : public AtomTest {
protected:
    void SetUp() override
    {
        AtomTest::SetUp();
        register_atomistic_modules();
    }

    // a mesh of nx x ny x nz cells of 0.3 nm holding the listed modules only, in that order
    std::unique_ptr<Atom_Mesh_Cubic> make_mesh(int nx, int ny, int nz, std::vector<int> modules)
    {
        const double a = 0.3e-9;
        auto mesh = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(nx * a, ny * a, nz * a)), DBL3(a), &aowner);
        mesh->pMod.clear_delete();
        for (int id : modules) EXPECT_EQ(mesh->AddModule(id).error_code, 0) << id;
        return mesh;
    }

    // every non-empty moment random in direction with the length mu_s
    static void randomise(Atom_Mesh_Cubic& mesh, unsigned seed)
    {
        std::mt19937 gen(seed);
        std::normal_distribution<double> g;
        for (size_t i = 0; i < mesh.M1.linear_size(); i++)
            if (mesh.M1.is_not_empty((int)i)) mesh.M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * mesh.mu_s.current_value;
    }

    // the modules initialised and the field evaluated; returns the total energy (J) of the
    // modules, each module's energy density times its non-empty volume
    static double evaluate(Atom_Mesh_Cubic& mesh)
    {
        for (int i = 0; i < mesh.pMod.size(); i++) EXPECT_EQ(mesh.pMod[i]->Initialize().error_code, 0);
        mesh.PrepareNewIteration();
        const double volume = mesh.GetMagneticVolume();
        double E = 0.0;
        for (int i = 0; i < mesh.pMod.size(); i++) E += mesh.pMod[i]->UpdateField() * volume;
        return E;
    }

    static double energy_change(Atom_Mesh_Cubic& mesh, int idx, const DBL3& m)
    {
        double dE = 0.0;
        for (int i = 0; i < mesh.pMod.size(); i++) dE += mesh.pMod[i]->GetEnergyChange(idx, m);
        return dE;
    }
};

}  // namespace atomtest
