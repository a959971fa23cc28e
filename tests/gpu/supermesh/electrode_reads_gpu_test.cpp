// The electrodes' current and resistance, and the reads at rest, on the CPU and on the (emulated)
// device: a spin valve whose ferromagnets are two electric cells thick along the current has the
// resistance of the current density that flows through it; a read at rest leaves every current,
// potential and resistance another read gives as it was.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace electrode_reads_gpu_test {

class ElectrodeReads : public GpuSimulation {
protected:
    std::string cuda(bool gpu) const { return std::string("cuda ") + (gpu ? "1" : "0"); }

    // the values a script client reads for a line
    std::vector<double> values(const std::string& line)
    {
        std::vector<double> v;
        for (const std::string& s : script("*" + line)) v.push_back(std::stod(s));
        EXPECT_FALSE(v.empty()) << line;
        return v;
    }
    void run_to_end()
    {
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
    }
};

// F 10 nm | N 5 nm | F 10 nm across 10 x 10 nm, 1 nm magnetic cells, the default 5 nm electric
// cells (two along the current in each ferromagnet, where the electrodes lie), 10 mV. The charge
// solve gives Ohm's law, L / (sigma A); with the spin accumulation, once the potential and the
// spin accumulation have settled on each other (each field computation solves one after the
// other), the electrodes' current is that of the mean current density in the ferromagnet,
// R = V / (|<Jc>| A) within 1 %. The device reads what the CPU reads.
TEST_F(ElectrodeReads, ASpinValveTwoCellsThickHasTheResistanceOfItsCurrent)
{
    constexpr double V = 0.01, A = 10 * nm * 10 * nm, SIGMA = 7e6, LENGTH = 25 * nm;
    const Strings valve = {"setmesh F1 0 0 0 10nm 10nm 10nm", "cellsize F1 1nm", "addconductor N 10nm 0 0 15nm 10nm 10nm", "cellsize N 1nm",
                           "addmesh F2 15nm 0 0 25nm 10nm 10nm", "cellsize F2 1nm", "delmodule F1 demag", "delmodule F2 demag",
                           "addmodule F1 transport", "addmodule N transport", "addmodule F2 transport", "setdefaultelectrodes",
                           "setpotential 0.01"};
    for (const bool spin : {false, true}) {
        double R_cpu = 0.0;
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(spin ? "LLG-SA" : "charge solve") + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({cuda(gpu)});
            lines(valve);
            if (spin) lines({"setode LLG-SA RK4"});
            for (int k = 0; k < (spin ? 10 : 1); k++) lines({"computefields"});
            ASSERT_EQ(mesh("F1").n_e.x, 2u);
            const double R = values("showdata R").at(0);
            const double Jc = values("showdata <Jc> F1").at(0);
            const double expected = spin ? V / (std::fabs(Jc) * A) : LENGTH / (SIGMA * A);
            std::printf("%s, %s: R %.6g Ohm, V / (<Jc> A) %.6g Ohm\n", spin ? "LLG-SA" : "charge", gpu ? "device" : "CPU", R,
                        V / (std::fabs(Jc) * A));
            EXPECT_NEAR(R, expected, (spin ? 1e-2 : 1e-4) * expected);
            // (read as text of 6 digits)
            EXPECT_NEAR(values("showdata I").at(0), V / R, 1e-5 * V / R);
            if (gpu) EXPECT_NEAR(R, R_cpu, 1e-4 * R_cpu);
            else R_cpu = R;
        }
    }
}

// A film beside a conductor between the default electrodes, read at rest: the resistance, the
// current, the mean current densities and potential read again after reads of energies (which
// initialise the modules and compute the fields for them) are those read before, on the CPU and
// on the device. Before any run with LLG-SA (the conductor's current density has the spin Hall
// terms of the electric field), with a magnetoresistive film (its conductivity follows M and E),
// and after a run with charge pumping (its current follows dM/dt of the last solve).
TEST_F(ElectrodeReads, ReadsAtRestLeaveEveryCurrentAsItWas)
{
    const Strings setup = {"setmesh film 0 0 0 60nm 20nm 4nm", "cellsize film 4nm", "addconductor c 60nm 0 0 120nm 20nm 4nm", "cellsize c 4nm",
                           "delmodule film demag", "addmodule film transport", "addmodule c transport", "setdefaultelectrodes",
                           "setpotential 0.01", "setangle 90 0", "setdt 2fs"};
    struct Case {
        std::string name;
        Strings more;
    };
    const Case cases[] = {
        {"LLG-SA before a run", {"setode LLG-SA RK4"}},
        {"magnetoresistance", {"setode LLG RK4", "setparam film amr 10", "setangle 45 0"}},
        {"charge pumping after a run", {"setode LLG-SA RK4", "setparam film cpump_eff 1", "random film", "editstagestop 0 time 4fs"}},
    };
    const Strings reads = {"showdata R", "showdata I", "showdata <Jc> film", "showdata <Jc> c", "showdata <V> c"};
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(c.name + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({cuda(gpu)});
            lines(setup);
            lines(c.more);
            if (c.name.find("after a run") != std::string::npos) {
                run_to_end();
                if (HasFatalFailure()) return;
            }
            std::vector<std::vector<double>> before;
            for (const std::string& r : reads) before.push_back(values(r));
            for (const char* r : {"showdata e_exch film", "showdata e_total", "showdata e_anis film"}) ASSERT_EQ(code_of(r), 0) << r;
            for (std::size_t i = 0; i < reads.size(); i++) {
                const std::vector<double> after = values(reads[i]);
                ASSERT_EQ(after.size(), before[i].size()) << reads[i];
                double scale = 0.0;
                for (double v : before[i]) scale = std::max(scale, std::fabs(v));
                // (the device's sums add up in an order that varies from run to run)
                for (std::size_t k = 0; k < after.size(); k++)
                    EXPECT_NEAR(after[k], before[i][k], (gpu ? 1e-5 : 1e-12) * scale) << reads[i] << " [" << k << "]";
            }
        }
    }
}

}  // namespace electrode_reads_gpu_test
