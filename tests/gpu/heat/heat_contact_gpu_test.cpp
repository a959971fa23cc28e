// Heat across contacts between meshes on the (emulated) device against the same steps on the CPU:
// bodies cut into meshes in several ways (four cubes in a 2 x 2 block with one of another
// material, an L, unequal cells, a small mesh on a coarse face half a cell off, with Robin
// faces), from an uneven start with a uniform source: the device follows the CPU cell by cell,
// keeps the heat the source gave, in one and two temperatures.

#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/Heat.h"
#include "transport/HeatContacts.h"
#include "transport/SHeat.h"
#include "transport/SHeatCUDA.h"

using namespace gpu_simulation_test;

namespace heat_contact_gpu_test {

struct Piece {
    std::string name;
    std::string rect;   // the addconductor rectangle
    std::string cell;   // the thermal cell
    double K = 46.4, rho = 8740.0, c = 430.0;
};

struct Layout {
    const char* name;
    std::vector<Piece> pieces;
    double alpha;  // Robin faces all round (0: every face insulated)
    int model;
};

class HeatContactGpu : public GpuSimulation {
protected:
    Heat& heat(const std::string& name) { return *dynamic_cast<Heat*>(mesh(name).GetModule(MOD_HEAT)); }
    SHeat& sheat() { return *dynamic_cast<SHeat*>(sim->SMesh.FindSuperMeshModule(MOD_SHEAT)); }

