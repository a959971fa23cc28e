// The displayed quantity saved to an OVF 2.0 file with the GPU on: for every quantity a mesh
// offers (and for a module's field and energy shown, present or not), the file the GPU writes is
// the CPU's, its header the same text (geometry included) and its values equal within single
// precision; where the CPU writes no file, the GPU fails with the same code and writes none.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace display_save_gpu_test {

struct SaveCase {
    SaveCase(std::string mesh_, std::string quantity_, std::string module_ = "none", double tolerance_ = 1e-6,
             std::string family_ = "")
        : mesh(std::move(mesh_)), quantity(std::move(quantity_)), module(std::move(module_)), tolerance(tolerance_),
          family(std::move(family_))
    {}
    std::string mesh, quantity;
    // the module whose field and energy are shown ("none": the totals)
    std::string module;
    // Values agree within this fraction of the largest value of the cases of the same family
    // (the case alone when it has none): the rounding of single precision, or for what the spin
    // solver gives, its convergence (it stops at a relative change of 1e-6 on both sides, from
    // sums in different precision; the three spin-current rows share one scale, as a component
    // across the polarisation is at the noise of the others).
    double tolerance;
    std::string family;
};

constexpr double solved = 1e-4;

// what one save left: the code the script client saw and the file's bytes (empty: no file)
struct Saved {
    int code = 0;
    bool written = false;
    std::string header, data;
};

// a permalloy film of 4 x 2 x 1 cells with every field module and arrays of its own (transport
// between electrodes, heat), and an antiferromagnetic film apart from it
const Strings setup = {"meshrect 20e-9 10e-9 5e-9",
                       "cellsize 5e-9",
                       "addafmesh afm 40e-9 0 0 60e-9 10e-9 5e-9",
                       "cellsize afm 5e-9",
                       "delmodule afm demag",
                       "addmodule permalloy aniuni",
                       "addmodule permalloy transport",
                       "addmodule permalloy heat",
                       "addmodule supermesh stransport",
                       "setdefaultelectrodes",
                       "setpotential 0.01",
                       "setheatdt 1e-13",
                       "setode LLG-SA RK4",
                       "setparamvar permalloy Ms equation 1+x/40e-9",
                       "setdisplayedparamsvar permalloy Ms",
                       "setfield 5e4 30 20"};

const std::vector<SaveCase> cases = {
    {"permalloy", "M"},        {"permalloy", "Heff"},     {"permalloy", "Ed"},       {"permalloy", "Jc"},
    {"permalloy", "V"},        {"permalloy", "elC"},      {"permalloy", "S", "none", solved},
    {"permalloy", "Jsx", "none", solved, "Js"}, {"permalloy", "Jsy", "none", solved, "Js"},
    {"permalloy", "Jsz", "none", solved, "Js"}, {"permalloy", "Ts", "none", solved}, {"permalloy", "Tsi", "none", solved},
    {"permalloy", "Temp"},     {"permalloy", "u"},        {"permalloy", "S_d"},      {"permalloy", "S_od"},
    {"permalloy", "ParamVar"}, {"permalloy", "Roughness"}, {"permalloy", "Cust_V"},  {"permalloy", "Cust_S"},
    {"permalloy", "Heff", "aniuni"}, {"permalloy", "Ed", "aniuni"}, {"permalloy", "Heff", "exchange"},
    // a module the mesh does not hold: nothing is shown, nothing can be saved
    {"permalloy", "Heff", "anicubi"}, {"permalloy", "Ed", "anicubi"},
    {"afm", "M"},    {"afm", "M2"},   {"afm", "M12"},  {"afm", "Heff"}, {"afm", "Heff2"}, {"afm", "Heff12"},
    {"afm", "Ed"},   {"afm", "Ed2"},  {"afm", "Temp"}, {"afm", "Ed2", "aniuni"}, {"afm", "Heff2", "aniuni"},
    {"afm", "Heff", "anicubi"},
};

