#pragma once

// The output quantities: DatumSpecifier describes one kind (a row of the output-quantity table),
// DatumConfig is one chosen quantity of an output list (a column of the output-data file, a line
// of the data box).

#include <string>
#include <tuple>

#include "core/Rect.h"
#include "state/ProgramState.h"

struct DatumSpecifier {
    // shown before the value, e.g. "Time : "
    std::string label;
    // how many numbers a value has (1 to 4)
    int components = 1;
    std::string unit;
    // entries of this kind never carry a mesh name
    bool meshless = true;
    // entries of this kind always carry the null rectangle
    bool boxless = true;

    DatumSpecifier() = default;
    DatumSpecifier(std::string label_, int components_, std::string unit_, bool meshless_, bool boxless_)
        : label(std::move(label_)), components(components_), unit(std::move(unit_)), meshless(meshless_), boxless(boxless_)
    {}
};

class DatumConfig : public ProgramState<DatumConfig, std::tuple<int, std::string, Rect>, std::tuple<>> {
public:
    // the DATUM_ id
    int datumId = 0;
    // empty for meshless kinds
    std::string meshName;
    // relative to the mesh's start corner; the null rectangle means the whole mesh
    Rect rectangle;

    DatumConfig(int datumId_, std::string meshName_, const Rect& rectangle_)
        : ProgramState(this, {SavedMember<int>(&datumId, "datumId"), SavedMember<std::string>(&meshName, "meshName"),
                              SavedMember<Rect>(&rectangle, "rectangle")}),
          datumId(datumId_), meshName(std::move(meshName_)), rectangle(rectangle_)
    {}
    explicit DatumConfig(int datumId_) : DatumConfig(datumId_, std::string(), Rect()) {}
    DatumConfig() : DatumConfig(0) {}
    DatumConfig(const DatumConfig& o) : DatumConfig(o.datumId, o.meshName, o.rectangle) {}
    DatumConfig& operator=(const DatumConfig& o)
    {
        datumId = o.datumId;
        meshName = o.meshName;
        rectangle = o.rectangle;
        return *this;
    }

    void after_load() override {}
};
