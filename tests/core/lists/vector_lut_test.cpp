/*
 * Exercises a list whose items carry a two-part id, major and minor, next to their position, a
 * relative that also gives items a text key, and a simpler list addressed by key or position.
 * push_back takes a major id and returns the minor id it picked, so tests translate between id and
 * position before they erase, move or read. Erase and move shift positions while ids stay with
 * their items, which the helper at the top verifies after groups of edits. One test replays random
 * edits against a plain model; the others walk fixed sequences in which later expectations depend
 * on the earlier calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/vector_lut.h"

namespace {

using Strings = vector_lut<std::string>;

// Every item is found again under its own id, and ids are unique.
void expect_consistent(const Strings& list)
{
    // The round trip from position to id and back also proves uniqueness: if two items shared an
    // id, the lookup could return just one position and the other item would fail. Items without
    // an id have a negative major and are skipped, as there is nothing to look up.
    for (int i = 0; i < list.size(); i++) {
        LUTId id = list.get_id_from_index(i);
        if (id.x < 0) continue;
        EXPECT_TRUE(list.is_id_set(id)) << "index " << i;
        EXPECT_EQ(list.get_index_from_id(id), i) << "id (" << id.x << ", " << id.y << ")";
    }
}

std::vector<std::string> items_of(const Strings& list) { return {list.begin(), list.end()}; }

TEST(VectorLut, PushBackCreatesRowsAndHandsOutLowestFreeMinorIds)
{
    Strings list;
    // The return value is the minor id, not the position: "d" further down lands at position 3 but
    // gets 0, being the first item of major 0.
    EXPECT_EQ(list.push_back("a", 3), 0);
    EXPECT_EQ(list.get_id_from_index(0), LUTId(3, 0));
    EXPECT_EQ(list.count_minorIds(0), 0);
    EXPECT_FALSE(list.is_id_set(LUTId(0, 0)));
    // rows 0 to 2 were made on the way, each with one free slot
    EXPECT_EQ(list.get_free_minorId(2), 0);
    EXPECT_EQ(list.get_index_from_id(3), 0);
    // Three ways to miss, all giving -1: row 2 exists but its slot is free, row 7 was not created,
    // and -1 cannot be a row.
    EXPECT_EQ(list.get_index_from_id(2), -1);
    EXPECT_EQ(list.get_index_from_id(7), -1);
    EXPECT_EQ(list.get_index_from_id(-1), -1);

    EXPECT_EQ(list.push_back("b", 3), 1);
    EXPECT_EQ(list.push_back("c", 3), 2);
    EXPECT_EQ(list.push_back("d", 0), 0);
    EXPECT_EQ(list.count_minorIds(3), 3);
    EXPECT_EQ(list.get_by_id(LUTId(3, 2)), "c");
    EXPECT_EQ(list.get_by_major_id(0), "d");
    expect_consistent(list);
}

TEST(VectorLut, IdsSurviveEraseAndFreedIdsAreReused)
{
    Strings list;
    list.push_back("a", 3);
    list.push_back("b", 3);
    list.push_back("c", 3);

    // erase takes a position, so the id is translated first. "c" then slides from position 2 to 1
    // but keeps minor id 2.
    list.erase(list.get_index_from_id(LUTId(3, 1)));
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(list.get_by_id(LUTId(3, 0)), "a");
    EXPECT_EQ(list.get_by_id(LUTId(3, 2)), "c");
    EXPECT_EQ(list.get_index_from_id(LUTId(3, 2)), 1);
    EXPECT_FALSE(list.is_id_set(LUTId(3, 1)));
    // Minor ids 0 and 2 are in use, so the gap at 1 is filled before 3 is considered.
    EXPECT_EQ(list.push_back("d", 3), 1);
    expect_consistent(list);

    // erasing every item of the major id empties its row; numbering starts again at 0
    while (list.size()) list.erase(0);
    EXPECT_EQ(list.count_minorIds(3), 0);
    EXPECT_EQ(list.push_back("e", 3), 0);

    // out-of-range erases change nothing
    list.erase(-1);
    list.erase(1);
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"e"}));
}

TEST(VectorLut, MoveKeepsEveryIdWithItsItem)
{
    Strings list;
    list.push_back("a", 1);
    list.push_back("b", 1);
    list.push_back("c", 2);
    LUTId a = list.get_id_from_index(0), b = list.get_id_from_index(1), c = list.get_id_from_index(2);

    // The second argument is the position the item ends up at: "a" goes from 0 to 2, and "b" and
    // "c" each step down by one.
    list.move(0, 2);
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(list.get_index_from_id(a), 2);
    EXPECT_EQ(list.get_index_from_id(b), 0);
    EXPECT_EQ(list.get_index_from_id(c), 1);

    list.move(2, 0);
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"a", "b", "c"}));
    expect_consistent(list);

    // One move onto itself, then each argument below and past the range of three items. Spelling
    // out std::pair in the first entry fixes the element type for the rest of the braced list.
    for (auto [from, to] : {std::pair{1, 1}, {-1, 0}, {0, 3}, {3, 0}, {0, -1}}) {
        list.move(from, to);
        EXPECT_EQ(items_of(list), (std::vector<std::string>{"a", "b", "c"})) << from << " -> " << to;
    }
    expect_consistent(list);
}

// Random pushes, erases and moves checked against a plain model of (item, id) pairs: every
// item stays findable under its id, and a new item gets the lowest minor id unused in its major.
TEST(VectorLut, RandomEditsMatchModel)
{
    std::mt19937 rng(12345);
    Strings list;
    std::vector<std::pair<std::string, LUTId>> model;
    // Gives each pushed item a distinct text, so a mix-up between two items cannot pass the
    // comparison.
    int serial = 0;

    for (int step = 0; step < 3000; step++) {
        int op = std::uniform_int_distribution<int>(0, 9)(rng);
        int n = (int)model.size();
        // An empty model forces a push, because the index draws below need n - 1 to be at least 0.
        // Otherwise half the draws push, three in ten erase and two in ten move.
        if (op < 5 || n == 0) {
            // Five majors for thousands of steps make rows collide, so freed minor ids get reused
            // often.
            int major = std::uniform_int_distribution<int>(0, 4)(rng);
            int lowest = 0;
            while (std::any_of(model.begin(), model.end(),
                               [&](const auto& m) { return m.second == LUTId(major, lowest); }))
                lowest++;
            std::string item = "i" + std::to_string(serial++);
            // Assertions stop the test at the first divergence; later steps would compare two
            // states that no longer correspond.
            ASSERT_EQ(list.push_back(item, major), lowest);
            model.emplace_back(item, LUTId(major, lowest));
        }
        else if (op < 8) {
            int index = std::uniform_int_distribution<int>(0, n - 1)(rng);
            list.erase(index);
            model.erase(model.begin() + index);
        }
        else {
            int from = std::uniform_int_distribution<int>(0, n - 1)(rng);
            int to = std::uniform_int_distribution<int>(0, n - 1)(rng);
            list.move(from, to);
            // Copied before the erase, which would invalidate a reference. Inserting after the
            // removal makes the target index mean the final position, matching move.
            auto moved = model[from];
            model.erase(model.begin() + from);
            model.insert(model.begin() + to, moved);
        }

        ASSERT_EQ(list.size(), (int)model.size());
        for (int i = 0; i < (int)model.size(); i++) {
            ASSERT_EQ(list[i], model[i].first);
            ASSERT_EQ(list.get_id_from_index(i), model[i].second);
            ASSERT_EQ(list.get_index_from_id(model[i].second), i);
        }
    }
}

TEST(VectorLut, SetFillsFreeSlotsBelowTheWantedMinorId)
{
    Strings list;
    // Minor id 3 in an empty row first needs items for 0, 1 and 2, so three default strings
    // precede "x".
    list.set("x", LUTId(2, 3));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"", "", "", "x"}));
    for (int minor = 0; minor < 4; minor++) EXPECT_EQ(list.get_id_from_index(minor), LUTId(2, minor));
    EXPECT_EQ(list.get_free_minorId(1), 0);  // rows 0 and 1 exist, free

    // a used id is assigned in place
    list.set("y", LUTId(2, 1));
    EXPECT_EQ(list[1], "y");
    EXPECT_EQ(list.size(), 4);

    // a free slot inside the row is filled without further default items
    list.erase(0);
    list.set("z", LUTId(2, 0));
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.get_by_id(LUTId(2, 0)), "z");

    // A negative part in either place makes set do nothing.
    list.set("w", LUTId(2, -1));
    list.set("w", LUTId(-1, 0));
    EXPECT_EQ(list.size(), 4);
    expect_consistent(list);
}

TEST(VectorLut, ResizeAndSetIdRebuildAList)
{
    Strings list;
    list.resize(4, "p");
    EXPECT_EQ(items_of(list), (std::vector<std::string>(4, "p")));
    for (int i = 0; i < 4; i++) EXPECT_EQ(list.get_id_from_index(i), LUTId());

    // Arguments are the id, then the position of an existing item. Unlike set, this adds no
    // default items for lower minor ids: position 4 is still refused further down.
    EXPECT_TRUE(list.set_id(LUTId(5, 0), 2));
    list[2] = "third";
    EXPECT_EQ(list.get_by_id(LUTId(5, 0)), "third");
    EXPECT_EQ(list.get_index_from_id(5), 2);

    // giving the item a new id frees its old slot
    EXPECT_TRUE(list.set_id(LUTId(5, 2), 2));
    EXPECT_FALSE(list.is_id_set(LUTId(5, 0)));
    EXPECT_EQ(list.get_index_from_id(LUTId(5, 2)), 2);

    // a slot held by another item is refused: both items stay findable
    EXPECT_TRUE(list.set_id(LUTId(1, 0), 0));
    EXPECT_FALSE(list.set_id(LUTId(1, 0), 3));
    EXPECT_EQ(list.get_index_from_id(LUTId(1, 0)), 0);
    EXPECT_EQ(list.get_id_from_index(3), LUTId());
    EXPECT_FALSE(list.set_id(LUTId(1, 1), 4));
    EXPECT_FALSE(list.set_id(LUTId(1, 1), -1));
    expect_consistent(list);

    // erasing and moving items without ids leaves the others intact
    list.erase(1);
    // After the erase "third" is at position 1; bringing the last item, which has no id, to the
    // front pushes it to 2.
    list.move(2, 0);
    expect_consistent(list);
    EXPECT_EQ(list.get_by_id(LUTId(5, 2)), "third");

    // shrinking frees the ids of the removed items
    Strings shrink;
    shrink.push_back("a", 1);
    shrink.push_back("b", 1);
    shrink.push_back("c", 1);
    shrink.resize(1);
    EXPECT_FALSE(shrink.is_id_set(LUTId(1, 1)));
    EXPECT_EQ(shrink.push_back("d", 1), 1);
    shrink.resize(-1);
    EXPECT_EQ(shrink.size(), 2);
}

TEST(VectorLut, MissingIdsAndIndexesGiveNoResult)
{
    Strings list;
    EXPECT_EQ(list.last(), -1);
    EXPECT_EQ(list.get_id_from_index(0), LUTId());
    EXPECT_FALSE(list.is_id_set(LUTId(0, 0)));
    EXPECT_EQ(list.count_minorIds(-2), 0);
    // No expectation follows: the call just has to return for a major id that has no row.
    list.trim_free_ids(9);

    list.push_back("a", 0);
    EXPECT_EQ(list.get_id_from_index(list.size()), LUTId());
    EXPECT_EQ(list.get_index_from_id(LUTId(0, 5)), -1);
    EXPECT_EQ(list.get_index_from_id(LUTId(-1, 0)), -1);
    EXPECT_EQ(list.get_id_from_value("a"), 0);
    EXPECT_EQ(list.get_id_from_value("b"), -1);

    // a negative major id is no id: the item is kept without one
    EXPECT_EQ(list.push_back("n", -4), -1);
    EXPECT_EQ(list.get_id_from_index(1), LUTId());
    EXPECT_EQ(list.get_free_minorId(-4), -1);
    list.reserve_id(LUTId(-4, 0));
    expect_consistent(list);
}

TEST(VectorLut, CopiesAreIndependent)
{
    Strings list;
    list.push_back("a", 2);
    list.push_back("b", 2);
    // The copy needs its own id table as well as its own items: after the erase, (2, 1) is at
    // position 0 in the original but still at 1 in the copy.
    Strings copy(list);
    list.erase(0);
    EXPECT_EQ(copy.size(), 2);
    EXPECT_EQ(copy.get_by_id(LUTId(2, 0)), "a");
    EXPECT_EQ(copy.get_index_from_id(LUTId(2, 1)), 1);
    EXPECT_EQ(list.get_index_from_id(LUTId(2, 1)), 0);
}

// An id type of the caller's own with x and y members converts both ways.
TEST(VectorLut, AcceptsAndReturnsOtherIdRecords)
{
    struct Pair {
        int x = 0, y = 0;
    };
    Strings list;
    list.push_back("a", 1);
    Pair id = list.get_id_from_index(0);
    EXPECT_EQ(id.x, 1);
    EXPECT_EQ(id.y, 0);
    EXPECT_TRUE(list.is_id_set(id));
    EXPECT_EQ(list.get_by_id(Pair{1, 0}), "a");
}

// Counts constructions minus destructions, so the tests can tell which pointees were deleted.
struct Counted {
    static inline int alive = 0;
    Counted() { alive++; }
    // Must be virtual: a CountedChild is deleted through a Counted pointer, and without this its
    // payload would not be destroyed properly.
    virtual ~Counted() { alive--; }
};
struct CountedChild : Counted {
    std::string payload = std::string(100, 'x');
};

TEST(VectorLut, ClearDeleteFreesPointeesAndEraseDoesNot)
{
    vector_lut<Counted*> list;
    list.push_back(new CountedChild, 1);
    list.push_back(new Counted, 2);
    list.push_back(nullptr, 3);
    Counted* kept = new Counted;
    list.push_back(kept, 4);
    list.erase(3);
    // The child, the plain object and the erased one are alive; erase dropped the pointer without
    // deleting its target.
    EXPECT_EQ(Counted::alive, 3);
    list.clear_delete();
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(list.size(), 0);
    // Listing the pointer again hands the object to the next clear_delete, so no separate delete
    // may follow.
    EXPECT_EQ(list.push_back(kept, 1), 0);
    list.clear_delete();
    EXPECT_EQ(Counted::alive, 0);
}

TEST(VectorKeyLut, KeysStayWithTheirItems)
{
    vector_key_lut<std::string> table;
    // The key comes first here, then the item and its major id; vector_key below takes the item
    // first.
    EXPECT_EQ(table.push_back("Ms", "magnetisation", 4), 0);
    EXPECT_EQ(table.push_back("A", "exchange", 7), 0);
    EXPECT_EQ(table.push_back("A2", "second", 7), 1);
    EXPECT_TRUE(table.has_key("A"));
    EXPECT_FALSE(table.has_key("a"));
    EXPECT_FALSE(table.has_key("M"));
    // The result is the major part alone: "A2" has id (7, 1) and gives 7.
    EXPECT_EQ(table.get_id_from_key("A2"), 7);
    EXPECT_EQ(table.get_id_from_key("none"), -1);
    EXPECT_EQ(table.get_index_from_key("A"), 1);
    EXPECT_EQ(table.get_key_from_id(4), "Ms");
    EXPECT_EQ(table.get_key_from_id(-1), "");
    EXPECT_EQ(table.get_key_from_id(99), "");

    // erasing (7, 0) frees slot 0 of row 7: no key for that major id any more
    table.erase(table.get_index_from_id(LUTId(7, 0)));
    EXPECT_EQ(table.get_key_from_id(7), "");
    EXPECT_EQ(table.get_index_from_key("A2"), 1);
    EXPECT_EQ(table[1], "second");

    table.move(1, 0);
    EXPECT_EQ(table.get_key_from_index(0), "A2");
    EXPECT_EQ(table[0], "second");
    EXPECT_EQ(table.get_key_from_id(4), "Ms");

    table.resize(3);
    // An item without a key and a position past the end both give an empty string, so the result
    // does not tell them apart.
    EXPECT_EQ(table.get_key_from_index(2), "");
    EXPECT_EQ(table.get_key_from_index(3), "");
    table.clear();
    EXPECT_FALSE(table.has_key("Ms"));
}

TEST(VectorKey, LookupByKeyAndIndex)
{
    vector_key<double> constants;
    constants.push_back(1.5, "a");
    constants.push_back(2.5, "b");
    constants.push_back(3.5, "b");
    // Keys may repeat; the lookup takes the first match, at position 1.
    EXPECT_EQ(constants["b"], 2.5);
    EXPECT_EQ(constants["missing"], 1.5);  // a missing key yields the first item
    EXPECT_EQ(constants[2], 3.5);
    EXPECT_EQ(constants.get_index_from_key("b"), 1);
    EXPECT_EQ(constants.get_index_from_key("B"), -1);
    EXPECT_EQ(constants.get_key_from_index(-1), "");
    EXPECT_EQ(constants.get_key_from_index(3), "");

    EXPECT_FALSE(constants.rename_key("c", "d"));
    // Renames the first "b" and leaves the second, so the later erase by "b" removes 3.5 and not
    // 2.5.
    EXPECT_TRUE(constants.rename_key("b", "c"));
    EXPECT_EQ(constants.get_key_from_index(1), "c");
    EXPECT_EQ(constants.get_key_from_index(2), "b");

    constants.erase("b");
    EXPECT_EQ(constants.size(), 2);
    // A missing key erases nothing, whereas operator[] falls back to the first item.
    constants.erase("zz");
    EXPECT_EQ(constants.size(), 2);
    EXPECT_EQ(constants["c"], 2.5);
}

TEST(VectorKey, SetAtGrowsTheList)
{
    vector_key<std::string> list;
    // Growing to reach position 5 leaves 0 to 4 with default items and empty keys.
    list.set_at(5, "item", "key");
    ASSERT_EQ(list.size(), 6);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(list[i], "");
        EXPECT_EQ(list.get_key_from_index(i), "");
    }
    EXPECT_EQ(list["key"], "item");
    list.set_at(2, "two", "k2");
    EXPECT_EQ(list.size(), 6);
    EXPECT_EQ(list["k2"], "two");
    list.set_at(-1, "bad", "bad");
    EXPECT_EQ(list.size(), 6);
}

TEST(VectorKey, KeysStartingWithPrefix)
{
    vector_key<int> commands;
    // "se" is shorter than the prefix and "reset" holds it in the wrong place, so neither matches
    // "set". Results are positions in list order.
    for (const char* name : {"setfield", "set", "se", "reset", "setangle"}) commands.push_back(0, name);
    EXPECT_EQ(commands.keys_starting_with("set"), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(commands.keys_starting_with("setx"), std::vector<int>{});
    EXPECT_EQ(commands.keys_starting_with(""), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(commands.keys_starting_with("Set"), std::vector<int>{});
}

}  // namespace
