// Heat flow across contacts between meshes: a body cut into meshes conducts heat as one body.
// Bodies cut in several ways (four cubes in a 2 x 2 block, quadrants, an L, cuts along x and z,
// eight cubes meeting at a point, a thin middle mesh, unequal cells, a small mesh on a coarse
// face) keep their heat to rounding at any heat step below the stable one, a uniform source
// heats every cell at Q / (rho C), an aligned cut steps as the same body in one mesh (Robin
// faces and two temperatures included), a Robin face loses heat only where no mesh covers it,
// the stable step counts the contact faces, and the Joule heat of bars in series is all kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "modules/module_test_support.h"
#include "transport/Heat.h"
#include "transport/HeatContacts.h"
#include "transport/SHeat.h"
#include "transport/STransport.h"
#include "transport/transport_test_support.h"

namespace heat_contact_test {

using modtest::ModuleTestMesh;
using modtest::set_param;

constexpr double nm = 1e-9;

// an owner whose solver steps are whole steps of a chosen length
class SteppingOwner : public transporttest::TransportOwner {
public:
    double time = 0.0;
    SteppingOwner() { time_step = 1e-12; }
    double GetSubStepTime() const override { return time; }
    bool StepAwaitsJudgement() const override { return false; }
};

// one mesh of a body: its rectangle, thermal cell, and material (thermal conductivity, density,
// heat capacity)
struct Part {
    Rect rect;
    DBL3 h;
    double K = 46.4, rho = 8740.0, c = 430.0;
};

struct Body {
    const char* name;
    std::vector<Part> parts;
};

Rect box(double x0, double y0, double z0, double x1, double y1, double z1) { return Rect(DBL3(x0, y0, z0) * nm, DBL3(x1, y1, z1) * nm); }

// the bodies cut into meshes (cells in nm); the materials differ from mesh to mesh where the
// heat capacity each cell steps with matters
std::vector<Body> cut_bodies()
{
    const DBL3 h5(5 * nm);
    return {
        {"2 x 2 block of 10 nm cubes, two cells across",
         {{box(0, 0, 0, 10, 10, 10), h5}, {box(0, 10, 0, 10, 20, 10), h5, 20.0, 7000.0, 300.0}, {box(0, 0, 10, 10, 10, 20), h5},
          {box(0, 10, 10, 10, 20, 20), h5, 90.0, 9000.0, 500.0}}},
        {"quadrants",
         {{box(0, 0, 0, 20, 20, 10), h5}, {box(20, 0, 0, 40, 20, 10), h5, 20.0}, {box(0, 20, 0, 20, 40, 10), h5},
          {box(20, 20, 0, 40, 40, 10), h5, 30.0, 5000.0}}},
        {"L of three cubes", {{box(0, 0, 0, 10, 10, 10), h5}, {box(10, 0, 0, 20, 10, 10), h5, 25.0}, {box(0, 10, 0, 10, 20, 10), h5}}},
        {"cut along x and z",
         {{box(0, 0, 0, 10, 10, 10), h5}, {box(10, 0, 0, 20, 10, 10), h5}, {box(0, 0, 10, 10, 10, 20), h5, 60.0},
          {box(10, 0, 10, 20, 10, 20), h5}}},
        {"eight cubes meeting at a point",
         {{box(0, 0, 0, 10, 10, 10), h5}, {box(10, 0, 0, 20, 10, 10), h5, 30.0}, {box(0, 10, 0, 10, 20, 10), h5},
          {box(10, 10, 0, 20, 20, 10), h5}, {box(0, 0, 10, 10, 10, 20), h5}, {box(10, 0, 10, 20, 10, 20), h5},
          {box(0, 10, 10, 10, 20, 20), h5, 80.0, 9000.0}, {box(10, 10, 10, 20, 20, 20), h5}}},
        {"thin middle mesh of one cell",
         {{box(0, 0, 0, 20, 10, 10), h5}, {box(20, 0, 0, 25, 10, 10), h5, 10.0, 3000.0}, {box(25, 0, 0, 45, 10, 10), h5}}},
        {"thin middle mesh of two cells",
         {{box(0, 0, 0, 20, 10, 10), h5}, {box(20, 0, 0, 30, 10, 10), h5, 10.0}, {box(30, 0, 0, 50, 10, 10), h5}}},
        {"unequal cells", {{box(0, 0, 0, 20, 20, 10), h5}, {box(0, 0, 10, 20, 20, 20), DBL3(2.5 * nm, 4 * nm, 2 * nm), 30.0}}},
        {"small mesh on a coarse face, half a cell off",
         {{box(0, 0, 0, 40, 40, 10), DBL3(10 * nm, 10 * nm, 5 * nm)}, {box(15, 12.5, 10, 30, 27.5, 20), DBL3(2.5 * nm), 100.0, 8000.0}}},
    };
}

class HeatContactTest : public transporttest::TransportTestOn<SteppingOwner> {
protected:
    // the meshes of a body, each with a heat module: every face insulated, or (alpha > 0) Robin
    // faces towards Ta on every face, those at contacts too (the contact takes them over)
    std::vector<ModuleTestMesh*> make(const std::vector<Part>& parts, double alpha = 0.0, double Ta = 300.0)
    {
        std::vector<ModuleTestMesh*> out;
        for (const Part& p : parts) {
            ModuleTestMesh& m = mesh(p.rect, p.h, MESHTYPE_METAL);
            set_param(m.thermCond, p.K);
            set_param(m.density, p.rho);
            set_param(m.shc, p.c);
            Heat& h = heat(m);
            h.SetAlphaBoundary(alpha);
            h.SetAmbientTemperature(Ta);
            for (const char* side : {"x", "-x", "y", "-y", "z", "-z"}) h.SetInsulatingSides(side, alpha == 0.0);
            out.push_back(&m);
        }
        EXPECT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
        return out;
    }
    void clear()
    {
        owner.supermesh_modules.clear_delete();
        owner.meshes.clear();
        meshes.clear();
    }
    // heat updates over a total time in whole solver steps (after the run start)
    void run(SHeat& s, double total)
    {
        const int steps = (int)std::llround(total / owner.time_step);
        for (int i = 0; i < steps; i++) {
            s.UpdateField();
            owner.time += owner.time_step;
        }
    }
    // T = f(absolute position of the cell centre) on every cell of the meshes
    template <typename F>
    static void set_field(const std::vector<ModuleTestMesh*>& ms, const F& f, bool lattice = false)
    {
        for (ModuleTestMesh* m : ms) {
            VEC_VC<double>& T = lattice ? m->Temp_l : m->Temp;
            for (int idx = 0; idx < (int)T.linear_size(); idx++) T[idx] = f(m->meshRect.s + T.cellidx_to_position(idx));
        }
    }
    // the heat content sum rho c dV T of the meshes
    static double heat_content(const std::vector<ModuleTestMesh*>& ms, const std::vector<Part>& parts)
    {
        double total = 0.0;
        for (size_t p = 0; p < ms.size(); p++) {
            const VEC_VC<double>& T = ms[p]->Temp;
            const double dV = T.h.x * T.h.y * T.h.z;
            for (size_t i = 0; i < T.linear_size(); i++) total += parts[p].rho * parts[p].c * dV * T[i];
        }
        return total;
    }
    // the longest stable step of the run start: every mesh alone and its contact cells
    double stable_bound(SHeat& s, const std::vector<ModuleTestMesh*>& ms)
    {
        s.set_heat_dT(0.0);
        EXPECT_FALSE(s.Initialize().error_code);
        double bound = INFINITY;
        for (size_t i = 0; i < ms.size(); i++)
            bound = std::min({bound, heat(*ms[i]).GetStableTimeStep(),
                              heat_contact::stable_step(s.contacts, i, ms[i]->Temp, heat(*ms[i]).alpha_boundary)});
        return bound;
    }
};

// a smooth field that is not constant along any axis
double wavy(const DBL3& r)
{
    const DBL3 p = r / nm;
    return 300.0 + 40.0 * std::sin(0.31 * p.x + 0.2) * std::cos(0.17 * p.y) + 25.0 * std::sin(0.23 * p.z + 0.11 * p.x);
}

// Every body, every cut, at heat steps of 0.99, 1/2 and 1/10 of the stable one, with a uniform
// source Q and every face insulated: of one material and started at one temperature, every cell
// (at contacts too) rises by Q t / (rho C); of its meshes' materials and started from an uneven
// field, its heat content grows by Q V t to rounding, whatever the step.
TEST_F(HeatContactTest, CutBodiesKeepTheirHeatAtAnyStableStep)
{
    const double Q = 1e18, t = 2e-11;
    for (const Body& body : cut_bodies()) {
        SCOPED_TRACE(body.name);
        double volume = 0.0;
        for (const Part& p : body.parts) volume += p.rect.size().x * p.rect.size().y * p.rect.size().z;
        for (const bool one_material : {true, false}) {
            std::vector<Part> parts = body.parts;
            if (one_material)
                for (Part& p : parts) p = Part{p.rect, p.h};
            std::vector<ModuleTestMesh*> ms = make(parts);
            for (ModuleTestMesh* m : ms) set_param(m->Q, Q);
            SHeat& s = sheat();
            const double bound = stable_bound(s, ms);
            ASSERT_TRUE(std::isfinite(bound));
            for (const double part : {0.99, 0.5, 0.1}) {
                SCOPED_TRACE("heat step " + std::to_string(part) + " of the stable one" + (one_material ? ", one material" : ""));
                s.set_heat_dT(part * bound);
                ASSERT_FALSE(s.Initialize().error_code);
                if (one_material) {
                    for (ModuleTestMesh* m : ms) m->Temp.setnonempty(300.0);
                    run(s, t);
                    const double rise = Q * t / (parts[0].rho * parts[0].c);
                    for (size_t p = 0; p < ms.size(); p++) {
                        const VEC_VC<double>& T = ms[p]->Temp;
                        for (size_t i = 0; i < T.linear_size(); i++) ASSERT_NEAR(T[i] - 300.0, rise, 1e-9 * rise) << "mesh " << p << " cell " << i;
                    }
                    continue;
                }
                set_field(ms, wavy);
                const double before = heat_content(ms, parts);
                const std::vector<double> first(ms[0]->Temp.data(), ms[0]->Temp.data() + ms[0]->Temp.linear_size());
                run(s, t);
                EXPECT_NEAR(heat_content(ms, parts) - before, Q * volume * t, 1e-11 * std::fabs(before)) << "against a content of " << before;
                // (and heat flowed)
                double moved = 0.0;
                for (size_t i = 0; i < first.size(); i++) moved = std::max(moved, std::fabs(ms[0]->Temp[i] - first[i]));
                EXPECT_GT(moved, 0.1);
            }
            clear();
        }
    }
}

// An uneven body cut into meshes with every face insulated and no source settles at one
// temperature, the mean weighted by heat capacity: no contact is a wall, and what leaves a cell
// enters the cells across.
TEST_F(HeatContactTest, CutBodiesSettleAtTheirMeanTemperature)
{
    for (const Body& body : cut_bodies()) {
        SCOPED_TRACE(body.name);
        std::vector<ModuleTestMesh*> ms = make(body.parts);
        SHeat& s = sheat();
        s.set_heat_dT(0.9 * stable_bound(s, ms));
        owner.time_step = 1e-10;
        ASSERT_FALSE(s.Initialize().error_code);
        // each mesh at its own temperature
        for (size_t p = 0; p < ms.size(); p++) ms[p]->Temp.setnonempty(300.0 + 50.0 * p);
        double capacity = 0.0, content = 0.0;
        for (size_t p = 0; p < ms.size(); p++) {
            const double C = body.parts[p].rho * body.parts[p].c * body.parts[p].rect.size().x * body.parts[p].rect.size().y *
                             body.parts[p].rect.size().z;
            capacity += C;
            content += C * (300.0 + 50.0 * p);
        }
        // (many times the slowest decay time, that of the bars with a poorly conducting middle)
        run(s, 1e-9);
        const double mean = content / capacity;
        for (size_t p = 0; p < ms.size(); p++) {
            const VEC_VC<double>& T = ms[p]->Temp;
            for (size_t i = 0; i < T.linear_size(); i++) ASSERT_NEAR(T[i], mean, 1e-6 * mean) << "mesh " << p << " cell " << i;
        }
        owner.time_step = 1e-12;
        clear();
    }
}

// A box cut along cell boundaries steps as the same box in one mesh, cell for cell: from an uneven
// field, with a uniform source and Robin faces all round (on the faces of the contact cells too,
// where they lie on the box's surface), in one and in two temperatures.
TEST_F(HeatContactTest, AlignedCutStepsAsOneMesh)
{
    struct Cut {
        const char* name;
        Rect whole;
        DBL3 h;
        std::vector<Rect> parts;
    };
    const DBL3 h5(5 * nm);
    const Cut cuts[] = {
        {"2 x 2 block", box(0, 0, 0, 10, 20, 20), h5, {box(0, 0, 0, 10, 10, 10), box(0, 10, 0, 10, 20, 10), box(0, 0, 10, 10, 10, 20), box(0, 10, 10, 10, 20, 20)}},
        {"quadrants", box(0, 0, 0, 40, 40, 10), h5, {box(0, 0, 0, 20, 20, 10), box(20, 0, 0, 40, 20, 10), box(0, 20, 0, 20, 40, 10), box(20, 20, 0, 40, 40, 10)}},
        {"2 x 2 x 2", box(0, 0, 0, 20, 20, 20), h5,
         {box(0, 0, 0, 10, 10, 10), box(10, 0, 0, 20, 10, 10), box(0, 10, 0, 10, 20, 10), box(10, 10, 0, 20, 20, 10), box(0, 0, 10, 10, 10, 20),
          box(10, 0, 10, 20, 10, 20), box(0, 10, 10, 10, 20, 20), box(10, 10, 10, 20, 20, 20)}},
        {"middle of one cell", box(0, 0, 0, 45, 10, 10), DBL3(2.5 * nm, 5 * nm, 5 * nm),
         {box(0, 0, 0, 20, 10, 10), box(20, 0, 0, 25, 10, 10), box(25, 0, 0, 45, 10, 10)}},
    };
    const double alpha = 3e8, Ta = 280.0, Q = 5e17;
    for (const int model : {1, 2}) {
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(cut.name) + (model == 2 ? ", two temperatures" : ", one temperature"));
            // the whole box far from the cut meshes: they do not touch
            const DBL3 away(500 * nm, 0, 0);
            std::vector<Part> parts{{Rect(cut.whole.s + away, cut.whole.e + away), cut.h}};
            for (const Rect& r : cut.parts) parts.push_back({r, cut.h});
            std::vector<ModuleTestMesh*> ms = make(parts, alpha, Ta);
            for (ModuleTestMesh* m : ms) {
                set_param(m->Q, Q);
                if (model == 2) {
                    ASSERT_FALSE(heat(*m).Set_TMType(2).error_code);
                }
            }
            SHeat& s = sheat();
            s.set_heat_dT(0.9 * stable_bound(s, ms));
            owner.time_step = 2e-12;
            ASSERT_FALSE(s.Initialize().error_code);
            auto shifted = [&](const DBL3& r) { return wavy(r.x >= away.x ? r - away : r); };
            set_field(ms, shifted);
            if (model == 2) set_field(ms, [&](const DBL3& r) { return shifted(r) - 30.0; }, true);
            for (const double t : {1e-11, 3e-11}) {
                run(s, t);
                const VEC_VC<double>& W = ms[0]->Temp;
                double worst = 0.0;
                for (size_t p = 1; p < ms.size(); p++)
                    for (int lattice = 0; lattice < model; lattice++) {
                        const VEC_VC<double>& T = lattice ? ms[p]->Temp_l : ms[p]->Temp;
                        const VEC_VC<double>& whole = lattice ? ms[0]->Temp_l : W;
                        ASSERT_EQ(T.h, W.h);
                        for (int idx = 0; idx < (int)T.linear_size(); idx++) {
                            const DBL3 r = ms[p]->meshRect.s + T.cellidx_to_position(idx) + away - ms[0]->meshRect.s;
                            worst = std::max(worst, std::fabs(T[idx] - whole[whole.position_to_cellidx(r)]));
                        }
                    }
                EXPECT_LT(worst, 1e-9 * 100.0) << "at " << t;
            }
            owner.time_step = 1e-12;
            clear();
        }
    }
}