class GpuDisplaySave : public GpuSimulation {
protected:
    void build()
    {
        for (const std::string& line : setup) ASSERT_EQ(code_of(line), 0) << line;
        without_demag("permalloy");
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.3);
        VEC_VC<DBL3>& M = mesh("afm").M;
        VEC_VC<DBL3>& M2 = mesh("afm").M2;
        for (std::size_t i = 0; i < M.linear_size(); i++) {
            M[i] = DBL3(std::cos(0.5 * i), std::sin(0.5 * i), 0.2) * 8e5;
            M2[i] = -M[i];
        }
    }

    Saved save(const SaveCase& c, const std::string& name)
    {
        Saved s;
        const std::filesystem::path file = dir / (name + ".ovf");
        std::filesystem::remove(file);
        s.code = code_of("saveovf2 " + c.mesh + " bin8 " + file.string());
        std::ifstream in(file, std::ios::binary);
        if (!in) return s;
        s.written = true;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string begin = "# Begin: data binary 8\n";
        const std::size_t at = bytes.find(begin);
        if (at == std::string::npos) return s;
        s.header = bytes.substr(0, at);
        // the title line names the file, which differs
        const std::size_t title = s.header.find("# Title: ");
        if (title != std::string::npos) s.header.erase(title, s.header.find('\n', title) - title);
        const std::size_t end = bytes.find("# End: data binary 8", at);
        s.data = bytes.substr(at + begin.size(), end == std::string::npos ? std::string::npos : end - at - begin.size());
        return s;
    }

    // everything saved with the state computed on the CPU, or on the device (the modules are
    // initialised after the display is chosen: a module holds its own field and energy arrays
    // while they are shown)
    std::vector<Saved> save_all(bool gpu)
    {
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        std::vector<Saved> saved;
        for (std::size_t i = 0; i < cases.size(); i++) {
            const SaveCase& c = cases[i];
            EXPECT_EQ(code_of("displaymodule " + c.mesh + " " + c.module), 0) << c.module;
            EXPECT_EQ(code_of("display " + c.mesh + " " + c.quantity), 0) << c.quantity;
            if (i == 0 || c.module != cases[i - 1].module || c.mesh != cases[i - 1].mesh) {
                const ErrorRecord e = gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules();
                EXPECT_FALSE(e) << e.info();
                if (gpu) sim->SMesh.ComputeFieldsCUDA();
                else sim->SMesh.ComputeFields();
            }
            saved.push_back(save(c, (gpu ? "gpu" : "cpu") + std::to_string(i)));
        }
        return saved;
    }
};

// the 8-byte numbers after the check value
std::vector<double> numbers(const std::string& data)
{
    std::vector<double> v(data.size() >= 8 ? (data.size() - 8) / 8 : 0);
    if (!v.empty()) std::memcpy(v.data(), data.data() + 8, v.size() * 8);
    return v;
}

TEST_F(GpuDisplaySave, EveryQuantitySavedOnTheGpuIsTheCpusFileOrFailsAsOnTheCpu)
{
    // the same start on both sides (the heat and transport solvers go on at each field computation)
    build();
    if (HasFatalFailure()) return;
    const std::vector<Saved> cpu = save_all(false);
    make_simulation();
    build();
    if (HasFatalFailure()) return;
    const std::vector<Saved> gpu = save_all(true);
    auto largest = [&](std::size_t i) {
        double m = 0.0;
        for (std::size_t j = 0; j < cases.size(); j++)
            if (j == i || (!cases[i].family.empty() && cases[j].family == cases[i].family))
                for (double x : numbers(cpu[j].data)) m = std::max(m, std::abs(x));
        return m;
    };
    int files = 0;
    for (std::size_t i = 0; i < cases.size(); i++) {
        const std::string what = cases[i].mesh + " " + cases[i].quantity + " (" + cases[i].module + ")";
        EXPECT_EQ(gpu[i].code, cpu[i].code) << what;
        EXPECT_EQ(gpu[i].written, cpu[i].written) << what;
        // a failed save writes no file
        if (cpu[i].code) {
            EXPECT_FALSE(cpu[i].written) << what;
        }
        if (!cpu[i].written || !gpu[i].written) continue;
        files++;
        EXPECT_EQ(gpu[i].header, cpu[i].header) << what;
        const std::vector<double> a = numbers(cpu[i].data), b = numbers(gpu[i].data);
        ASSERT_EQ(a.size(), b.size()) << what;
        const double tolerance = cases[i].tolerance * largest(i) + 1e-30;
        for (std::size_t k = 0; k < a.size(); k++) EXPECT_NEAR(b[k], a[k], tolerance) << what << ": value " << k;
    }
    // the fixture fills most of what the table shows: the comparison is not one of failures alone
    EXPECT_GT(files, 20);
}

} // namespace display_save_gpu_test
