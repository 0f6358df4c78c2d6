#include "files/findfile.h"

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/filelist.h"
#include "files/wfile_path.h"
#include "files/wfilefind.h"
#include "text/lineutil.h"

namespace {

const char *last_component(const char *path)
{
    const char *last = path;
    for (const char *p = path; *p; ++p)
        if (wfile_eitherslash(*p)) last = p + 1;
    return last;
}

// `a` and `b` joined into `dst` when the result fits; false (dst untouched) otherwise.
bool join_fits(char *dst, const char *folder, const char *name)
{
    const size_t flen = std::strlen(folder);
    const bool sep = flen > 0 && !wfile_eitherslash(folder[flen - 1]);
    if (flen + sep + std::strlen(name) >= WFILE_FOUND_SIZE) return false;
    wfile_fullname(dst, folder, name);
    return true;
}

bool copy_fits(char *dst, const char *src)
{
    const size_t len = std::strlen(src);
    if (len >= WFILE_FOUND_SIZE) return false;
    std::memcpy(dst, src, len + 1);
    return true;
}

// The file system's spelling of a name built here: both slashes separate folders.
std::string system_name(const char *name)
{
    std::string s = name;
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// A program must be a regular file we may run; a library a regular file we may read.
bool usable_file(const char *path, bool library)
{
    const std::string name = system_name(path);
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(name.c_str(), library ? R_OK : X_OK) == 0;
}

// The folder stage's test of one candidate: a library must load, a program must be runnable.
bool acceptable(const char *path, bool library)
{
    if (!usable_file(path, library)) return false;
    return !library || wfile_library_loads(path);
}

} // namespace

int wfile_is_library_name(const char *name)
{
    std::string_view last = last_component(name);
    if (last.size() >= 3 && last.substr(last.size() - 3) == ".so") return 1;
    return last.find(".so.") != std::string_view::npos;
}

int wfile_library_loads(const char *path)
{
    // A name without a slash would make dlopen search the library path instead.
    std::string name = system_name(path);
    if (name.find('/') == std::string::npos) name = "./" + name;
    void *handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return 0;
    ::dlclose(handle);
    return 1;
}

int nextdir_sep(char *dst, const char *list, int *pos, char sep)
{
    int i = *pos;
    while (list[i] == ' ' || list[i] == '\t' || list[i] == sep) ++i;
    if (list[i] == '\0') {
        *pos = i;
        dst[0] = '\0';
        return 0;
    }
    int j = i;
    while (list[j] != '\0' && list[j] != sep) ++j;
    *pos = j;
    const size_t len = static_cast<size_t>(j - i);
    if (len >= WFILE_FOUND_SIZE) {
        dst[0] = '\0';
        return 0;
    }
    std::memcpy(dst, list + i, len);
    dst[len] = '\0';
    clean_line(dst);
    const size_t cleaned = std::strlen(dst);
    if (cleaned >= 2 && dst[0] == '"' && dst[cleaned - 1] == '"') {
        std::memmove(dst, dst + 1, cleaned - 2);
        dst[cleaned - 2] = '\0';
        clean_line(dst);
    }
    return dst[0] != '\0';
}

int nextdir(char *dst, const char *list, int *pos) { return nextdir_sep(dst, list, pos, ';'); }

int which(char *dst, const char *name) { return win_which(dst, name); }

int win_which(char *dst, const char *name)
{
    std::string wanted = name;
    if (wanted.size() >= 2 && wanted.front() == '"' && wanted.back() == '"') wanted = wanted.substr(1, wanted.size() - 2);
    if (wanted.empty() || wanted.size() >= WFILE_FOUND_SIZE) return 0;
    const bool library = wfile_is_library_name(wanted.c_str());

    // Only a name that says where it is (it holds a slash) is taken as it stands: a bare name
    // is never run from the current folder, which may be anyone's.
    if (wanted.find_first_of("/\\") != std::string::npos && usable_file(wanted.c_str(), library)) {
        copy_fits(dst, wanted.c_str());
        return 1;
    }

    const char *path_env = std::getenv("PATH");
    const std::string path = path_env ? path_env : "";
    char folder[WFILE_FOUND_SIZE];
    char candidate[WFILE_FOUND_SIZE];
    for (int pos = 0; path[static_cast<size_t>(pos)] != '\0';) {
        if (!nextdir_sep(folder, path.c_str(), &pos, ':')) continue;
        // Only absolute folders: "." or a relative folder is wherever the program was started
        // (a picture folder, a download folder), and what lies there may be anyone's.
        if (folder[0] != '/') continue;
        if (!join_fits(candidate, folder, wanted.c_str())) continue;
        if (usable_file(candidate, library)) {
            copy_fits(dst, candidate);
            return 8;
        }
    }
    return 0;
}

int wfile_smartfind(char *dst, const char *name, const char *folder, int recursive)
{
    FilelistHolder scope;
    FILELIST *list = scope.get();
    const bool library = wfile_is_library_name(name);

    if (in_string(folder, "*") >= 0) {
        // A group of folders: each matching folder, from the last listed back to the first.
        filelist_fill_from_disk_1(list, folder, 0, FILELIST_FILES_AND_FOLDERS);
        char sub[WFILE_FOUND_SIZE];
        for (int i = list->n - 1; i >= 0; --i) {
            if (!(list->entry[i].attr & WFILE_ATTR_FOLDER)) continue;
            if (!join_fits(sub, list->dir, list->entry[i].name)) continue;
            if (wfile_smartfind(dst, name, sub, 1) == 0) return 0;
        }
        return -3;
    }
    if (wfile_status(system_name(folder).c_str()) != WFILE_FOLDER) return -1;

    char pattern[WFILE_FOUND_SIZE];
    if (!join_fits(pattern, folder, "*")) return -2;
    filelist_fill_from_disk_1(list, pattern, recursive, FILELIST_FILES);
    filelist_sort_by_date(list);
    char full[WFILE_FOUND_SIZE];
    for (int i = list->n - 1; i >= 0; --i) {
        if (strcasecmp(last_component(list->entry[i].name), name) != 0) continue;
        if (!join_fits(full, list->dir, list->entry[i].name)) continue;
        if (!acceptable(full, library)) continue;
        copy_fits(dst, full);
        return 0;
    }
    return -2;
}

int wfile_find_file(char *dst, const char *name, const char *const *folders, int use_path, int use_cwd, int use_exe,
                    const char *envvar)
{
    const bool library = wfile_is_library_name(name);

    // 1. The folder named by the environment variable (a file's name gives its folder).
    if (const char *value = envvar ? std::getenv(envvar) : nullptr) {
        std::string folder = value;
        if (wfile_status(system_name(folder.c_str()).c_str()) != WFILE_FOLDER) {
            size_t cut = folder.find_last_of("/\\");
            folder.resize(cut == std::string::npos ? 0 : cut + 1);
        }
        if (!folder.empty() && wfile_status(system_name(folder.c_str()).c_str()) == WFILE_FOLDER &&
            wfile_smartfind(dst, name, folder.c_str(), 0) == 0)
            return 0;
    }

    // 2. The executable search path; only a match of the very name counts.
    if (use_path && which(dst, name) > 0 && strcasecmp(last_component(dst), name) == 0) {
        if (!library || wfile_library_loads(dst)) return 0;
    }

    // 3. The current folder.
    if (use_cwd && wfile_smartfind(dst, name, wfile_get_wd().c_str(), 0) == 0) return 0;

    // 4. The program's own folder.
    if (use_exe) {
        std::string folder = sys_full_exe_name();
        folder.resize(folder.find_last_of('/') + 1); // npos + 1: empty
        if (!folder.empty() && wfile_smartfind(dst, name, folder.c_str(), 0) == 0) return 0;
    }

    // 5. The likely folders, each once.
    for (const char *const *entry = folders; entry && **entry; ++entry) {
        const char *folder = *entry;
        int recursive = 0;
        if (*folder == '+') {
            recursive = 1;
            ++folder;
        }
        if (wfile_smartfind(dst, name, folder, recursive) == 0) return 0;
    }
    return -99;
}

std::string win_full_exe_name()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

std::string sys_full_exe_name() { return win_full_exe_name(); }

int win_registry_search(char *dst, int maxlen, const char * /*valuename*/, const char * /*subkey*/, int /*recursive*/)
{
    if (dst && maxlen > 0) dst[0] = '\0';
    return -1;
}
