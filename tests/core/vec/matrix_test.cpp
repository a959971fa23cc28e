/*
 * Checks the matrix operations of VEC<double>, where a mesh built from counts alone serves as a
 * stack of matrices, one per z layer. The matrix helper turns a row-by-row list into such a stack,
 * and the tests compare results with small cases worked by hand. Inversion overwrites its operand
 * and returns the determinant, so tests needing the original keep a copy. The last test has no
 * hand-worked values and instead multiplies a large matrix by its inverse.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/VEC.h"

namespace {

VEC<double> matrix(int rows, int cols, std::vector<double> rowwise, int layers = 1)
{
    // Columns run along x and rows along y, so element (row, col) of layer k sits at cols * (rows
    // * k + row) + col. The list must not hold more than rows * cols * layers values.
    VEC<double> m(SZ3(cols, rows, layers));
    for (size_t i = 0; i < rowwise.size(); i++) m[i] = rowwise[i];
    return m;
}

} // namespace

TEST(MatrixStack, ConstructionTransposeAndDiagonal)
{
    VEC<double> m = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(m.h == DBL3() && m.rect.is_null());

    VEC<double> t(SZ3(2, 3, 1));
    m.set_transpose(t);
    EXPECT_EQ(t.quantity, (std::vector<double>{1, 4, 2, 5, 3, 6}));

    // out of other counts but as many cells: the same values, its counts kept
    VEC<double> flat(SZ3(6, 1, 1));
    m.set_transpose(flat);
    EXPECT_EQ(flat.quantity, t.quantity);
    EXPECT_TRUE(flat.n == SZ3(6, 1, 1));

    VEC<double> small(SZ3(5, 1, 1));
    m.set_transpose(small);
    // Five cells cannot take six values, so the target keeps its initial zeros.
    EXPECT_EQ(small.quantity, std::vector<double>(5, 0.0));

    // The stale 42 shows that old contents are replaced: a 2 x 3 matrix has min(2, 3) = 2 diagonal
    // elements, at indices 0 and 4.
    std::vector<double> d{42};
    m.matrix_diagonal(d, 0);
    EXPECT_EQ(d, (std::vector<double>{1, 5}));
    m.matrix_diagonal(d, 1);  // no such layer
    EXPECT_EQ(d, (std::vector<double>{1, 5}));

    m.matrix_mul_diagonal(10.0);
    EXPECT_EQ(m.quantity, (std::vector<double>{10, 2, 3, 4, 50, 6}));
}

TEST(MatrixStack, Product)
{
    VEC<double> A = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    VEC<double> B = matrix(3, 4, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
    VEC<double> C;
    C.matrix_product(A, B);
    EXPECT_TRUE(C.n == SZ3(4, 2, 1));
    // The last column of B is all ones, so it yields the row sums of A: 1 + 2 + 3 = 6 and 4 + 5 +
    // 6 = 15.
    EXPECT_EQ(C.quantity, (std::vector<double>{1, 2, 3, 6, 4, 5, 6, 15}));

    // mismatched counts leave the result unchanged
    C.matrix_product(A, A);
    EXPECT_TRUE(C.n == SZ3(4, 2, 1));
    EXPECT_EQ(C.quantity[7], 15.0);

    // a product into one of its own operands is still the product
    VEC<double> S = matrix(2, 2, {1, 2, 3, 4});
    VEC<double> I = matrix(2, 2, {0, 1, 1, 0});
    S.matrix_product(S, I);
    EXPECT_EQ(S.quantity, (std::vector<double>{2, 1, 4, 3}));
}

TEST(MatrixStack, InverseAndDeterminant)
{
    VEC<double> d = matrix(2, 2, {2, 0, 0, 4});
    EXPECT_DOUBLE_EQ(d.matrix_invert(), 8.0);
    EXPECT_EQ(d.quantity, (std::vector<double>{0.5, 0, 0, 0.25}));

    // a zero leading element: invertible all the same, with row exchanges
    VEC<double> p = matrix(2, 2, {0, 1, 1, 0});
    // One row exchange gives the identity and flips the sign, hence -1.
    EXPECT_DOUBLE_EQ(p.matrix_invert(), -1.0);
    EXPECT_EQ(p.quantity, (std::vector<double>{0, 1, 1, 0}));

    // singular: 0, values left as they were
    VEC<double> s = matrix(2, 2, {1, 2, 2, 4});
    EXPECT_EQ(s.matrix_invert(), 0.0);
    EXPECT_EQ(s.quantity, (std::vector<double>{1, 2, 2, 4}));

    // not square: 0; empty: 1
    VEC<double> r = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(r.matrix_invert(), 0.0);
    VEC<double> e(SZ3(0, 0, 1));
    EXPECT_EQ(e.matrix_invert(), 1.0);

    // two 3 x 3 layers: each inverted, the result the product of both determinants
    VEC<double> two = matrix(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4, /**/ 0, 0, 3, 0, 2, 0, 1, 0, 0}, 2);
    VEC<double> orig(two);
    // First layer: 2 * (12 - 1) - 1 * (4 - 0) = 18. Second: 3 * (0 - 2) = -6.
    EXPECT_NEAR(two.matrix_invert(), 18.0 * -6.0, 1e-12);
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double s2 = 0;
                for (int t = 0; t < 3; t++) s2 += orig[9 * k + 3 * i + t] * two[9 * k + 3 * t + j];
                EXPECT_NEAR(s2, i == j ? 1.0 : 0.0, 1e-14);
            }
}

TEST(MatrixStack, LargeInverseTimesMatrixIsIdentity)
{
    const int N = 120;
    VEC<double> a(SZ3(N, N, 1));
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t i = 0; i < a.linear_size(); i++) a[i] = u(gen);
    VEC<double> inv(a), prod;
    // A zero return would leave inv equal to a, making the product below meaningless, so the test
    // stops here.
    ASSERT_NE(inv.matrix_invert(), 0.0);
    prod.matrix_product(a, inv);
    double worst = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) worst = std::max(worst, std::fabs(prod[i * N + j] - (i == j ? 1.0 : 0.0)));
    EXPECT_LT(worst, 1e-10);
}
