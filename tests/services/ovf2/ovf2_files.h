#pragma once

// Helpers of the OVF 2.0 tests: a scratch folder per test, and files written byte by byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "services/OVF2.h"

class OVF2Files : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = std::filesystem::temp_directory_path() / ("tavik_ovf2_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Writes bytes exactly as given and returns the file's path.
    std::string put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

    static std::string slurp(const std::string& file)
    {
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // Names of the entries of the scratch folder (to see that no temporary file is left behind).
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Little-endian bytes written out by hand, as the format describes them.
inline std::string bytes(std::initializer_list<unsigned> list)
{
    std::string s;
    for (unsigned b : list) s += static_cast<char>(b);
    return s;
}
