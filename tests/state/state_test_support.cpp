/*
 * Gives a Container recognisable contents for save and load tests, working from plain members
 * through lists to a mesh with its modules. Many values are picked from the edges of their type:
 * negative numbers, fractions without a finite decimal form, empty strings and null pointers.
 * Objects made with new pass to the container's lists, which delete them later.
 */
#include "state_test_classes.h"

void fill_container(Container& c)
{
    // Relies on the Display constructor having created pTG.
    c.TD.pTG->camX = 1.5f;
    c.TD.pTG->width = 1920;
    c.iterUpdate = 250;
    c.saveDataFlag = false;
    c.fovDeg = 0.1f;
    c.time = 1.23456789e-9;
    c.directory = "C:/sims/run 1/";
    c.stage_step = INT2(2, -3);
    // One third has no finite decimal or binary form, so digits dropped on the way through text
    // become visible.
    c.displayThresholds = DBL2(0.25, 1.0 / 3.0);
    c.shape_repetitions = INT3(1, 2, 3);
    c.shape_rotation = DBL3(90, 0, -45);
    c.n_fm = SZ3(16, 16, 2);
    c.image_cropping = DBL4(0, 0, 1, 1);
    c.sMeshRect = Rect(DBL3(0, 0, 0), DBL3(80e-9, 80e-9, 10e-9));
    c.setValue = Any(0.5);
    c.s_scaling.resize(SZ3(3, 2, 1));
    // The 3 by 2 by 1 grid has 6 cells, running from 1/7 to 1/7 + 0.5, each with a different
    // value.
    for (size_t i = 0; i < c.s_scaling.quantity.size(); i++) c.s_scaling.quantity[i] = 0.1 * static_cast<double>(i) + 1.0 / 7.0;
    c.flags = {0x200, 0, -1, 7};
    c.t_scaling = {1.0, 0.999, 1.0 / 3.0};
    c.skyTrack_Id = {DBL2(1, 2)};
    // 1e-300 fits a double but would become zero in a float.
    c.dirichlet = {DBL3(1, 0, 0), DBL3(0, 1e-300, 0)};
    c.skyTrack_rect = {Rect(DBL3(1e-9), DBL3(2e-9))};
    // Covers an entry with spaces and an empty one between two others.
    c.command_buffer = {"addmesh M2 0 0 0 40nm 40nm 10nm", "", "run"};
    // The first element keeps an empty meshName and the second keeps datumId 0.
    c.physQRep.resize(2);
    c.physQRep[0].datumId = 3;
    c.physQRep[1].meshName = "M1";
    c.electrode_rects.push_back(Rect(DBL3(0), DBL3(5e-9, 80e-9, 10e-9)), 0);
    // Uses the same second argument, 0, as the entry before it.
    c.electrode_rects.push_back(Rect(DBL3(75e-9, 0, 0), DBL3(80e-9, 80e-9, 10e-9)), 0);
    Datum d;
    d.datumId = 11;
    d.meshName = "M1";
    d.rectangle = Rect(DBL3(1e-9), DBL3(2e-9));
    c.saveDataList.push_back(d, 1);
    d.datumId = 12;
    c.saveDataList.push_back(d, 4);

    auto* mesh = new MeshLike(&c);
    mesh->meshRect = Rect(DBL3(0), DBL3(20e-9, 10e-9, 5e-9));
    mesh->n = SZ3(4, 2, 1);
    // Cells of 5 nm in 20 by 10 by 5 nm give 4 by 2 by 1, in agreement with n.
    mesh->M.assign(DBL3(5e-9), mesh->meshRect, DBL3(0, 0, 1));
    // The x component carries the cell index, so swapped or missing cells can be noticed.
    for (size_t i = 0; i < mesh->M.quantity.size(); i++) mesh->M.quantity[i] = DBL3(static_cast<double>(i), -1.0, 1e-20);
    mesh->M.robin_v = DBL2(1, 300);
    mesh->M.pbc_x = 2;
    mesh->pMod.push_back(new EmptyModule(mesh), 1);
    auto* field = new FieldModule(mesh);
    field->Ha = DBL3(1000, 0, 0);
    field->H_equation.text_equation = "H0 * cos(2*PI*f*t), 0, 0";
    field->H_equation.userconstants = {"H0", "f"};
    field->H_equation.userconstants_values = {1e5, 1e9};
    field->Havec.resize(SZ3(2, 1, 1));
    field->Havec.quantity[0] = DBL3(1, 2, 3);
    field->Havec.quantity[1] = DBL3(4, 5, 6);
    mesh->pMod.push_back(field, 8);
    // A list entry without an object; pMesh gets one too, under "empty".
    mesh->pMod.push_back(nullptr, 9);
    mesh->Kt = {DBL4(1, 0, 0, 1)};
    c.pMesh.push_back(mesh, "M1");
    c.pMesh.push_back(nullptr, "empty");
    c.pSMod.push_back(new SpanModule(&c), 16);
    c.userConstants.push_back(1.0 / 3.0, "third");
    c.userConstants.push_back(-2.5e-7, "b");
    c.Temp.assign(DBL3(1e-9), Rect(DBL3(0), DBL3(2e-9)), 300.0);
    // A 2 nm cube with 1 nm cells has 8 cells, holding 300 to 307.
    for (size_t i = 0; i < c.Temp.quantity.size(); i++) c.Temp.quantity[i] = 300.0 + static_cast<double>(i);
    c.Temp.dirichlet_nx.assign(4, 350.0);
}
