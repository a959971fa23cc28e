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
#include "services/OVF2.h"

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

// A permalloy film under a copper film, the spin solver driving a current between the
// electrodes at the ends, the permalloy's electric cells finer than its magnetic ones: every row
// of the spin current, the bulk torque and the torque at the contact are non-zero.
const Strings spin_setup = {"meshrect 20e-9 10e-9 5e-9",
                            "cellsize 5e-9",
                            "ecellsize 2.5e-9",
                            "addconductor cu 0 0 5e-9 20e-9 10e-9 10e-9",
                            "cellsize cu 5e-9",
                            "addmodule permalloy transport",
                            "addmodule cu transport",
                            "addmodule supermesh stransport",
                            "setdefaultelectrodes",
                            "setpotential 1e-3",
                            "setode LLG-SA RK4"};

const Strings spin_quantities = {"Jsx", "Jsy", "Jsz", "Ts", "Tsi"};

// what the display of one quantity gave: the cells at full resolution and at a coarser detail
// level (their counts, the coarse cells' centres relative to the mesh), and the profile along the
// film
struct Shown {
    SZ3 full_cells, coarse_cells;
    std::vector<DBL3> full, coarse_centres, coarse;
    std::vector<std::vector<double>> profile;
};

// the values of a display entry's array (single precision on the GPU, double on the CPU)
std::vector<DBL3> values_of(const PhysQ& q)
{
    std::vector<DBL3> v;
    if (q.get_type() == PHYSQTYPE_FLT3) {
        const auto& a = *static_cast<const VEC<VAL3<float>>*>(q.get_data());
        for (std::size_t i = 0; i < a.linear_size(); i++) v.push_back(DBL3(a[i].x, a[i].y, a[i].z));
    }
    else if (q.get_type() == PHYSQTYPE_DBL3) {
        const auto& a = *static_cast<const VEC<DBL3>*>(q.get_data());
        for (std::size_t i = 0; i < a.linear_size(); i++) v.push_back(a[i]);
    }
    return v;
}

class GpuSpinDisplay : public GpuSimulation {
protected:
    static constexpr double coarse = 10e-9;

    void build()
    {
        for (const std::string& line : spin_setup) ASSERT_EQ(code_of(line), 0) << line;
        without_demag("permalloy");
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.3);
    }

    // the quantity displayed and fetched as the window fetches it, at full resolution and at the
    // coarse level, and its profile from dp_getprofile. The GPU samples at the coarse level; the
    // CPU gives its full array at every level, and what the window draws at a display cell is the
    // cell that holds its centre: for the CPU that value at the GPU's display cells' centres.
    Shown show(const std::string& quantity, const std::vector<DBL3>& gpu_centres = {})
    {
        Shown s;
        EXPECT_EQ(code_of("display permalloy " + quantity), 0) << quantity;
        Mesh& m = mesh("permalloy");
        const PhysQ full = m.FetchOnScreenPhysicalQuantity(0.0, false);
        EXPECT_FALSE(full.is_empty()) << quantity;
        s.full_cells = full.size();
        s.full = values_of(full);
        const PhysQ q = m.FetchOnScreenPhysicalQuantity(coarse, false);
        s.coarse_cells = q.size();
        if (gpu_centres.empty()) {
            s.coarse = values_of(q);
            const DBL3 h = q.cellsize();
            const SZ3 n = q.size();
            for (std::size_t i = 0; i < s.coarse.size(); i++)
                s.coarse_centres.push_back(
                    DBL3(((i % n.x) + 0.5) * h.x, (((i / n.x) % n.y) + 0.5) * h.y, ((i / (n.x * n.y)) + 0.5) * h.z));
        }
        else {
            s.coarse_centres = gpu_centres;
            const DBL3 h = full.cellsize();
            const SZ3 n = full.size();
            for (const DBL3& c : gpu_centres) {
                const std::size_t cell = (std::size_t)(c.x / h.x) + n.x * ((std::size_t)(c.y / h.y) + n.y * (std::size_t)(c.z / h.z));
                s.coarse.push_back(cell < s.full.size() ? s.full[cell] : DBL3());
            }
        }
        const Strings returned = script("*dp_getprofile 0 2.5nm 1.25nm 20nm 2.5nm 1.25nm 0");
        EXPECT_TRUE(returned.empty() || returned[0].rfind("ERROR", 0) != 0) << quantity << ": " << returned[0];
        for (int k = 0; k < 4; k++) s.profile.push_back(sim->dpArr[k]);
        return s;
    }
};

