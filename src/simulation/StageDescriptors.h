#pragma once

// The descriptors of a stage: its type, its stop condition and its data-save condition. One of
// each per stage type and condition forms the vocabulary tables; every stage record holds its
// own copies. The unit is the one in which the matching value is read from and written to text.

#include <string>
#include <tuple>

#include "state/ProgramState.h"

class StageDescriptor : public ProgramState<StageDescriptor, std::tuple<int, std::string, bool, bool>, std::tuple<>> {
public:
    // the STAGE_ id
    int stageSetting = 0;
    std::string unit;
    // the stage acts on no particular mesh: its records keep an empty mesh name
    bool meshless = true;
    // left out of the listing of stage types that can be added
    bool invisible = false;

    StageDescriptor(int stageSetting_, std::string unit_, bool meshless_, bool invisible_)
        : ProgramState(this, {SavedMember<int>(&stageSetting, "stageSetting"), SavedMember<std::string>(&unit, "unit"),
                              SavedMember<bool>(&meshless, "meshless"), SavedMember<bool>(&invisible, "invisible")}),
          stageSetting(stageSetting_), unit(std::move(unit_)), meshless(meshless_), invisible(invisible_)
    {}
    StageDescriptor() : StageDescriptor(0, std::string(), true, false) {}
    StageDescriptor(const StageDescriptor& o) : StageDescriptor(o.stageSetting, o.unit, o.meshless, o.invisible) {}
    StageDescriptor& operator=(const StageDescriptor& o)
    {
        stageSetting = o.stageSetting;
        unit = o.unit;
        meshless = o.meshless;
        invisible = o.invisible;
        return *this;
    }

    void after_load() override {}
};

// A condition of a stage: an id and the unit of its value. Id is the STAGESTOP_ id for the stop
// condition ("stopCondition"), the DATASAVE_ id for the data-save condition ("dataSaveType").
template <typename Self>
class StageConditionDescriptor : public ProgramState<Self, std::tuple<int, std::string>, std::tuple<>> {
    using Base = ProgramState<Self, std::tuple<int, std::string>, std::tuple<>>;

protected:
    int condition = 0;

public:
    std::string unit;

    StageConditionDescriptor(Self* self, const char* id_name, int condition_, std::string unit_)
        : Base(self, {SavedMember<int>(&condition, id_name), SavedMember<std::string>(&unit, "unit")}),
          condition(condition_), unit(std::move(unit_))
    {}
    StageConditionDescriptor& operator=(const StageConditionDescriptor& o)
    {
        condition = o.condition;
        unit = o.unit;
        return *this;
    }

    void after_load() override {}
};

class StageStopDescriptor : public StageConditionDescriptor<StageStopDescriptor> {
public:
    StageStopDescriptor(int stopCondition_, std::string unit_)
        : StageConditionDescriptor(this, "stopCondition", stopCondition_, std::move(unit_))
    {}
    StageStopDescriptor() : StageStopDescriptor(0, std::string()) {}
    StageStopDescriptor(const StageStopDescriptor& o) : StageStopDescriptor(o.condition, o.unit) {}
    StageStopDescriptor& operator=(const StageStopDescriptor&) = default;

    // the STAGESTOP_ id
    int stopCondition() const { return condition; }
};

class DataSaveDescriptor : public StageConditionDescriptor<DataSaveDescriptor> {
public:
    DataSaveDescriptor(int dataSaveType_, std::string unit_)
        : StageConditionDescriptor(this, "dataSaveType", dataSaveType_, std::move(unit_))
    {}
    DataSaveDescriptor() : DataSaveDescriptor(0, std::string()) {}
    DataSaveDescriptor(const DataSaveDescriptor& o) : DataSaveDescriptor(o.condition, o.unit) {}
    DataSaveDescriptor& operator=(const DataSaveDescriptor&) = default;

    // the DATASAVE_ id
    int dataSaveType() const { return condition; }
};
