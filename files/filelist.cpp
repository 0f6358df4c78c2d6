#include "files/filelist.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/date_heap_sort.h"
#include "files/filetime.h"
#include "files/wfile_path.h"
#include "files/wfilefind.h"
#include "mem/zyq_mem.h"

namespace {

constexpr uint32_t kEntryBytes = sizeof(FLENTRY);

bool has_wildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

size_t last_slash(const std::string &s)
{
    for (size_t i = s.size(); i > 0; --i)
        if (wfile_eitherslash(s[i - 1])) return i - 1;
    return std::string::npos;
}

bool matches_any(const char *const *patterns, const char *name)
{
    if (!patterns) return false;
    for (; **patterns; ++patterns)
        if (wfile_wild_match(*patterns, name)) return true;
    return false;
}

bool is_dot_entry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// `name` relative to the list's base folder.
std::string relative_name(const FILELIST *list, const char *fullname)
{
    std::string rel = fullname;
    wfile_unique_part(rel.data(), list->dir);
    return rel.c_str();
}

// An exclude pattern stops the descent into a folder when it ends in a slash and '*' and
// its part before those matches the folder's relative name, or when it ends in '*' and
// matches the name itself.
bool descent_excluded(const char *const *exclude, const std::string &rel)
{
    if (!exclude) return false;
    for (; **exclude; ++exclude) {
        std::string p = *exclude;
        if (p.size() >= 2 && p.back() == '*' && wfile_eitherslash(p[p.size() - 2]) &&
            wfile_wild_match(p.substr(0, p.size() - 2).c_str(), rel.c_str()))
            return true;
        if (!p.empty() && p.back() == '*' && wfile_wild_match(p.c_str(), rel.c_str())) return true;
    }
    return false;
}

// A link to a folder is listed but not descended into: a link pointing back up the tree
// would otherwise make the listing endless.
bool is_linked_folder(const char *fullname)
{
    std::string name = fullname;
    std::replace(name.begin(), name.end(), '\\', '/');
    return wfile_is_symlink(name.c_str());
}

} // namespace

void filelist_init(FILELIST *list) { *list = FILELIST{}; } // no folder, no block, no entries

void filelist_free(FILELIST *list)
{
    if (!list->data) return;
    zyq_mem_free(&list->data, "filelist_free");
    filelist_init(list);
}

int filelist_realloc(FILELIST *list, uint32_t namebytes)
{
    if (!list->data) {
        if (!zyq_mem_alloc_warn(&list->data, static_cast<int32_t>(FILELIST_FIRST_BLOCK), "filelist_realloc")) return 0;
        list->size = FILELIST_FIRST_BLOCK;
        list->ncmax = FILELIST_FIRST_NAMES;
        list->nmax = FILELIST_FIRST_ENTRIES;
        list->entry = reinterpret_cast<FLENTRY *>(list->data + list->ncmax);
        list->n = 0;
        list->nc = 0;
        return 1;
    }

    // Room per entry sized by the average name seen so far, the new one counted.
    const uint64_t n = static_cast<uint64_t>(list->n);
    uint64_t average = (namebytes + uint64_t{list->nc}) / (n + 1);
    if (n == 0) average = std::max<uint64_t>(namebytes, 128);
    uint64_t name_room, entry_room, growth;
    if (average <= 7) {
        name_room = 8;
        entry_room = 8 + kEntryBytes;
    } else {
        name_room = (average + 7) & ~uint64_t{7};
        entry_room = name_room + kEntryBytes;
    }
    growth = 256 * entry_room;
    growth = std::min<uint64_t>(std::max<uint64_t>(growth, list->size), FILELIST_MAX_GROWTH);

    // The new layout must hold what is there plus the new entry and its name.
    uint64_t new_size = list->size + growth, nmax = 0, ncmax = 0;
    for (;;) {
        nmax = new_size / entry_room - 1;
        ncmax = nmax * name_room;
        if (nmax >= n + 1 && ncmax >= uint64_t{list->nc} + namebytes) break;
        new_size += growth;
    }
    // Beyond what one block can be: the wrapper reports it as a failure.
    const int32_t request = new_size > INT32_MAX ? -1 : static_cast<int32_t>(new_size);

    const uintptr_t old_base = reinterpret_cast<uintptr_t>(list->data);
    const uint32_t old_ncmax = list->ncmax;
    if (!zyq_mem_realloc_robust_warn(&list->data, request, static_cast<int32_t>(list->size), "filelist_realloc"))
        return 0; // the list stays as it was
    list->size = static_cast<uint32_t>(new_size);
    list->nmax = static_cast<uint32_t>(nmax);
    list->ncmax = static_cast<uint32_t>(ncmax);
    std::memmove(list->data + list->ncmax, list->data + old_ncmax, static_cast<size_t>(list->n) * kEntryBytes);
    list->entry = reinterpret_cast<FLENTRY *>(list->data + list->ncmax);
    for (int i = 0; i < list->n; ++i)
        list->entry[i].name = list->data + (reinterpret_cast<uintptr_t>(list->entry[i].name) - old_base);
    return 1;
}