    void build(const Layout& layout, double Q)
    {
        make_simulation();
        for (const Piece& p : layout.pieces) {
            lines({"addconductor " + p.name + " " + p.rect, "tcellsize " + p.name + " " + p.cell, "addmodule " + p.name + " heat",
                   "setparam " + p.name + " thermK " + std::to_string(p.K), "setparam " + p.name + " density " + std::to_string(p.rho),
                   "setparam " + p.name + " shc " + std::to_string(p.c), "setparam " + p.name + " Q " + std::to_string(Q),
                   "robinalpha " + p.name + " " + std::to_string(layout.alpha), "ambient " + p.name + " 280"});
            for (const char* side : {"x", "-x", "y", "-y", "z", "-z"})
                ASSERT_TRUE(heat(p.name).SetInsulatingSides(side, layout.alpha == 0.0)) << side;
            if (layout.model == 2) {
                ASSERT_FALSE(heat(p.name).Set_TMType(2).error_code);
            }
        }
        lines({"delmesh permalloy", "addmodule supermesh sheat"});
    }
    // the uneven start on the CPU temperatures
    void start(const Layout& layout)
    {
        for (const Piece& p : layout.pieces) {
            Mesh& m = mesh(p.name);
            for (int lattice = 0; lattice < layout.model; lattice++) {
                VEC_VC<double>& T = lattice ? m.Temp_l : m.Temp;
                for (int idx = 0; idx < (int)T.linear_size(); idx++) {
                    const DBL3 r = (m.meshRect.s + T.cellidx_to_position(idx)) / nm;
                    T[idx] = 300.0 + 40.0 * std::sin(0.31 * r.x + 0.2) * std::cos(0.17 * r.y) + 25.0 * std::sin(0.23 * r.z) - 20.0 * lattice;
                }
            }
        }
    }
    // the heat steps over the interval on the device or the CPU from the start; the temperatures
    // of each mesh (and the lattice's in two temperatures) after them
    std::vector<std::vector<double>> advance(const Layout& layout, bool gpu, double interval)
    {
        start(layout);
        std::vector<std::vector<double>> out;
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(interval);
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        else {
            EXPECT_FALSE(sim->SMesh.InitializeAllModules());
            sheat().advance(interval);
        }
        for (const Piece& p : layout.pieces)
            for (int lattice = 0; lattice < layout.model; lattice++) {
                const VEC_VC<double>& T = lattice ? mesh(p.name).Temp_l : mesh(p.name).Temp;
                out.emplace_back(T.data(), T.data() + T.linear_size());
            }
        return out;
    }
    // the longest stable step of the run start on the CPU, contact cells included
    double stable_bound(const Layout& layout)
    {
        sheat().set_heat_dT(0.0);
        EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        double bound = INFINITY;
        for (size_t i = 0; i < layout.pieces.size(); i++) {
            const Heat& h = heat(layout.pieces[i].name);
            bound = std::fmin(bound, std::fmin(h.GetStableTimeStep(),
                                               heat_contact::stable_step(sheat().contacts, i, mesh(layout.pieces[i].name).Temp, h.alpha_boundary)));
        }
        return bound;
    }
};

TEST_F(HeatContactGpu, CutBodiesConductAsOnTheCpu)
{
    const Layout layouts[] = {
        {"2 x 2 block, one cube of another material",
         {{"a", "0 0 0 10nm 10nm 10nm", "5nm 5nm 5nm"},
          {"b", "0 10nm 0 10nm 20nm 10nm", "5nm 5nm 5nm", 90.0, 9000.0, 500.0},
          {"c", "0 0 10nm 10nm 10nm 20nm", "5nm 5nm 5nm"},
          {"d", "0 10nm 10nm 10nm 20nm 20nm", "5nm 5nm 5nm"}},
         0.0,
         1},
        {"L of three cubes, Robin faces",
         {{"a", "0 0 0 10nm 10nm 10nm", "5nm 5nm 5nm"}, {"b", "10nm 0 0 20nm 10nm 10nm", "5nm 5nm 5nm", 25.0}, {"c", "0 10nm 0 10nm 20nm 10nm", "5nm 5nm 5nm"}},
         3e8,
         1},
        {"small mesh on a coarse face half a cell off, Robin faces",
         {{"a", "0 0 0 40nm 40nm 10nm", "10nm 10nm 5nm"}, {"b", "15nm 12.5nm 10nm 30nm 27.5nm 20nm", "2.5nm 2.5nm 2.5nm", 100.0, 8000.0}},
         3e8,
         1},
        {"unequal cells, two temperatures",
         {{"a", "0 0 0 20nm 20nm 10nm", "5nm 5nm 5nm"}, {"b", "0 0 10nm 20nm 20nm 20nm", "2.5nm 4nm 2nm", 30.0}},
         0.0,
         2},
    };
    const double Q = 1e18, t = 3e-11;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        build(layout, Q);
        sheat().set_heat_dT(0.5 * stable_bound(layout));
        const auto cpu = advance(layout, false, t);
        const auto gpu = advance(layout, true, t);
        ASSERT_EQ(gpu.size(), cpu.size());
        double content_cpu = 0.0, content_gpu = 0.0, volume = 0.0;
        for (size_t a = 0; a < cpu.size(); a++) {
            ASSERT_EQ(gpu[a].size(), cpu[a].size());
            for (size_t i = 0; i < cpu[a].size(); i++) ASSERT_NEAR(gpu[a][i], cpu[a][i], 2e-4) << "array " << a << " cell " << i;
            if (layout.model == 2) continue;
            const Piece& p = layout.pieces[a];
            const VEC_VC<double>& T = mesh(p.name).Temp;
            const double dV = T.h.x * T.h.y * T.h.z;
            for (size_t i = 0; i < cpu[a].size(); i++) {
                content_cpu += p.rho * p.c * dV * cpu[a][i];
                content_gpu += p.rho * p.c * dV * gpu[a][i];
            }
            volume += dV * cpu[a].size();
        }
        // insulated: the device keeps the heat the source gave, as the CPU does
        if (layout.alpha == 0.0 && layout.model == 1) {
            start(layout);
            double content0 = 0.0;
            for (const Piece& p : layout.pieces) {
                const VEC_VC<double>& T = mesh(p.name).Temp;
                for (size_t i = 0; i < T.linear_size(); i++) content0 += p.rho * p.c * T.h.x * T.h.y * T.h.z * T[i];
            }
            EXPECT_NEAR(content_cpu - content0, Q * volume * t, 1e-11 * content0);
            EXPECT_NEAR(content_gpu - content0, Q * volume * t, 1e-5 * Q * volume * t);
        }
    }
}

} // namespace heat_contact_gpu_test