// The spin currents and torques shown on the GPU are the CPU's of the same state (the GPU's,
// handed back by cuda 0): the display cells (electric for the spin currents, magnetic for the
// torques) and their values, sampled or not, and the points of a profile, within single
// precision.
TEST_F(GpuSpinDisplay, SpinCurrentsAndTorquesShownOnTheGpuAreTheCpus)
{
    build();
    if (HasFatalFailure()) return;
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_EQ(code_of("computefields"), 0);
    std::vector<Shown> gpu;
    for (const std::string& q : spin_quantities) gpu.push_back(show(q));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const Mesh& m = mesh("permalloy");
    for (std::size_t i = 0; i < spin_quantities.size(); i++) {
        const std::string& q = spin_quantities[i];
        const Shown cpu = show(q, gpu[i].coarse_centres);
        const bool electric = i < 3;
        EXPECT_EQ(gpu[i].full_cells, electric ? m.n_e : m.n) << q;
        EXPECT_EQ(cpu.full_cells, gpu[i].full_cells) << q;
        EXPECT_EQ(gpu[i].coarse_cells, SZ3(2, 1, 1)) << q;
        double largest = 0.0;
        for (const DBL3& v : cpu.full) largest = std::max(largest, v.norm());
        EXPECT_GT(largest, 0.0) << q;
        const double tolerance = 2e-6 * largest;
        ASSERT_EQ(gpu[i].full.size(), cpu.full.size()) << q;
        for (std::size_t k = 0; k < cpu.full.size(); k++)
            EXPECT_NEAR((gpu[i].full[k] - cpu.full[k]).norm(), 0.0, tolerance) << q << " cell " << k;
        ASSERT_EQ(gpu[i].coarse.size(), cpu.coarse.size()) << q;
        for (std::size_t k = 0; k < cpu.coarse.size(); k++)
            EXPECT_NEAR((gpu[i].coarse[k] - cpu.coarse[k]).norm(), 0.0, tolerance) << q << " display cell " << k;
        // the profile: the same distances, one a cell, the values as the display's
        ASSERT_EQ(gpu[i].profile[0].size(), cpu.profile[0].size()) << q;
        EXPECT_EQ(cpu.profile[0].size(), electric ? 9u : 5u) << q;
        for (int c = 0; c < 4; c++)
            for (std::size_t k = 0; k < cpu.profile[0].size(); k++)
                EXPECT_NEAR(gpu[i].profile[c][k], cpu.profile[c][k], c == 0 ? 1e-15 : tolerance)
                    << q << " column " << c << " point " << k;
    }
}

// The k-th copy of the device from now fails (0 disarms), a fault of that copy alone (emulator).
void fail_copy_at([[maybe_unused]] std::size_t k)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_copy(k);
#endif
}

// A film that the GPU has moved on from the CPU's copy: a few steps of precession on the device,
// which the CPU's arrays do not hold until they are copied back.
class GpuStaleCopy : public GpuSimulation {
protected:
    void on_gpu_moved_on()
    {
        ASSERT_EQ(code_of("setangle permalloy 90 10"), 0);
        ASSERT_EQ(code_of("setfield 1e5 0 0"), 0);
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 5e-14"), 0);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        run(true, 30);
    }
    // leaves the faulted device, back to the CPU (the fault forgotten)
    void leave_gpu() { (void)script("*cuda 0"); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
};

// saveovf2mag after any one copy of its read fails: the line fails with the reason and writes
// no file; where no copy failed, the file holds the magnetisation the GPU computed (never the
// CPU's copy from before the steps). After the fault the simulation is on the CPU, and the next
// save writes the one magnetisation the GPU handed back whole, never a mix of two.
TEST_F(GpuStaleCopy, AMagnetisationSaveWhoseCopyFailedWritesNothing)
{
    SKIP_ON_DEVICE();
    on_gpu_moved_on();
    if (HasFatalFailure()) return;
    const VEC_VC<DBL3> stale = mesh("permalloy").M;
    ASSERT_EQ(code_of("saveovf2mag permalloy bin8 fresh.ovf"), 0);
    OVF2 ovf2;
    VEC<DBL3> fresh;
    ASSERT_FALSE(ovf2.Read_OVF2_VEC((dir / "fresh.ovf").string(), fresh));
    ASSERT_GT((fresh[0] - stale[0]).norm(), 1e-3 * Ms_permalloy);
    bool all_copies_failed_once = false;
    for (std::size_t k = 1; k <= 64 && !all_copies_failed_once; k++) {
        SCOPED_TRACE("copy " + std::to_string(k));
        if (k > 1) {
            on_gpu_moved_on();
            if (HasFatalFailure()) return;
        }
        std::filesystem::remove(dir / "out.ovf");
        fail_copy_at(k);
        const Strings returned = script("*saveovf2mag permalloy bin8 out.ovf");
        fail_copy_at(0);
        if (returned.empty() || returned[0].rfind("ERROR", 0) != 0) {
            // the read needs fewer copies than k: every one of them has failed once before
            all_copies_failed_once = true;
            EXPECT_FALSE(gpu_fault());
            VEC<DBL3> saved;
            ASSERT_FALSE(ovf2.Read_OVF2_VEC((dir / "out.ovf").string(), saved));
            for (std::size_t i = 0; i < saved.linear_size(); i++) EXPECT_EQ(saved[i], fresh[i]) << i;
        }
        else {
            ASSERT_EQ(returned.size(), 1u);
            EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_SAVE), 0), 0u) << returned[0];
            EXPECT_NE(returned[0].find("GPU fault in copy"), std::string::npos) << returned[0];
            EXPECT_FALSE(exists("out.ovf"));
            EXPECT_EQ(script("*cuda"), Strings({"0"}));
            ASSERT_EQ(code_of("saveovf2mag permalloy bin8 out.ovf"), 0);
            VEC<DBL3> saved;
            ASSERT_FALSE(ovf2.Read_OVF2_VEC((dir / "out.ovf").string(), saved));
            ASSERT_EQ(saved.linear_size(), stale.linear_size());
            const VEC<DBL3>& whole = saved[0] == stale[0] ? static_cast<const VEC<DBL3>&>(stale) : fresh;
            for (std::size_t i = 0; i < saved.linear_size(); i++) EXPECT_EQ(saved[i], whole[i]) << i;
        }
        leave_gpu();
    }
    EXPECT_TRUE(all_copies_failed_once);
}

