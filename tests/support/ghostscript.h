// Where the system's Ghostscript is, for the tests that run it as the bridge's library or
// program and compare with what it renders itself.
#pragma once
#include <filesystem>
#include <string>

#include "zyqgs/zyqgs.h"

namespace kt {

// A folder list for zyqgs_set_folders with no folder in it: Ghostscript is then found only
// where ZYQGS_PATH says.
inline const char *const kGsNoFolders[] = {""};

// The folder of the Ghostscript library: the first of the bridge's own folders that holds it;
// empty when none does.
inline std::string gs_library_folder()
{
    for (int i = 0; zyqgs_default_folders[i][0]; ++i) {
        const std::string folder = zyqgs_default_folders[i];
        if (folder.find('*') == std::string::npos && std::filesystem::exists(folder + "/libgs.so.10")) return folder;
    }
    return "";
}

} // namespace kt
