#include "../output_test_support.h"

#include "meshes/FMesh.h"

using outputtest::MESH;
using outputtest::OutputTest;

namespace {

const std::string INT = "int", DOUBLE = "double", INT2T = "struct VAL2<int>", DBL2T = "struct VAL2<double>",
                  DBL3T = "struct VAL3<double>", DBL4T = "struct VAL4<double>";

// A super-mesh module standing in for the super-mesh demag: a fixed stored energy density and a
// fixed energy-density array.
class FixedEnergyModule : public Modules {
public:
    FixedEnergyModule(double stored, double array_value, const Rect& rect)
    {
        energy = stored;
        Module_energy.assign(DBL3(5e-9), rect, array_value);
    }
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override {}
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override { return ErrorRecord(); }
    double UpdateField() override { return energy; }
};

} // namespace

TEST_F(OutputTest, EveryIdGivesTheTypeOfItsKind)
{
    const std::pair<std::vector<int>, std::string> types[] = {
        {{DATUM_STEP}, INT2T},
        {{DATUM_TIME, DATUM_STAGETIME, DATUM_DT, DATUM_MXH, DATUM_V, DATUM_ELC, DATUM_POTENTIAL, DATUM_RESISTANCE,
          DATUM_E_DEMAG, DATUM_E_EXCH, DATUM_E_SURFEXCH, DATUM_E_ZEE, DATUM_E_ANIS, DATUM_E_ROUGH, DATUM_DWSHIFT,
          DATUM_TRANSPORT_ERRORV, DATUM_TEMP, DATUM_HEATDT, DATUM_E_TOTAL, DATUM_DMDT, DATUM_E_MELASTIC, DATUM_TEMP_L,
          DATUM_Q_TOPO, DATUM_E_MOPTICAL},
         DOUBLE},
        {{DATUM_ITERATIONS, DATUM_SITERATIONS, DATUM_TRANSPORT_ITERSV, DATUM_TRANSPORT_ITERSS, DATUM_COMMBUFFER}, INT},
        {{DATUM_AVM, DATUM_HA, DATUM_S, DATUM_AVM2, DATUM_AVMXDMDT, DATUM_AVDMDT, DATUM_AVMXDMDT2, DATUM_AVDMDT2,
          DATUM_T_SURFEXCH, DATUM_T_EXCH, DATUM_T_ZEE, DATUM_T_ANIS, DATUM_AVMTH},
         DBL3T},
        {{DATUM_CURRENT, DATUM_SKYSHIFT, DATUM_MXMINMAX, DATUM_MYMINMAX, DATUM_MZMINMAX, DATUM_MMINMAX, DATUM_DWPOS_X,
          DATUM_DWPOS_Y, DATUM_DWPOS_Z, DATUM_MONTECARLOPARAMS},
         DBL2T},
        {{DATUM_SKYPOS}, DBL4T},
        // without the transport module, and for ids that name no kind
        {{DATUM_JC, DATUM_JSX, DATUM_JSY, DATUM_JSZ, 39, 0, -1, 60, 1000}, INT},
    };
    int covered = 0;
    for (const auto& [ids, type] : types) {
        for (int datumId : ids) {
            SCOPED_TRACE(datumId);
            EXPECT_EQ(sim->GetDataValue(DatumConfig(datumId, MESH, Rect())).get_type_name(), type);
            if (datumId >= 1 && datumId <= 59) covered++;
        }
    }
    // every id from 1 to 59 is in the table above
    EXPECT_EQ(covered, 59);
}

TEST_F(OutputTest, AverageMagnetisationOverARectangle)
{
    FMesh& fm = dynamic_cast<FMesh&>(mesh());
    const double Ms = 8e5;
    // left half along +x, right half along +y
    const SZ3 n = fm.M.size();
    for (size_t k = 0; k < n.z; k++)
        for (size_t j = 0; j < n.y; j++)
            for (size_t i = 0; i < n.x; i++) fm.M[i + j * n.x + k * n.x * n.y] = i < n.x / 2 ? DBL3(Ms, 0, 0) : DBL3(0, Ms, 0);

    const DBL3 whole = sim->GetDataValue(DatumConfig(DATUM_AVM, MESH, Rect()));
    const DBL3 left = sim->GetDataValue(DatumConfig(DATUM_AVM, MESH, Rect(DBL3(), DBL3(40e-9, 80e-9, 10e-9))));
    const DBL3 right = sim->GetDataValue(DatumConfig(DATUM_AVM, MESH, Rect(DBL3(40e-9, 0, 0), DBL3(80e-9, 80e-9, 10e-9))));
    EXPECT_NEAR((whole - DBL3(Ms / 2, Ms / 2, 0)).norm(), 0.0, 1e-9 * Ms);
    EXPECT_NEAR((left - DBL3(Ms, 0, 0)).norm(), 0.0, 1e-9 * Ms);
    EXPECT_NEAR((right - DBL3(0, Ms, 0)).norm(), 0.0, 1e-9 * Ms);
    // no mesh name (a handle written into a text) means the first mesh; a name no mesh has reads
    // no other mesh in its place, only the zero value
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_AVM, "", Rect())).convert_to<DBL3>(), whole);
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_AVM, "nowhere", Rect())).convert_to<DBL3>(), DBL3());
}