// Every other reader of the twins' arrays whose first copy fails fails its line with the reason
// and leaves no file and no values; without the fault the same line succeeds.
TEST_F(GpuStaleCopy, EveryReaderWhoseCopyFailedFailsItsLine)
{
    SKIP_ON_DEVICE();
    struct Reader {
        std::string line;
        int code;
        std::string file;  // the file it writes ("": none)
        bool succeeds;     // the line succeeds without the fault (the test program draws no picture)
    };
    const std::vector<Reader> readers = {
        {"saveovf2 permalloy bin8 shown.ovf", ERRCODE_FILE_SAVE, "shown.ovf", true},
        // saveimage fetches before it draws (savemeshimage without a window draws first, which
        // this program cannot)
        {"saveimage picture", ERRCODE_FILE_SAVE, "picture.png", false},
        {"dp_getprofile 0 2.5nm 2.5nm 10nm 2.5nm 2.5nm 0", ERRCODE_GPU_CRIT, "", true},
        {"dp_getexactprofile permalloy 0 2.5nm 2.5nm 10nm 2.5nm 2.5nm 2.5nm 0", ERRCODE_GPU_CRIT, "", true},
        {"averagemeshrect permalloy", ERRCODE_GPU_CRIT, "", true},
        {"dp_topocharge permalloy", ERRCODE_GPU_CRIT, "", true},
        {"dp_histogram permalloy 0 1", ERRCODE_GPU_CRIT, "", true},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.line);
        for (bool fault : {false, true}) {
            on_gpu_moved_on();
            if (HasFatalFailure()) return;
            for (int k = 0; k < 4; k++) ASSERT_TRUE(sim->dpArr.set_array(k, {1.0}));
            fail_copy_at(fault ? 1 : 0);
            const Strings returned = script("*" + r.line);
            fail_copy_at(0);
            const bool failed = !returned.empty() && returned[0].rfind("ERROR", 0) == 0;
            if (!fault) {
                EXPECT_EQ(failed, !r.succeeds) << (failed ? returned[0] : std::string());
                EXPECT_FALSE(gpu_fault());
            }
            else {
                ASSERT_TRUE(failed);
                EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(r.code), 0), 0u) << returned[0];
                EXPECT_NE(returned[0].find("GPU fault in copy"), std::string::npos) << returned[0];
                if (!r.file.empty()) {
                    EXPECT_FALSE(exists(r.file));
                }
                // no profile or histogram from the faulted read
                for (int k = 0; k < 2; k++) {
                    EXPECT_TRUE(sim->dpArr[k].empty() || sim->dpArr[k] == std::vector<double>{1.0}) << k;
                }
            }
            if (!r.file.empty()) std::filesystem::remove(dir / r.file);
            leave_gpu();
        }
    }
}

} // namespace display_save_gpu_test
