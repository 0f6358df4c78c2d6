// Linux stand-in for the Win32 directory search record: a folder listing with, for each
// entry, the attributes, times and size the Win32 search reports.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/wintime.h"

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;  // no write permission bit is set
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;    // the name begins with a dot ("." and ".." excepted)
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;    // neither a regular file nor a folder (device, pipe, socket, broken link)
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10; // a folder (or a link to one)
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;   // never set: Linux keeps no archive mark

struct WIN32_FIND_DATAA {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime; // the birth time where the file system keeps one, else the last-write time
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh; // 0 for folders
    uint32_t nFileSizeLow;
    char cFileName[260];
    // Linux only: the entry's owner and mode bits, so that whoever needs to know whether it may
    // be opened for reading can tell without asking the system again.
    uint32_t unixOwner;
    uint32_t unixMode;
};

// Appends to `entries` every entry of `folder` ("." and ".." included; an empty folder
// name means the current folder) whose name `keep` accepts, links followed, in the order
// the system lists them. Entries that vanish while being read are left out. Returns false
// when the folder cannot be opened.
bool win_list_folder(const char *folder, const std::function<bool(const char *name)> &keep,
                     std::vector<WIN32_FIND_DATAA> *entries);

// Appends to `names` the names of `folder`'s entries that `keep` accepts (the same entries as
// win_list_folder, but nothing is looked up about them: no per-entry call to the system, for
// a caller that only needs the names), in the order the system lists them. Returns false when
// the folder cannot be opened.
bool win_list_names(const char *folder, const std::function<bool(const char *name)> &keep,
                    std::vector<std::string> *names);
