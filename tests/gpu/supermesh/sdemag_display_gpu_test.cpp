// The shown demagnetising field and energy density of every mesh while the multilayered
// super-mesh demag runs on the (emulated) device, against the CPU module's display arrays: films
// on their own cells (written directly), meshes whose layers go through transfers (several layers
// of one mesh adding into its display), a two-sublattice mesh, the field shown without the energy;
// and an extrapolated evaluation leaves the display empty, as on the CPU.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemagCUDA.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SDemag_DemagCUDA.h"

using namespace gpu_simulation_test;

namespace sdemag_display_test {

struct MeshSpec {
    const char* name;
    int type;
    DBL3 s, e, h;  // nm
};

// One entry per mesh, in the order of names, so index k means the same mesh on the CPU and the GPU
// side. An empty VEC stands for a quantity that is not shown.
struct Shown {
    std::vector<VEC<DBL3>> field;
    std::vector<VEC<double>> density;
};

class SDemagDisplayGpu : public GpuSimulation {
protected:
    std::vector<std::string> names;

    // Looks the module up anew on every call, so nothing is kept from one simulation to the next.
    // The result is dereferenced unchecked: call it only once build has added the module.
    SDemag& sdemag() { return *dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG)); }

    // The ASSERT macros return from this function only, not from the test, so every caller must
    // check HasFatalFailure() before going on.
    void build(const std::vector<MeshSpec>& meshes, const std::vector<std::string>& commands, bool show_energy)
    {
        names.clear();
        for (const MeshSpec& m : meshes) {
            add_mesh(m.name, m.type, Rect(m.s * nm, m.e * nm), m.h * nm);
            names.push_back(m.name);
        }
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        for (const std::string& line : commands) ASSERT_EQ(code_of(line), 0) << line;
        for (std::size_t k = 0; k < names.size(); k++) {
            Mesh& me = mesh(names[k]);
            me.Module_Heff_Display = MOD_SDEMAG_DEMAG;
            // With show_energy false the selector is MOD_ALL instead of the demag module, which
            // gives the case of a field shown without its energy density.
            me.Module_Energy_Display = show_energy ? MOD_SDEMAG_DEMAG : MOD_ALL;
            for (VEC_VC<DBL3>* M : {&me.M, &me.M2}) {
                if (!M->linear_size()) continue;
                for (std::size_t i = 0; i < M->linear_size(); i++) {
                    // Adding the mesh origin makes the texture a function of the absolute
                    // position, so meshes of different cell sizes sample it on the same
                    // coordinates.
                    const DBL3 r = M->cellidx_to_position((int)i) + me.meshRect.s;
                    // The angles vary with the position, the mesh index and the sublattice: a 5 nm
                    // step in x adds 5/13 = 0.38 rad to a, the next mesh 0.9 rad and the second
                    // sublattice 1.5 rad. The vector built from a and b always has the length
                    // Ms_permalloy.
                    const double a = 0.9 * (double)k + r.x / (13 * nm) + r.y / (9 * nm) + (M == &me.M2 ? 1.5 : 0.0), b = 0.5 + r.z / (6 * nm);
                    (*M)[i] = DBL3(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)) * Ms_permalloy;
                }
            }
        }
    }

    // Every layer's UpdateField runs before the super-mesh module's, and the displays are read
    // only after both. Needs the magnetisation set by build.
    Shown cpu_display()
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        for (const std::string& n : names) {
            mesh(n).Heff.set(DBL3());
            if (mesh(n).Heff2.linear_size()) mesh(n).Heff2.set(DBL3());
            for (SDemag_Demag* layer : SDemag::layers_of(&mesh(n))) layer->UpdateField();
        }
        sdemag().UpdateField();
        Shown shown;
        for (const std::string& n : names) {
            // The display is read from the mesh's first layer alone, also when the mesh has
            // several.
            const SDemag_Demag& first = *SDemag::layers_of(&mesh(n)).front();
            shown.field.push_back(first.Module_Heff);
            shown.density.push_back(first.Module_energy);
        }
        return shown;
    }

    // Needs the simulation switched to the device beforehand, since it goes through the modules'
    // device twins. Heff is not reset here because only the display arrays are read.
    Shown gpu_display()
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sdemag().pModuleCUDA->UpdateField();
        Shown shown;
        for (const std::string& n : names) {
            const SDemag_Demag& first = *SDemag::layers_of(&mesh(n)).front();
            const ModulesCUDA& twin = *first.pModuleCUDA;
            // The CPU array is a placeholder: it is overwritten from the device or cleared below,
            // so old CPU values cannot pass for a device result.
            shown.field.push_back(first.Module_Heff);
            if (twin.Module_Heff_size) {
                EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.Module_Heff.dev(), shown.field.back()));
            }
            else shown.field.back().clear();
            shown.density.push_back(first.Module_energy);
            if (twin.Module_energy_size) {
                EXPECT_TRUE(cuVEC<float>::copy_to_cpu(twin.Module_energy.dev(), shown.density.back()));
            }
            else shown.density.back().clear();
        }
        return shown;
    }
};

