#pragma once

// Keyed lists.
//
// vector_lut<T>: an ordered list whose items each carry a stable id (major, minor). The caller
// chooses the major id (a kind: module id, mesh type, ...); the list hands out the minor id, the
// lowest free number among the items of that major id. An item keeps its id when other items
// are erased or moved; only its index changes.
// vector_key_lut<T>: a vector_lut with one key text per item.
// vector_key<T>: a plain list of items with one key text each (no ids).
//
// None of the lists locks: callers serialise access themselves.

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The id of a vector_lut item: x the major id, y the minor id; (-1, -1) means no id.
// Converts to and from any two-int record with members x and y (such as the value type INT2),
// so that callers can pass and receive their own id type.
struct LUTId {
    int x = -1;
    int y = -1;

    constexpr LUTId() = default;
    constexpr LUTId(int major, int minor) : x(major), y(minor) {}

    template <typename V>
        requires(!std::same_as<std::remove_cvref_t<V>, LUTId>) && requires(const V& v) {
            { v.x } -> std::convertible_to<int>;
            { v.y } -> std::convertible_to<int>;
        }
    constexpr LUTId(const V& v) : x(static_cast<int>(v.x)), y(static_cast<int>(v.y)) {}

    template <typename V>
        requires(!std::same_as<V, LUTId>) && std::default_initializable<V> && requires(V v) {
            v.x = 0;
            v.y = 0;
        }
    constexpr operator V() const
    {
        V v{};
        v.x = x;
        v.y = y;
        return v;
    }

    constexpr bool operator==(const LUTId&) const = default;
};

template <typename T>
class vector_lut {
protected:
    // the items in list order
    std::vector<T> items;
    // the id of the item at the same index
    std::vector<LUTId> ids;
    // row = major id, entry = minor id; holds the index of the item with that id, -1 when free
    std::vector<std::vector<int>> id_table;

    // The table entry of an id, or nullptr when the id lies outside the table.
    int* table_entry(const LUTId& id)
    {
        if (id.x < 0 || id.y < 0 || id.x >= (int)id_table.size() || id.y >= (int)id_table[id.x].size()) return nullptr;
        return &id_table[id.x][id.y];
    }
    const int* table_entry(const LUTId& id) const
    {
        return const_cast<vector_lut*>(this)->table_entry(id);
    }

    // Appends an item under a minor slot already handed out by get_free_minorId.
    void append_with_id(T item, int major, int minor)
    {
        items.push_back(std::move(item));
        ids.emplace_back(major, minor);
        id_table[major][minor] = (int)items.size() - 1;
    }

public:
    vector_lut() = default;
    vector_lut(const vector_lut&) = default;
    vector_lut(vector_lut&&) = default;
    vector_lut& operator=(const vector_lut&) = default;
    vector_lut& operator=(vector_lut&&) = default;
    // Frees items, ids and table; pointees of pointer lists are not deleted (see clear_delete).
    virtual ~vector_lut() = default;

    // ---- plain list access

    int size() const { return (int)items.size(); }
    bool empty() const { return items.empty(); }
    // index of the last item, -1 for an empty list
    int last() const { return (int)items.size() - 1; }

    // Unchecked access by index.
    T& operator[](int index) { return items[index]; }
    const T& operator[](int index) const { return items[index]; }

    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    // ---- ids

    // The first free minor id of a major id, creating the row (and every row before it) when
    // missing. The slot found stays free: the caller writes an item index into it.
    // A negative major id has no minor ids: -1.
    int get_free_minorId(int major)
    {
        if (major < 0) return -1;
        if (major < (int)id_table.size()) {
            std::vector<int>& row = id_table[major];
            for (int minor = 0; minor < (int)row.size(); minor++)
                if (row[minor] < 0) return minor;
            row.push_back(-1);
            return (int)row.size() - 1;
        }
        id_table.resize(major + 1, std::vector<int>(1, -1));
        return 0;
    }

