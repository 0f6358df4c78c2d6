#include "show/show_order.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "files/wfile_path.h"
#include "files/date_heap_sort.h"
#include "gather/picture_names.h"
#include "picinfo/picinfo.h"

namespace {

constexpr int MAX_DEPTH = 64;

// The folder and every folder below it (links to folders followed once each).
void folders_below(const std::string &folder, int depth, std::set<std::pair<dev_t, ino_t>> *seen,
                   std::vector<std::string> *out)
{
    struct stat st;
    if (depth > MAX_DEPTH || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!seen->insert({st.st_dev, st.st_ino}).second) return;
    out->push_back(folder);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> subs;
    while (dirent *e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || n[0] == '.') continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + n;
        // The listing tells most entries' kind; a link (to a folder or not) and an entry of a
        // file system that does not tell are looked at.
        if (e->d_type == DT_DIR) {
            subs.push_back(path);
            continue;
        }
        if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        struct stat s;
        if (::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) subs.push_back(path);
    }
    ::closedir(dir);
    std::sort(subs.begin(), subs.end());
    for (const auto &s : subs) folders_below(s, depth + 1, seen, out);
}

// "pics/a.jpg" gives "pics", "/a.jpg" gives "/" and a bare "a.jpg" gives ".". A backslash
// separates too.
std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

std::vector<ShowEntry> show_gather(const std::vector<std::string> &names, bool recursive,
                                   std::vector<std::string> *folders)
{
    // Every name (and with `recursive` every folder below a folder named) as kadrex takes it.
    std::vector<std::string> args;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto &n : names) {
        const bool is_folder = wfile_status(n.c_str()) == WFILE_FOLDER;
        if (is_folder && recursive) {
            std::vector<std::string> below;
            folders_below(n, 0, &seen, &below);
            for (auto &f : below) args.push_back(f);
        } else {
            args.push_back(n);
        }
        if (folders) folders->push_back(is_folder ? n : folder_of(n));
    }
    // Only names and dates are kept (no records: each folder is listed once), and the date
    // order is that of the records' own sort (the same heap sort, so equal dates keep kadrex's
    // order) made on small keys.
    const GatherFolders folder_files = GatherFolders::picture_files; // never "*.jpg" alone, never pages
    struct Key {
        struct tm date;
        int index;
    };
    std::vector<Key> keys;
    std::vector<ShowEntry> found;
    const GatherSink sink = [&keys, &found](const char *path, const char *name, const struct tm &date) {
        keys.push_back({date, static_cast<int>(found.size())});
        found.push_back({path, name});
    };
    for (const auto &a : args) cmdline_gather_pictures(a.c_str(), sink, folder_files);
    date_heap_sort(keys.data(), static_cast<int>(keys.size()));
    std::vector<ShowEntry> out;
    out.reserve(keys.size());
    for (const Key &k : keys) {
        out.push_back(std::move(found[static_cast<size_t>(k.index)]));
        if (folders) folders->push_back(folder_of(out.back().path));
    }
    if (folders) {
        std::sort(folders->begin(), folders->end());
        folders->erase(std::unique(folders->begin(), folders->end()), folders->end());
    }
    return out;
}

std::vector<std::string> show_names_not_found(const std::vector<std::string> &names)
{
    std::vector<std::string> missing;
    for (const auto &n : names) {
        if (wfile_status(n.c_str()) != WFILE_MISSING) continue;
        int count = 0;
        cmdline_add_pictures(n.c_str(), &count, 0, nullptr);
        if (count == 0) missing.push_back(n);
    }
    return missing;
}

std::vector<int> show_round(int n, bool shuffle, int avoid, std::mt19937 *rng)
{
    std::vector<int> order(static_cast<size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    if (!shuffle || n < 2) return order;
    std::shuffle(order.begin(), order.end(), *rng);
    // Swaps the unwanted first with a random later place: with avoid 2, the order 2 0 3 1 may
    // become 3 0 2 1. rng is not touched for an unshuffled round or one of fewer than two.
    if (order[0] == avoid) {
        std::uniform_int_distribution<int> pick(1, n - 1);
        std::swap(order[0], order[static_cast<size_t>(pick(*rng))]);
    }
    return order;
}

std::vector<int> show_reorder(const std::vector<ShowEntry> &old_entries, const std::vector<int> &old_order,
                              const std::vector<ShowEntry> &new_entries, bool shuffle, int *current,
                              std::mt19937 *rng)
{
    std::unordered_map<std::string, int> index; // path -> index in new_entries
    for (size_t i = 0; i < new_entries.size(); ++i) index.emplace(new_entries[i].path, static_cast<int>(i));
    const int n_old = static_cast<int>(old_order.size());
    const int cur = *current;
    std::string current_path;
    if (cur >= 0 && cur < n_old) current_path = old_entries[static_cast<size_t>(old_order[static_cast<size_t>(cur)])].path;

    if (!shuffle) {
        // Date order: the new list's own order; the shown picture found again by name.
        std::vector<int> order(new_entries.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        // Without a valid position to begin with, *current stays as it came in.
        if (!current_path.empty()) {
            auto it = index.find(current_path);
            if (it != index.end()) {
                *current = it->second;
            } else {
                // Gone: the first remaining picture that came after it in the old order.
                int next = -1;
                // Example: a b c d with b shown becomes a c d. c is found at 1, so *current ends
                // as -1 - 1 = -2, and -1 - (-2) gives the 1 back. With nothing left after b the
                // position would be the new list's length.
                for (int p = cur + 1; p < n_old && next < 0; ++p) {
                    auto f = index.find(old_entries[static_cast<size_t>(old_order[static_cast<size_t>(p)])].path);
                    if (f != index.end()) next = f->second;
                }
                *current = next < 0 ? static_cast<int>(order.size()) : next;
                *current = -1 - *current; // gone: encoded as -1 - the following position
            }
        }
        return order;
    }
    // Shuffled: the old order with the pictures gone left out, the new ones put at random
    // places after the shown one, so they still come this round.
    std::vector<int> order;
    std::set<int> kept;
    int new_current = -1, following = -1;
    for (int p = 0; p < n_old; ++p) {
        auto it = index.find(old_entries[static_cast<size_t>(old_order[static_cast<size_t>(p)])].path);
        if (it == index.end()) {
            continue;
        }
        if (kept.count(it->second)) continue;
        if (p == cur) new_current = static_cast<int>(order.size());
        // Where the first remaining picture after the shown one lands; needed only when the shown
        // one is gone.
        if (p > cur && following < 0) following = static_cast<int>(order.size());
        order.push_back(it->second);
        kept.insert(it->second);
    }
    // New pictures go in from this place on, so the shown picture and those before it keep their
    // positions. The upper bound below is inclusive and grows with each insertion, so a new one
    // can also come last.
    const int after = new_current >= 0 ? new_current + 1 : (following >= 0 ? following : static_cast<int>(order.size()));
    for (size_t i = 0; i < new_entries.size(); ++i) {
        if (kept.count(static_cast<int>(i))) continue;
        std::uniform_int_distribution<int> place(after, static_cast<int>(order.size()));
        order.insert(order.begin() + place(*rng), static_cast<int>(i));
    }
    if (cur >= 0) {
        if (new_current >= 0) *current = new_current;
        else *current = -1 - (following >= 0 ? following : after);
    }
    return order;
}