// A small mesh on part of the Robin face of a coarse one, half a coarse cell off its cells: in
// one step the body gains dT times the heat that enters through the parts of the faces no mesh
// covers, alpha (T_ambient - T_face) per area (T_face extrapolated as the step takes it); the
// covered parts pass their heat to the other mesh only.
TEST_F(HeatContactTest, RobinFacesLoseHeatOnlyWhereNoMeshCoversThem)
{
    const Body body = cut_bodies().back();
    const double alpha = 2e8, Ta = 250.0;
    std::vector<ModuleTestMesh*> ms = make(body.parts, alpha, Ta);
    SHeat& s = sheat();
    const double dT = 0.5 * stable_bound(s, ms);
    s.set_heat_dT(dT);
    owner.time_step = dT;
    ASSERT_FALSE(s.Initialize().error_code);
    set_field(ms, wavy);
    // the small mesh's rectangle, over which the coarse mesh's +z face is covered
    const Rect top = body.parts[1].rect;
    double entering = 0.0;
    for (size_t p = 0; p < ms.size(); p++) {
        const VEC_VC<double>& T = ms[p]->Temp;
        const int n[3] = {(int)T.n.x, (int)T.n.y, (int)T.n.z};
        const double h[3] = {T.h.x, T.h.y, T.h.z};
        const int st[3] = {1, n[0], n[0] * n[1]};
        for (int idx = 0; idx < (int)T.linear_size(); idx++) {
            const int at[3] = {idx % n[0], (idx / n[0]) % n[1], idx / (n[0] * n[1])};
            const DBL3 c = ms[p]->meshRect.s + T.cellidx_to_position(idx);
            for (int a = 0; a < 3; a++)
                for (const int side : {-1, 1}) {
                    if (at[a] != (side < 0 ? 0 : n[a] - 1)) continue;
                    double area = h[(a + 1) % 3] * h[(a + 2) % 3];
                    // the coarse +z face under the small mesh, and the small mesh's -z face, are covered
                    if (a == 2 && ((p == 0 && side > 0) || (p == 1 && side < 0))) {
                        const double ox = std::max(0.0, std::min(c.x + h[0] / 2, top.e.x) - std::max(c.x - h[0] / 2, top.s.x));
                        const double oy = std::max(0.0, std::min(c.y + h[1] / 2, top.e.y) - std::max(c.y - h[1] / 2, top.s.y));
                        area -= p == 0 ? ox * oy : area;
                    }
                    const double face = 1.5 * T[idx] - 0.5 * T[idx - side * st[a]];
                    entering += alpha * (Ta - face) * area;
                }
        }
    }
    const double before = heat_content(ms, body.parts);
    run(s, dT);
    EXPECT_NEAR(heat_content(ms, body.parts) - before, entering * dT, 1e-9 * std::fabs(entering * dT));
}

