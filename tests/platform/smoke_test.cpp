/*
 * Counts an OpenMP team by reduction, expecting the maximum thread count.
 */
#include <gtest/gtest.h>
#include <omp.h>

TEST(Build, OpenMPRuns)
{
    int n = 0;
#pragma omp parallel reduction(+ : n)
    n += 1;
    EXPECT_EQ(n, omp_get_max_threads());
}