    // Makes room in the table for an id (new rows hold one free slot, new entries are free).
    // Existing entries do not change. An id with a negative part needs no room.
    void reserve_id(const LUTId& id)
    {
        if (id.x < 0 || id.y < 0) return;
        if (id.x >= (int)id_table.size()) id_table.resize(id.x + 1, std::vector<int>(1, -1));
        std::vector<int>& row = id_table[id.x];
        if (id.y >= (int)row.size()) row.resize(id.y + 1, -1);
    }

    // Empties rows without any used slot: the given major id only, or every row for a negative
    // argument. The number of rows never changes.
    void trim_free_ids(int major = -1)
    {
        auto trim = [](std::vector<int>& row) {
            for (int entry : row)
                if (entry >= 0) return;
            row.clear();
        };
        if (major < 0) {
            for (auto& row : id_table) trim(row);
        }
        else if (major < (int)id_table.size()) trim(id_table[major]);
    }

    // number of used minor slots of a major id
    int count_minorIds(int major) const
    {
        if (major < 0 || major >= (int)id_table.size()) return 0;
        int count = 0;
        for (int entry : id_table[major])
            if (entry >= 0) count++;
        return count;
    }

    bool is_id_set(const LUTId& id) const
    {
        const int* entry = table_entry(id);
        return entry && *entry >= 0;
    }

    // index of the item with this id, -1 when there is none
    int get_index_from_id(const LUTId& id) const
    {
        const int* entry = table_entry(id);
        return entry && *entry >= 0 ? *entry : -1;
    }

    // index of the item with id (major, 0), -1 when there is none
    int get_index_from_id(int major) const { return get_index_from_id(LUTId(major, 0)); }

    // id of the item at an index, (-1, -1) outside the list
    LUTId get_id_from_index(int index) const
    {
        if (index < 0 || index >= (int)ids.size()) return LUTId();
        return ids[index];
    }

    // Unchecked access by id: test is_id_set first.
    T& get_by_id(const LUTId& id) { return items[id_table[id.x][id.y]]; }
    const T& get_by_id(const LUTId& id) const { return items[id_table[id.x][id.y]]; }

    // Unchecked access to the item with id (major, 0).
    T& get_by_major_id(int major) { return items[id_table[major][0]]; }
    const T& get_by_major_id(int major) const { return items[id_table[major][0]]; }

    // Major id of the first item equal to the text, -1 when none is (lists of texts).
    int get_id_from_value(const std::string& value) const
        requires std::same_as<T, std::string>
    {
        for (size_t i = 0; i < items.size(); i++)
            if (items[i] == value) return ids[i].x;
        return -1;
    }

    // ---- changing the list

    // Appends the item under the lowest free minor id of the major id and returns that minor id.
    // A negative major id is not an id: the item is appended without one and -1 is returned.
    int push_back(T item, int major)
    {
        int minor = get_free_minorId(major);
        if (minor < 0) {
            items.push_back(std::move(item));
            ids.emplace_back();
            return -1;
        }
        append_with_id(std::move(item), major, minor);
        return minor;
    }

    // Stores the item under the given id: assigned when the id is used, else appended, after
    // default items that fill every free slot of the row below the wanted minor id.
    // An id with a negative part changes nothing.
    void set(T item, const LUTId& id)
    {
        if (id.x < 0 || id.y < 0) return;
        int index = get_index_from_id(id);
        if (index >= 0) {
            items[index] = std::move(item);
            return;
        }
        for (;;) {
            int minor = get_free_minorId(id.x);
            if (minor == id.y) {
                append_with_id(std::move(item), id.x, minor);
                return;
            }
            append_with_id(T(), id.x, minor);
        }
    }

    // Removes the item at an index; its id becomes free, the other items keep theirs.
    // Pointees of pointer lists are not deleted.
    void erase(int index)
    {
        if (index < 0 || index >= (int)items.size()) return;
        if (int* entry = table_entry(ids[index])) {
            *entry = -1;
            trim_free_ids(ids[index].x);
        }
        items.erase(items.begin() + index);
        ids.erase(ids.begin() + index);
        for (int i = index; i < (int)items.size(); i++)
            if (int* entry = table_entry(ids[i])) (*entry)--;
    }

