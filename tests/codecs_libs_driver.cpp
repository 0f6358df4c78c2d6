// The readers of the table of formats on the pictures named, as a program does it, then which
// of the photo codecs' libraries this process has mapped: for each NAME a line
//   NAME info W H | NAME info failed      (the size-only reading, bmp_info)
//   NAME read W H | NAME read failed      (the decoding, bmp_read)
// with the readers' messages on the standard error stream, then one line "mapped LIB" for each
// of libheif, libde265, libjxl, libjxl_threads and libhwy found in /proc/self/maps.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "bmp/bmp.h"
#include "decode/bmp_read.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        int w = 0, h = 0, bits = 0;
        if (bmp_info(argv[i], &w, &h, &bits, stderr) == 0)
            std::printf("%s info %d %d\n", argv[i], w, h);
        else
            std::printf("%s info failed\n", argv[i]);
        BmpRecord rec;
        if (bmp_read(rec.get(), argv[i], stderr) == 0)
            std::printf("%s read %d %d\n", argv[i], rec->width, rec->height);
        else
            std::printf("%s read failed\n", argv[i]);
    }
    static constexpr const char *kLibs[] = {"libheif", "libde265", "libjxl", "libjxl_threads", "libhwy"};
    std::set<std::string> mapped;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string file = line.substr(line.find_last_of('/') + 1);
        for (const char *lib : kLibs)
            if (file.rfind(std::string(lib) + ".so", 0) == 0) mapped.insert(lib);
    }
    for (const std::string &lib : mapped) std::printf("mapped %s\n", lib.c_str());
    std::fflush(stdout);
    return 0;
}
