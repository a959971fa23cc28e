// A temperature stage from a file, run on the CPU and on the (emulated) device: both hold the
// file's ramp at each step, a line of blanks in the file notwithstanding; a stage whose file
// cannot be read keeps the run from starting on either, with the temperature as it was.

#include "gpu/supermesh/gpu_simulation_support.h"

#include <fstream>

using namespace gpu_simulation_test;

namespace {

class GpuFileStage : public GpuSimulation {
protected:
    // the temperatures of the rows of time and <T>
    std::vector<double> temperatures()
    {
        std::vector<double> T;
        for (const std::string& row : rows_of("rows.txt")) T.push_back(std::stod(row.substr(row.find('\t') + 1)));
        return T;
    }
    // a Tfile stage of 0.5 ps steps on its first file, file.txt
    void stage()
    {
        lines({"setode LLG RK4", "setdt 50fs", "setstage permalloy Tfile", "editstagestop 0 time 5e-13", "setdata time", "adddata permalloy <T>", "editdatasave 0 step", "savedatafile rows.txt", "reset"});
    }
};

} // namespace

TEST_F(GpuFileStage, TheDeviceHoldsTheFilesRampAsTheCpuDoes)
{
    const std::vector<double> ramp = {400, 450, 500, 550};
    std::vector<double> on_cpu;
    for (bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        make_simulation();
        std::filesystem::remove(dir / "rows.txt");
        std::ofstream(dir / "file.txt", std::ios::binary) << "0\t400\n  \n1e-12\t500\n2e-12\t600\n";
        stage();
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
        const std::vector<double> T = temperatures();
        ASSERT_EQ(T.size(), ramp.size());
        // (the device holds the temperature in float)
        for (size_t k = 0; k < T.size(); k++) EXPECT_NEAR(T[k], ramp[k], 1e-5 * ramp[k]) << "step " << k;
        if (!gpu) {
            on_cpu = T;
        }
        else {
            for (size_t k = 0; k < T.size(); k++) EXPECT_NEAR(T[k], on_cpu[k], 1e-5 * ramp[k]) << "step " << k;
        }

        // its file gone and the stage loaded again from a file: no run starts, nothing applied
        lines({"reset", "temperature 300", "savesim staged"});
        std::filesystem::remove(dir / "file.txt");
        std::filesystem::remove(dir / "rows.txt");
        lines({"loadsim staged"});
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        const int iteration = std::stoi(script("*showdata iter")[0]);
        EXPECT_EQ(code_of("run"), ERRCODE_FILE_OPEN);
        wait_for_end();
        EXPECT_EQ(std::stoi(script("*showdata iter")[0]), iteration);
        EXPECT_TRUE(rows_of("rows.txt").empty());
        EXPECT_NEAR(std::stod(script("*showdata <T> permalloy")[0]), 300.0, 1e-4);
    }
}