int filelist_add_entry(FILELIST *list, const FLENTRY *entry)
{
    const uint32_t length = static_cast<uint32_t>(std::strlen(entry->name)) + 1;
    FLENTRY copy = *entry;
    // A name taken from this list's own block moves with it when the block grows.
    std::string name_kept;
    if (list->data && entry->name >= list->data && entry->name < list->data + list->size) {
        name_kept = entry->name;
        copy.name = name_kept.data();
    }
    while (!list->data || !list->entry || static_cast<uint32_t>(list->n) + 1 > list->nmax ||
           list->nc + length > list->ncmax)
        if (!filelist_realloc(list, length)) {
            list->incomplete = 1;
            return 0;
        }

    char *name = list->data + list->nc;
    std::memcpy(name, copy.name, length);
    copy.name = name;
    list->entry[list->n] = copy;
    list->n += 1;
    list->nc += length;
    list->sorted = 0;
    return 1;
}

int filelist_conditionally_add_file(FILELIST *list, const char *fullname, const struct tm *date, double size, int attr,
                                    const char *const *include, const char *const *exclude)
{
    std::string rel = relative_name(list, fullname);
    if (matches_any(exclude, rel.c_str())) return 0;
    if (include && **include && !matches_any(include, rel.c_str())) return 0;
    FLENTRY e;
    e.name = rel.data();
    e.date = *date;
    e.size = (attr & WFILE_ATTR_FOLDER) ? 0.0 : size;
    e.attr = attr;
    return filelist_add_entry(list, &e);
}

int filelist_disk_fill(FILELIST *list, const char *folder, const char *const *include, const char *const *exclude,
                       int recursive, int mode)
{
    std::string pattern(std::strlen(folder) + 3, '\0');
    wfile_fullname(pattern.data(), folder, "*");
    pattern.resize(std::strlen(pattern.c_str()));

    // The search record is large, so it lives on the heap. The folder is listed once: its
    // folders are kept for the descent, which follows its own entries.
    auto ff = std::make_unique<WFILEFIND>();
    int added = 0;
    std::vector<std::string> below;
    for (int more = wfile_findfirst(pattern.c_str(), ff.get()); more; more = wfile_findnext(ff.get())) {
        if (is_dot_entry(ff->basename)) continue;
        const bool folder_entry = ff->attr & WFILE_ATTR_FOLDER;
        const bool offered = mode == FILELIST_FILES_AND_FOLDERS || (!folder_entry && !(ff->attr & WFILE_ATTR_SYSTEM));
        if (offered)
            added += filelist_conditionally_add_file(list, ff->fullname, &ff->date, ff->size, ff->attr, include, exclude);
        if (recursive && folder_entry) below.emplace_back(ff->fullname);
    }
    wfile_findclose(ff.get());
    ff.reset();

    for (const std::string &sub : below) {
        if (is_linked_folder(sub.c_str())) continue;
        if (descent_excluded(exclude, relative_name(list, sub.c_str()))) continue;
        added += filelist_disk_fill(list, sub.c_str(), include, exclude, recursive, mode);
    }
    return added;
}

int filelist_fill_from_disk_1(FILELIST *list, const char *path, int recursive, int mode)
{
    std::string folder(std::strlen(path) + 1, '\0');
    wfile_basepath(folder.data(), path);
    folder.resize(std::strlen(folder.c_str()));
    std::string pattern(std::strlen(path) + 4, '\0');
    wfile_basespec(pattern.data(), path);
    pattern.resize(std::strlen(pattern.c_str()));

    // Wildcards never stay in the folder that is listed: whole components move into the pattern.
    while (has_wildcard(folder)) {
        if (!folder.empty() && wfile_eitherslash(folder.back())) folder.pop_back();
        const size_t cut = last_slash(folder);
        if (cut == std::string::npos) {
            pattern = folder + "/" + pattern;
            folder.clear();
        } else {
            pattern = folder.substr(cut + 1) + "/" + pattern;
            folder.resize(cut + 1);
        }
    }

    list->n = 0;
    list->nc = 0;
    list->sorted = 0;
    list->incomplete = 0;
    if (folder.size() >= sizeof list->dir) {
        list->dir[0] = '\0';
        return 0;
    }
    wfile_noslash(list->dir, folder.c_str());
    const char *include[] = {pattern.c_str(), ""};
    const char *exclude[] = {""};
    return filelist_disk_fill(list, list->dir, include, exclude, recursive, mode);
}

void filelist_sort_by_date(FILELIST *list)
{
    if (list->n < 2) return; // an unsorted list of one stays marked unsorted
    date_heap_sort(list->entry, list->n);
    list->sorted = 2;
}
