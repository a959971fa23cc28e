#pragma once

// The ".vin" shape files of the mesh view: tab-separated text with vertex rows of 8 fields
// (ignored, x, y, z, red, green, blue, alpha) and triangle rows of 3 fields (vertex numbers
// counted from 0 over the vertex rows), in any order; other lines are skipped. A line of 50,000
// characters or more ends the reading.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Read the rows with exactly columns fields (separated by separator) into out, row after row;
// the number of rows taken. A file that cannot be opened gives 0 and leaves out unchanged.
int ReadVinVertices(const std::string& fileName, const std::string& separator, std::vector<float>& out, int columns);
int ReadVinIndices(const std::string& fileName, const std::string& separator, std::vector<uint16_t>& out, int columns);

// One shape: vertices of seven floats (position, colour), a triangle list of 16-bit indices.
struct VinShape {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    int vertex_count() const { return (int)(vertices.size() / 7); }
    bool empty() const { return indices.empty(); }
};

// Reads one shape. False (and an empty shape) when the file is missing, has no vertex or no
// triangle, or a triangle names a vertex beyond the last: such a shape would draw from outside
// its vertices.
bool ReadVinShape(const std::string& fileName, VinShape& shape);

// the ten shape files, in the order of their positions (CDO_)
extern const std::array<const char*, 10> VIN_FILE_NAMES;

// Reads the ten shapes from a folder (ending in a separator). Each keeps its position; a file that
// fails leaves an empty shape there and its name in failed.
std::array<VinShape, 10> LoadVinShapes(const std::string& folder, std::vector<std::string>& failed);