template <typename T>
double magnitude(const T& v)
{
    // The branch must be chosen at compile time, as a double has no norm().
    if constexpr (std::is_same_v<T, DBL3>) return v.norm();
    else return std::fabs(v);
}

template <typename T>
void expect_equal(const std::vector<VEC<T>>& gpu, const std::vector<VEC<T>>& cpu, const char* what)
{
    ASSERT_EQ(gpu.size(), cpu.size());
    // One scale for all meshes: a largest value of 4e5 allows a difference of 4 in every cell,
    // also in a mesh whose own values are small.
    double scale = 0.0;
    for (const VEC<T>& f : cpu)
        for (const T& v : f.quantity) scale = std::max(scale, magnitude(v));
    for (std::size_t k = 0; k < gpu.size(); k++) {
        ASSERT_EQ(gpu[k].linear_size(), cpu[k].linear_size()) << what << " of mesh " << k;
        // Skipped before the scale is checked: when the energy is not shown every density array is
        // empty and the scale stays 0.
        if (!cpu[k].linear_size()) continue;
        ASSERT_GT(scale, 0.0) << what;
        for (std::size_t i = 0; i < gpu[k].linear_size(); i++)
            ASSERT_LE(magnitude(gpu[k][i] - cpu[k][i]), 1e-5 * scale) << what << " of mesh " << k << ", cell " << i;
    }
}

const int FM = MESHTYPE_FERROMAGNETIC, AFM = MESHTYPE_ANTIFERROMAGNETIC;

TEST_F(SDemagDisplayGpu, EveryMeshShowsTheFieldAndEnergyOfTheCpu)
{
    struct Case {
        const char* name;
        std::vector<MeshSpec> meshes;
        std::vector<std::string> commands;
        bool show_energy;
    };
    // In the third case mesh a is 10 nm thick with 5 nm cells, so it has two cell layers in z.
    const std::vector<Case> cases = {
        {"stacked films on their own cells", {{"a", FM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 5}, {40, 20, 10}, {5, 5, 5}}}, {}, true},
        {"side by side meshes of 5 and 2.5 nm cells", {{"a", FM, {0, 0, 0}, {40, 20, 10}, {5, 5, 5}}, {"b", FM, {40, 0, 0}, {80, 20, 10}, {2.5, 2.5, 2.5}}}, {}, true},
        {"2D layers per z cell layer", {{"a", FM, {0, 0, 0}, {40, 20, 10}, {5, 5, 5}}, {"b", FM, {0, 0, 10}, {40, 20, 15}, {5, 5, 5}}}, {"2dmulticonvolution 2"}, true},
        {"a two-sublattice film, the field shown alone", {{"a", AFM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 5}, {40, 20, 10}, {2.5, 2.5, 2.5}}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_simulation();
        build(c.meshes, c.commands, c.show_energy);
        if (HasFatalFailure()) return;
        const Shown cpu = cpu_display();
        // Without this, two empty displays would compare as equal.
        for (const VEC<DBL3>& f : cpu.field) ASSERT_GT(f.linear_size(), 0u);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        const Shown gpu = gpu_display();
        expect_equal(gpu.field, cpu.field, "field");
        expect_equal(gpu.density, cpu.density, "energy density");
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
}

TEST_F(SDemagDisplayGpu, AnExtrapolatedEvaluationLeavesTheDisplayEmpty)
{
    build({{"a", FM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 5}, {40, 20, 10}, {2.5, 2.5, 5}}}, {}, true);
    if (HasFatalFailure()) return;
    // At level 1 a single stored field is enough to extrapolate from.
    sim->SMesh.SetEvaluationSpeedup(1);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    auto evaluate = [&](double t_ps, bool due) {
        sim->SMesh.odeSolver.time = t_ps * 1e-12;
        sim->SMesh.odeSolver.evalStep = 0;
        sim->SMesh.odeSolver.available = due;
        sdemag().pModuleCUDA->UpdateField();
    };
    // The maximum starts at 0, so a result of exactly 0 means that every cell of every mesh shows
    // a zero field.
    auto largest_shown = [&]() {
        double m = 0.0;
        for (const std::string& n : names) {
            const SDemag_Demag& first = *SDemag::layers_of(&mesh(n)).front();
            VEC<DBL3> H = first.Module_Heff;
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(first.pModuleCUDA->Module_Heff.dev(), H));
            for (const DBL3& v : H.quantity) m = std::max(m, v.norm());
        }
        return m;
    };
    evaluate(1, true);
    // Shows that the display was filled first; otherwise the zero expected below would prove
    // nothing.
    EXPECT_GT(largest_shown(), 0.01 * Ms_permalloy);
    // Not due, and the one slot was filled at 1 ps, so this evaluation extrapolates; the stored
    // count stays 1.
    evaluate(1.5, false);
    ASSERT_EQ(sdemag().num_Hdemag_saved, 1);
    EXPECT_EQ(largest_shown(), 0.0);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

} // namespace sdemag_display_test