    // Moves the item at index from to index to; the items between shift by one place towards
    // from, and every id stays with its item.
    void move(int from, int to)
    {
        if (from < 0 || to < 0 || from >= (int)items.size() || to >= (int)items.size() || from == to) return;
        if (int* entry = table_entry(ids[from])) *entry = to;
        if (to < from) {
            T item = std::move(items[from]);
            LUTId id = ids[from];
            for (int i = from; i > to; i--) {
                items[i] = std::move(items[i - 1]);
                ids[i] = ids[i - 1];
                if (int* entry = table_entry(ids[i])) (*entry)++;
            }
            items[to] = std::move(item);
            ids[to] = id;
        }
        else {
            T item = std::move(items[from]);
            LUTId id = ids[from];
            for (int i = from; i < to; i++) {
                items[i] = std::move(items[i + 1]);
                ids[i] = ids[i + 1];
                if (int* entry = table_entry(ids[i])) (*entry)--;
            }
            items[to] = std::move(item);
            ids[to] = id;
        }
    }

    // Destroys all items and empties ids and table (all rows removed).
    void clear()
    {
        items.clear();
        ids.clear();
        id_table.clear();
    }

    // Lists of owning pointers: deletes every pointee, then empties the list and releases its
    // storage.
    void clear_delete()
        requires std::is_pointer_v<T>
    {
        for (auto& item : items) {
            delete item;
            item = nullptr;
        }
        std::vector<T>().swap(items);
        std::vector<LUTId>().swap(ids);
        std::vector<std::vector<int>>().swap(id_table);
    }

    // Resizes the list: the ids of removed items become free, new items are copies of the given
    // one without ids (a loader then gives each its saved id with set_id). A negative size
    // changes nothing.
    void resize(int n, const T& item = T())
    {
        if (n < 0) return;
        for (int i = n; i < (int)items.size(); i++)
            if (int* entry = table_entry(ids[i])) *entry = -1;
        trim_free_ids(-1);
        items.resize(n, item);
        ids.resize(n, LUTId());
    }

    // Gives the item at an index a new id; its old slot becomes free (the row is not trimmed).
    // A slot already held by another item is refused (false, nothing changed): taking it would
    // leave that item without a table entry. An id with a negative part leaves the item without
    // an id.
    bool set_id(const LUTId& id, int index)
    {
        if (index < 0 || index >= (int)items.size()) return false;
        if (id.x >= 0 && id.y >= 0) {
            int holder = get_index_from_id(id);
            if (holder >= 0 && holder != index) return false;
        }
        if (int* entry = table_entry(ids[index])) *entry = -1;
        if (id.x < 0 || id.y < 0) {
            ids[index] = LUTId();
            return true;
        }
        ids[index] = id;
        reserve_id(id);
        id_table[id.x][id.y] = index;
        return true;
    }
};

template <typename T>
class vector_key_lut : public vector_lut<T> {
    // one key per item, in item order
    std::vector<std::string> keys;

public:
    vector_key_lut() = default;
    ~vector_key_lut() override = default;

    // Appends key and item; the item gets the lowest free minor id of the major id, returned.
    int push_back(std::string key, T item, int major)
    {
        keys.push_back(std::move(key));
        return vector_lut<T>::push_back(std::move(item), major);
    }

    bool has_key(const std::string& key) const { return get_index_from_key(key) >= 0; }

    // index of the first item with the key, -1 when none has it
    int get_index_from_key(const std::string& key) const
    {
        for (size_t i = 0; i < keys.size(); i++)
            if (keys[i] == key) return (int)i;
        return -1;
    }

    // major id of the first item with the key, -1 when none has it
    int get_id_from_key(const std::string& key) const
    {
        int index = get_index_from_key(key);
        return index >= 0 ? this->ids[index].x : -1;
    }

    // key of the item with id (major, 0), empty when there is none
    std::string get_key_from_id(int major) const
    {
        int index = this->get_index_from_id(major);
        return index >= 0 ? keys[index] : std::string();
    }