TEST_F(OutputTest, MissingModulesGiveZeros)
{
    // the applied field of the mesh's applied-field module, zero without one
    ASSERT_FALSE(sim->SMesh.SetField(MESH, DBL3(1e5, 2e3, 0)));
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_HA, MESH, Rect())).convert_to<DBL3>(), DBL3(1e5, 2e3, 0));
    mesh().DelModule(MOD_ZEEMAN);
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_HA, MESH, Rect())).convert_to<DBL3>(), DBL3());

    // a mesh without the transport module gives a single 0
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_JC, MESH, Rect()), true), "0");
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_JSZ, MESH, Rect()), true), "0");

    for (int datumId : {DATUM_POTENTIAL, DATUM_RESISTANCE, DATUM_TRANSPORT_ITERSV, DATUM_TRANSPORT_ITERSS,
                        DATUM_TRANSPORT_ERRORV, DATUM_HEATDT}) {
        SCOPED_TRACE(datumId);
        EXPECT_EQ(sim->GetDataValue(DatumConfig(datumId)).convert_to<double>(), 0.0);
    }
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_CURRENT)).convert_to<DBL2>(), DBL2());

    // a ferromagnet has no second sub-lattice
    FMesh& fm = dynamic_cast<FMesh&>(mesh());
    for (size_t i = 0; i < fm.M.linear_size(); i++) fm.M[i] = DBL3(0, 0, 8e5);
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_AVM2, MESH, Rect())).convert_to<DBL3>(), DBL3());
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_AVDMDT2, MESH, Rect())).convert_to<DBL3>(), DBL3());
}

TEST_F(OutputTest, DemagEnergyFromTheSuperMeshDemagUnlessMultilayered)
{
    const Rect part(DBL3(), DBL3(40e-9, 80e-9, 10e-9));
    // (the fields of the state computed, so that a read takes the energies as they are held)
    ASSERT_FALSE(sim->ComputeFields(false));
    // the mesh's own demag energy
    mesh().GetModule(MOD_DEMAG)->energy = 123.0;
    EXPECT_DOUBLE_EQ(sim->GetDataValue(DatumConfig(DATUM_E_DEMAG, MESH, Rect())).convert_to<double>(), 123.0);

    auto saved_reader = SuperMesh::sdemagReaders.use_multilayered_convolution;
    bool multilayered = false;
    SuperMesh::sdemagReaders.use_multilayered_convolution = [&](const Modules&) { return multilayered; };
    sim->SMesh.pSMod.push_back(new FixedEnergyModule(456.0, 789.0, mesh().whole_mesh_rect()), MOD_SDEMAG);

    EXPECT_DOUBLE_EQ(sim->GetDataValue(DatumConfig(DATUM_E_DEMAG, MESH, Rect())).convert_to<double>(), 456.0);
    EXPECT_DOUBLE_EQ(sim->GetDataValue(DatumConfig(DATUM_E_DEMAG, MESH, part)).convert_to<double>(), 789.0);
    multilayered = true;
    EXPECT_DOUBLE_EQ(sim->GetDataValue(DatumConfig(DATUM_E_DEMAG, MESH, Rect())).convert_to<double>(), 123.0);

    SuperMesh::sdemagReaders.use_multilayered_convolution = saved_reader;
}

TEST_F(OutputTest, TextWithAndWithoutUnitsAtTheDataPrecision)
{
    sim->SMesh.odeSolver.time = 1.23456789e-9;
    sim->SMesh.odeSolver.iteration = 1234567;
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_TIME)), "1.23457ns");
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_TIME), true), "1.23457e-09");
    // as the data-precision command sets it
    sim->dataprecision = 3;
    SetTextPrecision(sim->dataprecision);
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_TIME)), "1.23ns");
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_TIME), true), "1.23e-09");
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_ITERATIONS), true), "1234567");
    // a kind without unit
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_STEP)), "0, 0");
}

TEST_F(OutputTest, CommandBufferCountsItsLines)
{
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_COMMBUFFER)).convert_to<int>(), 0);
    sim->command_buffer = {"iterupdate 10", "iterupdate 20", "iterupdate 30"};
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_COMMBUFFER)).convert_to<int>(), 3);
    // the lines are not run by the evaluation
    EXPECT_EQ(sim->iterUpdate, 100);
    EXPECT_EQ(sim->command_buffer.size(), 3u);
}
