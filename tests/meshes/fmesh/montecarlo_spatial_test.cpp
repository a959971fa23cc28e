// Ferromagnetic Monte Carlo with a spatially varying Ms: a cell whose Ms carries the spatial factor
// s moves, and weighs, as a cell of a material with s times the Ms, since its reduced length is
// measured against its own 0 K value.

#include "fmesh_test_support.h"
#include "meshes/base/film_test_support.h"

using namespace fmeshtest;

namespace {

constexpr double Ms0 = 8e5;

// Below the Curie temperature, with the default temperature dependences, every cell along -x at
// the length of its Ms and the same random generator seed.
void prepare(FMesh& mesh, double Ms_value)
{
    mesh.Ms.set_value(Ms_value);
    mesh.SetBaseTemperature(300.0);
    mesh.SetCurieTemperature(700.0, true);
    mesh.prng = ThreadRandom(1234);
}

void set_lengths(FMesh& mesh, const std::vector<double>& factor)
{
    for (size_t i = 0; i < mesh.M.linear_size(); i++) mesh.M[i] = DBL3(-mesh.Ms.current_value * factor[i], 0.0, 0.0);
}

}  // namespace

TEST_F(FMeshTest, MonteCarloMeasuresEachCellAgainstItsOwnMs)
{
    FMesh varied(film_20x20x5, DBL3(5e-9), &fowner), full(film_20x20x5, DBL3(5e-9), &fowner), half(film_20x20x5, DBL3(5e-9), &fowner);
    prepare(varied, Ms0);
    prepare(full, Ms0);
    prepare(half, 0.5 * Ms0);
    const size_t cells = varied.M.linear_size();

    // the spatial factor: 1 in the first and third column of cells, 1/2 elsewhere (exact in binary,
    // so that the products of both ways of scaling are the same numbers)
    std::vector<double> factor(cells);
    for (size_t i = 0; i < cells; i++) factor[i] = (i % 4 == 0 || i % 4 == 2) ? 1.0 : 0.5;
    ASSERT_TRUE(varied.Ms.s_scaling.assign(DBL3(5e-9), film_20x20x5, 1.0));
    for (size_t i = 0; i < cells; i++) varied.Ms.s_scaling[i] = factor[i];
    ASSERT_TRUE(varied.Ms.is_sdep());

    set_lengths(varied, factor);
    set_lengths(full, std::vector<double>(cells, 1.0));
    set_lengths(half, std::vector<double>(cells, 1.0));
    for (size_t i = 0; i < cells; i++) {
        FMesh& uniform = factor[i] == 1.0 ? full : half;
        ASSERT_EQ(varied.M[i], uniform.M[i]) << i;
        EXPECT_EQ(varied.thermodynamic_weight((int)i), uniform.thermodynamic_weight((int)i)) << i;
    }
    const VEC_VC<DBL3> before = varied.M;

    // cells do not interact here, and each draws the same random numbers in the three meshes
    for (int sweep = 0; sweep < 20; sweep++) {
        varied.Iterate_MonteCarlo_Classic_RedBlack();
        full.Iterate_MonteCarlo_Classic_RedBlack();
        half.Iterate_MonteCarlo_Classic_RedBlack();
    }
    bool moved_half = false;
    for (size_t i = 0; i < cells; i++) {
        FMesh& uniform = factor[i] == 1.0 ? full : half;
        ASSERT_EQ(varied.M[i], uniform.M[i]) << i;
        EXPECT_EQ(varied.thermodynamic_weight((int)i), uniform.thermodynamic_weight((int)i)) << i;
        moved_half = moved_half || (factor[i] == 0.5 && varied.M[i] != before[i]);
    }
    EXPECT_TRUE(moved_half);
}
