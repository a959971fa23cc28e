#pragma once

// A super-mesh of real ferromagnetic and antiferromagnetic meshes with the super-mesh demag, and
// the evaluation helpers of its tests.

#include "test_units.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "demag/DemagModules.h"
#include "demag/demag_test_support.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SuperMesh.h"

namespace sdtest {

constexpr double Ms = 8e5;
constexpr double MU0 = 1.256637061435916e-6;

inline Rect box(DBL3 s, DBL3 e) { return Rect(s * nm, e * nm); }

struct MeshSpec {
    std::string name;
    int type;
    Rect rect;
    DBL3 h;
};

class SDemagTest : public ::testing::Test {
protected:
    std::unique_ptr<SuperMesh> sm;

    void SetUp() override
    {
        // the real mesh kinds, in place of any double an earlier test of this program registered
        register_standard_mesh_kinds(true);
        register_local_modules();
        register_demag_modules();
        register_sdemag_modules();
        sm = std::make_unique<SuperMesh>();
    }

    // the meshes (the default one removed)
    void build(const std::vector<MeshSpec>& meshes)
    {
        for (const MeshSpec& m : meshes) {
            ASSERT_FALSE(sm->AddMesh(m.name, m.type, m.rect));
            if (sm->contains("permalloy")) {
                ASSERT_FALSE(sm->DelMesh("permalloy"));
            }
            ASSERT_FALSE((*sm)[m.name]->SetMeshCellsize(m.h));
        }
    }

    Mesh* mesh(const std::string& name) { return dynamic_cast<Mesh*>((*sm)[name]); }
    SDemag* sdemag() { return dynamic_cast<SDemag*>(sm->FindSuperMeshModule(MOD_SDEMAG)); }

    SDemag* add_sdemag()
    {
        EXPECT_FALSE(sm->AddModule("supermesh", MOD_SDEMAG));
        return sdemag();
    }

    std::vector<Mesh*> meshes()
    {
        std::vector<Mesh*> all;
        for (int i = 0; i < sm->size(); i++)
            if (Mesh* m = dynamic_cast<Mesh*>(sm->pMesh[i])) all.push_back(m);
        return all;
    }

    // every cell of M (and M2) set by a function of the cell centre (absolute, m)
    template <typename F>
    void set_M(Mesh* m, F&& f, bool second = false)
    {
        VEC_VC<DBL3>& M = second ? m->M2 : m->M;
        for (int i = 0; i < (int)M.linear_size(); i++) M[i] = f(M.cellidx_to_position(i) + m->meshRect.s);
    }

    void set_uniform(const DBL3& value)
    {
        for (Mesh* m : meshes()) {
            if (!m->M.linear_size()) continue;
            set_M(m, [&](const DBL3&) { return value; });
            if (m->M2.linear_size()) set_M(m, [&](const DBL3&) { return value; }, true);
        }
    }

    // one evaluation of the super-mesh demag alone: effective fields cleared, the layers' own
    // updates, then SDemag's; returns its energy density
    double evaluate()
    {
        for (Mesh* m : meshes()) {
            if (m->Heff.linear_size()) m->Heff.set(DBL3());
            if (m->Heff2.linear_size()) m->Heff2.set(DBL3());
            for (SDemag_Demag* layer : SDemag::layers_of(m)) layer->UpdateField();
        }
        return sdemag()->UpdateField();
    }

    // volume-weighted mean of Heff (or Heff2) over all magnetic meshes
    DBL3 mean_field(bool second = false)
    {
        DBL3 sum;
        double volume = 0.0;
        for (Mesh* m : meshes()) {
            const VEC<DBL3>& H = second ? m->Heff2 : m->Heff;
            if (!H.linear_size()) continue;
            const double v = m->h.x * m->h.y * m->h.z;
            for (size_t i = 0; i < H.linear_size(); i++) sum += H[i] * v;
            volume += v * (double)H.linear_size();
        }
        return sum / volume;
    }

    // the super-mesh's sub-step time (s) and whether a speed-up update is due
    void set_time(double t, bool due)
    {
        sm->odeSolver.time = t;
        sm->odeSolver.evalStep = 0;
        sm->odeSolver.available = due;
    }
};

}  // namespace sdtest
