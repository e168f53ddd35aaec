#ifndef STOPWELL_SRC_STOPWELL_PROCESS_TREE_HPP
#define STOPWELL_SRC_STOPWELL_PROCESS_TREE_HPP

#include <sys/types.h>

#include <vector>

// An application is a tree of processes. These functions read the trees of a picture of the
// process table; they take no snapshot and signal nothing.

// A process as a snapshot listed it.
struct ListedProcess {
    pid_t pid;
    pid_t parent;  // 0: none in this PID namespace
};

// The processes of a name and what runs below them, each list ordered parents before children.
struct ProcessFamily {
    std::vector<ListedProcess> named;        // the processes of the name
    std::vector<ListedProcess> descendants;  // every process of another name below one of them
};

// Sorts out `all`, the whole process table, into the processes for which `named` is true and,
// with `withDescendants`, the processes of other names below them. A process sorts before
// every process below it; otherwise the order of `all` stands. Linear in the table's size.
ProcessFamily SortFamily(const std::vector<ListedProcess>& all, const std::vector<bool>& named,
                         bool withDescendants);

// The tops of the trees of `named`: the processes whose parent is not itself in `named`. The
// others are left to their parents, as an application's own stop command does.
std::vector<ListedProcess> Tops(const std::vector<ListedProcess>& named);

// Every process of `family` below `top`, parents before children.
std::vector<ListedProcess> Below(const ProcessFamily& family, pid_t top);

#endif  // STOPWELL_SRC_STOPWELL_PROCESS_TREE_HPP
