/*
 * Checks the parsing of meminfo text, the live memory figures of the machine, and a GPU query that
 * reports no device.
 */
#include <gtest/gtest.h>

#include "platform/GpuQuery.h"
#include "platform/Memory.h"

TEST(MemoryStatus, ParsesAvailableAndTotalInKibibytes)
{
    platform::MemoryStatus s = platform::parse_meminfo("MemTotal:       16318452 kB\n"
                                                       "MemFree:         1000000 kB\n"
                                                       "MemAvailable:    8000000 kB\n");
    // The figures in the text are in units of 1024 bytes, hence the factor.
    EXPECT_EQ(s.total_bytes, 16318452ull * 1024);
    EXPECT_EQ(s.available_bytes, 8000000ull * 1024);
    // MemFree alone does not count as available memory, so both figures stay 0.
    platform::MemoryStatus none = platform::parse_meminfo("garbage\nMemFree: 5 kB\n");
    EXPECT_EQ(none.total_bytes, 0u);
    EXPECT_EQ(none.available_bytes, 0u);
}

TEST(MemoryStatus, MachineFiguresAreConsistent)
{
    platform::MemoryStatus s = platform::memory_status();
    EXPECT_GT(s.total_bytes, 0u);
    EXPECT_LE(s.available_bytes, s.total_bytes);
}

TEST(GpuQuery, StandardQueryReportsNoDevice)
{
    platform::GpuQuery& q = platform::gpu_query();
    EXPECT_EQ(q.device_count(), 0);
    // With a count of 0, even index 0 is refused.
    EXPECT_FALSE(q.select_device(0));
    EXPECT_EQ(q.memory_status().total_bytes, 0u);
    EXPECT_EQ(q.memory_status().free_bytes, 0u);
}