    // key of the item at an index, empty outside the list
    std::string get_key_from_index(int index) const
    {
        return index >= 0 && index < (int)keys.size() ? keys[index] : std::string();
    }

    // The list operations that add, remove or reorder items keep the keys parallel (items
    // added without a key get an empty one).

    void set(T item, const LUTId& id)
    {
        vector_lut<T>::set(std::move(item), id);
        keys.resize(this->items.size());
    }

    void resize(int n, const T& item = T())
    {
        if (n < 0) return;
        vector_lut<T>::resize(n, item);
        keys.resize(n);
    }

    void erase(int index)
    {
        if (index < 0 || index >= (int)this->items.size()) return;
        vector_lut<T>::erase(index);
        keys.erase(keys.begin() + index);
    }

    void move(int from, int to)
    {
        int n = (int)this->items.size();
        if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
        vector_lut<T>::move(from, to);
        std::string key = std::move(keys[from]);
        keys.erase(keys.begin() + from);
        keys.insert(keys.begin() + to, std::move(key));
    }

    void clear()
    {
        vector_lut<T>::clear();
        keys.clear();
    }

    void clear_delete()
        requires std::is_pointer_v<T>
    {
        vector_lut<T>::clear_delete();
        std::vector<std::string>().swap(keys);
    }
};

template <typename T>
class vector_key {
    std::vector<T> items;
    std::vector<std::string> keys;

public:
    int size() const { return (int)items.size(); }
    bool empty() const { return items.empty(); }

    // Unchecked access by index.
    T& operator[](int index) { return items[index]; }
    const T& operator[](int index) const { return items[index]; }

    // The first item with the key; a missing key yields the first item (test has_key first
    // when the key may be missing; an empty list must not be looked up by a missing key).
    T& operator[](const std::string& key)
    {
        int index = get_index_from_key(key);
        return items[index >= 0 ? index : 0];
    }
    const T& operator[](const std::string& key) const
    {
        int index = get_index_from_key(key);
        return items[index >= 0 ? index : 0];
    }

    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    // index of the first key equal to the text, -1 when none is
    int get_index_from_key(const std::string& key) const
    {
        for (size_t i = 0; i < keys.size(); i++)
            if (keys[i] == key) return (int)i;
        return -1;
    }

    bool has_key(const std::string& key) const { return get_index_from_key(key) >= 0; }

    // The first key equal to old_key becomes new_key; false (nothing changed) when none is.
    bool rename_key(const std::string& old_key, std::string new_key)
    {
        int index = get_index_from_key(old_key);
        if (index < 0) return false;
        keys[index] = std::move(new_key);
        return true;
    }

    // key at an index, empty outside the list
    std::string get_key_from_index(int index) const
    {
        return index >= 0 && index < (int)keys.size() ? keys[index] : std::string();
    }

    // Indexes, in list order, of every key that begins with the prefix (an empty prefix
    // matches every key).
    std::vector<int> keys_starting_with(const std::string& prefix) const
    {
        std::vector<int> found;
        for (size_t i = 0; i < keys.size(); i++)
            if (keys[i].size() >= prefix.size() && keys[i].compare(0, prefix.size(), prefix) == 0)
                found.push_back((int)i);
        return found;
    }

    // Stores item and key at an index, first growing the list with default items and empty
    // keys when the index lies beyond its end. A negative index changes nothing.
    void set_at(int index, T item, std::string key)
    {
        if (index < 0) return;
        if (index >= (int)items.size()) {
            items.resize(index + 1);
            keys.resize(index + 1);
        }
        items[index] = std::move(item);
        keys[index] = std::move(key);
    }

    void push_back(T item, std::string key)
    {
        items.push_back(std::move(item));
        keys.push_back(std::move(key));
    }

    // Removes the first item with the key together with the key; a missing key: nothing.
    void erase(const std::string& key)
    {
        int index = get_index_from_key(key);
        if (index < 0) return;
        items.erase(items.begin() + index);
        keys.erase(keys.begin() + index);
    }

    void clear()
    {
        items.clear();
        keys.clear();
    }
};
