// The pictures of a show and the order they come in: gathered from the names as kadrex takes
// them (folders' subfolders too when asked), in date order, or shuffled a round at a time.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct ShowEntry {
    std::string path;
    std::string name;
};

// The pictures the names stand for, in date order (the order kadrex edits them in). With
// `recursive` a folder also stands for the pictures of every folder below it (a folder gives its
// files of every picture format, by extension: GatherFolders::picture_files). The folders
// looked at go to `folders` when given (for watching).
std::vector<ShowEntry> show_gather(const std::vector<std::string> &names, bool recursive,
                                   std::vector<std::string> *folders);

// The names that stand for nothing: no file or folder of that name, and no picture that
// matches it as a wildcard.
std::vector<std::string> show_names_not_found(const std::vector<std::string> &names);

// A round's order: positions 0 .. n-1 of `entries`, as they are, or shuffled; a shuffled round
// never starts with `avoid` (the picture shown last), unless it is the only one.
std::vector<int> show_round(int n, bool shuffle, int avoid, std::mt19937 *rng);

// The order after the list changed from `old_entries` to `new_entries`: pictures still there
// keep their order; those gone leave it; new ones join in their place by date, or, shuffled,
// at random places after `current` (the position shown now, which keeps its picture).
// Returns the new order (indices into new_entries) and sets *current to the shown picture's
// new position (-1 when it is gone: then the position that follows it).
std::vector<int> show_reorder(const std::vector<ShowEntry> &old_entries, const std::vector<int> &old_order,
                              const std::vector<ShowEntry> &new_entries, bool shuffle, int *current,
                              std::mt19937 *rng);
