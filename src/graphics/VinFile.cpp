/*
 * Turns separated text into the vertex and index arrays of the shapes. One row parser serves both
 * number types through a converter passed in, and a shape is built by running it twice over the
 * same file, where the field count alone tells vertex rows from triangle rows. The shape is filled
 * after its indices have been checked, so a failure leaves it empty.
 */
#include "graphics/VinFile.h"

#include <fstream>

#include "text/StringUtils.h"
#include "text/TextToValue.h"

namespace {

// Compared before a trailing carriage return is removed, so that character counts towards the
// length; rows read before an overlong line are kept.
constexpr size_t kMaxLine = 49999;

template <typename T, typename Store>
int read_rows(const std::string& fileName, const std::string& separator, std::vector<T>& out, int columns, Store store)
{
    std::ifstream file(fileName);
    if (!file.is_open()) return 0;
    out.clear();
    int rows = 0;
    std::string line;
    while (std::getline(file, line)) {
        if (line.size() > kMaxLine) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> pieces = SplitText(line, separator);
        if (pieces.empty() || (int)pieces.size() != columns) continue;
        for (const std::string& p : pieces) out.push_back(store(TextToValue<double>(TextWithUnit(p, ""))));
        rows++;
    }
    return rows;
}

} // namespace

int ReadVinVertices(const std::string& fileName, const std::string& separator, std::vector<float>& out, int columns)
{
    return read_rows(fileName, separator, out, columns, [](double v) { return (float)v; });
}

int ReadVinIndices(const std::string& fileName, const std::string& separator, std::vector<uint16_t>& out, int columns)
{
    // Drops the fraction, then keeps the low 16 bits: 65537.0 gives 1 and -1.0 gives 65535.
    // Converting an out-of-range double straight to 16 bits would be undefined.
    return read_rows(fileName, separator, out, columns, [](double v) { return (uint16_t)(uint32_t)(int64_t)v; });
}

bool ReadVinShape(const std::string& fileName, VinShape& shape)
{
    shape = VinShape();
    std::vector<float> values;
    std::vector<uint16_t> indices;
    ReadVinVertices(fileName, "\t", values, 8);
    ReadVinIndices(fileName, "\t", indices, 3);
    const size_t count = values.size() / 8;
    if (count == 0 || indices.empty()) return false;
    for (uint16_t i : indices)
        if (i >= count) return false;
    shape.vertices.reserve(count * 7);
    // Starting at field 1 drops the ignored one: row 1 copies values[9] to values[15] into
    // vertices[7] to vertices[13].
    for (size_t r = 0; r < count; r++)
        for (int c = 1; c < 8; c++) shape.vertices.push_back(values[8 * r + c]);
    shape.indices = std::move(indices);
    return true;
}

const std::array<const char*, 10> VIN_FILE_NAMES = {"CDO_CONE.vin",      "CDO_ARROW.vin",  "CDO_HALFARROW.vin", "CDO_CUBE.vin",
                                                    "CDO_HALFCUBE.vin",  "CDO_CUBEFRAME.vin", "CDO_DODECA.vin", "CDO_AXISX.vin",
                                                    "CDO_AXISY.vin",     "CDO_AXISZ.vin"};

std::array<VinShape, 10> LoadVinShapes(const std::string& folder, std::vector<std::string>& failed)
{
    std::array<VinShape, 10> shapes;
    for (size_t i = 0; i < shapes.size(); i++)
        if (!ReadVinShape(folder + VIN_FILE_NAMES[i], shapes[i])) failed.push_back(VIN_FILE_NAMES[i]);
    return shapes;
}