// The stable step counts the contact faces: an aligned cut keeps the bound of the one mesh; a
// coarse mesh under a far better conductor passes more heat per kelvin through its contact face
// than through a face inside it, and its bound falls below that of the mesh alone. The run
// refuses a step above the bound (naming the mesh), and at a step just below it an uneven start
// stays within its extremes (every explicit weight positive), however long it runs.
TEST_F(HeatContactTest, StableStepCountsTheContactFaces)
{
    {
        std::vector<ModuleTestMesh*> ms = make(cut_bodies()[0].parts);
        SHeat& s = sheat();
        double alone = INFINITY;
        for (ModuleTestMesh* m : ms) alone = std::min(alone, heat(*m).GetStableTimeStep());
        EXPECT_DOUBLE_EQ(stable_bound(s, ms), alone);
        clear();
    }
    const std::vector<Part> parts{{box(0, 0, 0, 20, 20, 4), DBL3(5 * nm, 5 * nm, 2 * nm)},
                                  {box(0, 0, 4, 20, 20, 8), DBL3(5 * nm, 5 * nm, 2 * nm), 4640.0, 8740.0, 43000.0}};
    std::vector<ModuleTestMesh*> ms = make(parts);
    SHeat& s = sheat();
    const double bound = stable_bound(s, ms);
    const double alone = heat(*ms[0]).GetStableTimeStep();
    EXPECT_LT(bound, 0.8 * alone);
    s.set_heat_dT(1.01 * bound);
    const ErrorRecord refused = s.Initialize();
    EXPECT_EQ(refused.error_code, ERRCODE_INCORRECTCONFIG);
    ASSERT_EQ(refused.context_texts.size(), 2u);
    EXPECT_NE(refused.context_texts[1].find("mesh m1"), std::string::npos) << refused.context_texts[1];
    s.set_heat_dT(0.999 * bound);
    ASSERT_FALSE(s.Initialize().error_code);
    for (ModuleTestMesh* m : ms)
        for (int idx = 0; idx < (int)m->Temp.linear_size(); idx++) m->Temp[idx] = (idx % 2) ? 400.0 : 300.0;
    owner.time_step = 50 * bound;
    run(s, 200 * owner.time_step);
    for (ModuleTestMesh* m : ms)
        for (size_t i = 0; i < m->Temp.linear_size(); i++) {
            ASSERT_GE(m->Temp[i], 300.0 - 1e-9);
            ASSERT_LE(m->Temp[i], 400.0 + 1e-9);
        }
}

