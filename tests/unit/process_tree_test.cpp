// Reading the trees of a picture of the process table: which processes belong to a name, in
// what order, which are the tops, and what runs below one. Pure functions, no processes.
#include "stopwell/process_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A picture written as "pid<parent" entries; a "*" marks a process of the name.
struct Picture {
    std::vector<ListedProcess> all;
    std::vector<bool> named;
};

Picture Parse(const std::vector<std::string>& entries) {
    Picture picture;
    for (const std::string& entry : entries) {
        const size_t less = entry.find('<');
        const bool named = entry.back() == '*';
        picture.all.push_back(
            ListedProcess{std::stoi(entry.substr(0, less)), std::stoi(entry.substr(less + 1))});
        picture.named.push_back(named);
    }
    return picture;
}

std::vector<pid_t> Ids(const std::vector<ListedProcess>& processes) {
    std::vector<pid_t> pids;
    for (const ListedProcess& process : processes) {
        pids.push_back(process.pid);
    }
    return pids;
}

std::string Show(const std::vector<std::string>& entries) {
    std::string shown;
    for (const std::string& entry : entries) {
        shown += entry + " ";
    }
    return shown;
}

// Parents sort before children, whatever their pids; otherwise the table's order stands.
TEST(ProcessTree, SortsTheFamilyParentsFirst) {
    struct Case {
        std::vector<std::string> entries;
        std::vector<pid_t> named;
        std::vector<pid_t> descendants;  // with withDescendants
    };
    const Case cases[] = {
        // A server whose workers' pids wrapped below its own.
        {{"1<0", "5<3*", "7<3*", "3<1*", "9<1"}, {3, 5, 7}, {}},
        // Grandchildren of the name below children of another name, and the reverse.
        {{"1<0", "20<1*", "4<20", "6<4*", "2<6", "30<1"}, {20, 6}, {4, 2}},
        // Two trees side by side keep the table's order at each depth.
        {{"1<0", "50<1*", "40<1*", "41<40*", "51<50*", "52<51"}, {50, 40, 41, 51}, {52}},
        // Nothing of the name: no family, whatever runs.
        {{"1<0", "2<1", "3<2"}, {}, {}},
        // A picture of a changing table may show a loop; it still sorts, and ends.
        {{"8<9*", "9<8*", "10<9"}, {9, 8}, {10}},
    };
    for (const Case& c : cases) {
        const Picture picture = Parse(c.entries);
        const ProcessFamily plain = SortFamily(picture.all, picture.named, false);
        EXPECT_EQ(Ids(plain.named), c.named) << Show(c.entries);
        EXPECT_TRUE(plain.descendants.empty()) << Show(c.entries);
        const ProcessFamily whole = SortFamily(picture.all, picture.named, true);
        EXPECT_EQ(Ids(whole.named), c.named) << Show(c.entries);
        EXPECT_EQ(Ids(whole.descendants), c.descendants) << Show(c.entries);
    }
}

// A top is a process of the name whose parent has another name; what runs below a top is every
// member of the family under it, parents first.
TEST(ProcessTree, FindsTheTopsAndWhatRunsBelowThem) {
    struct Case {
        std::vector<std::string> entries;
        std::vector<pid_t> tops;
        pid_t top;
        std::vector<pid_t> below;
    };
    const Case cases[] = {
        {{"1<0", "3<1*", "5<3*", "7<3*", "8<5"}, {3}, 3, {5, 7, 8}},
        // A process of the name below one of another name below the name is a top of its own.
        {{"1<0", "20<1*", "4<20", "6<4*", "2<6"}, {20, 6}, 20, {4, 6, 2}},
        {{"1<0", "20<1*", "4<20", "6<4*", "2<6"}, {20, 6}, 6, {2}},
        // The first process of a namespace has no parent in it.
        {{"1<0*", "2<1*"}, {1}, 1, {2}},
        {{"1<0", "3<1*"}, {3}, 3, {}},
    };
    for (const Case& c : cases) {
        const Picture picture = Parse(c.entries);
        const ProcessFamily family = SortFamily(picture.all, picture.named, true);
        EXPECT_EQ(Ids(Tops(family.named)), c.tops) << Show(c.entries);
        EXPECT_EQ(Ids(Below(family, c.top)), c.below) << Show(c.entries);
    }
}

}  // namespace