// Two bars of different conductivity in series between electrodes, every face insulated: the
// Joule heat of the current the solve gives, V^2 t / R with R = L1 / (sigma1 A) + L2 / (sigma2 A),
// is all kept, though the two bars heat at different rates and heat crosses their contact.
TEST_F(HeatContactTest, JouleHeatOfBarsInSeriesIsAllKept)
{
    const double L = 50 * nm, W = 10 * nm, sigma1 = 7e6, sigma2 = 2e6, V = 0.05, t = 5e-11;
    STransport& st = stransport();
    std::vector<ModuleTestMesh*> ms = make({{box(0, 0, 0, 50, 10, 10), DBL3(5 * nm)}, {box(50, 0, 0, 100, 10, 10), DBL3(5 * nm)}});
    set_param(ms[0]->elecCond, sigma1);
    set_param(ms[1]->elecCond, sigma2);
    for (ModuleTestMesh* m : ms) transport(*m);
    SHeat& s = sheat();
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    x_electrodes(st, box(0, 0, 0, 100, 10, 10));
    solve(st, V);
    s.set_heat_dT(1e-13);
    ASSERT_FALSE(s.Initialize().error_code);
    const std::vector<Part> parts{{ms[0]->meshRect, DBL3(5 * nm)}, {ms[1]->meshRect, DBL3(5 * nm)}};
    for (ModuleTestMesh* m : ms) m->Temp.setnonempty(300.0);
    const double before = heat_content(ms, parts);
    run(s, t);
    // the heat kept is the Joule heat of the field the meshes hold, to rounding, and that of
    // the current through the bars within the solve's tolerance
    double power = 0.0;
    for (ModuleTestMesh* m : ms) {
        ASSERT_EQ(m->E.linear_size(), m->Temp.linear_size());
        for (size_t i = 0; i < m->E.linear_size(); i++) power += m->elC[i] * m->E[i] * m->E[i] * m->Temp.h.x * m->Temp.h.y * m->Temp.h.z;
    }
    const double gained = heat_content(ms, parts) - before;
    EXPECT_NEAR(gained, power * t, 1e-10 * power * t);
    const double R = L / (sigma1 * W * W) + L / (sigma2 * W * W);
    EXPECT_NEAR(gained, V * V / R * t, 1e-2 * V * V / R * t);
    // the poorer conductor heats faster, and passes heat to the better one across the contact
    const VEC_VC<double>& T1 = ms[0]->Temp;
    const VEC_VC<double>& T2 = ms[1]->Temp;
    EXPECT_GT(T2[T2.index(T2.n.x - 1, 0, 0)], T1[T1.index(0, 0, 0)]);
    EXPECT_GT(T1[T1.index(T1.n.x - 1, 0, 0)], T1[T1.index(0, 0, 0)]);
}

} // namespace heat_contact_test
