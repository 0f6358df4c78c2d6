#include "zyqgs/zyqgs.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bmp/bmp_png.h"
#include "console/console.h"
#include "files/findfile.h"
#include "files/tempname.h"
#include "files/wfile_path.h"
#include "platform/process.h"

#ifndef KADREX_MULTIARCH
#define KADREX_MULTIARCH ""
#endif

int zyqgs_inited = 0;
int zyqgs_isdll = 0;
void *zyqgs_lib = nullptr;
char zyqgs_name[512] = "";
double zyqgs_time_limit = 60.0;

const char *const zyqgs_gsnames[] = {"libgs.so.10", "libgs.so", "gs", ""};
const char *const zyqgs_default_folders[] = {
    // The multiarch library folder, e.g. /usr/lib/x86_64-linux-gnu (one string).
    ("/usr/lib/" KADREX_MULTIARCH), "/usr/lib", "/usr/local/lib", "/usr/bin", "/usr/local/bin", "/opt/gs*", "",
};

namespace {

const char *const *search_folders = zyqgs_default_folders;

// The gsapi entry points, taken from the library by name.
using StdinFn = int (*)(void *caller_handle, char *buf, int len);
using StdoutFn = int (*)(void *caller_handle, const char *str, int len);
struct GsApi {
    int (*new_instance)(void **pinstance, void *caller_handle) = nullptr;
    int (*init_with_args)(void *instance, int argc, char **argv) = nullptr;
    int (*exit)(void *instance) = nullptr;
    void (*delete_instance)(void *instance) = nullptr;
    int (*set_stdio)(void *instance, StdinFn in, StdoutFn out, StdoutFn err) = nullptr;
};
GsApi gsapi;

// Ghostscript's code for a normal quit.
constexpr int kGsQuit = -101;

// How the child running the library form ends.
constexpr int kChildDone = 0;
constexpr int kChildGsError = 2;
constexpr int kChildNoInstance = 3;

void not_found_message(FILE *out)
{
    nprintf(out, "\n\aCan't find ghostscript command file: ");
    for (int i = 0; zyqgs_gsnames[i][0]; ++i) nprintf(out, "%s%s", i == 0 ? " " : " or ", zyqgs_gsnames[i]);
    nprintf(out, "\n\nIf you have not installed Ghostscript, please install it.\n(Google it to find the install "
                 "package.)\nOtherwise, set the environment variable ZYQGS_PATH to point to\nthe folder where the "
                 "ghostscript command file is located.\n");
}

const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The gsapi calls, in the child: the code the child ends with.
int run_library_form(int argc, char **argv)
{
    void *instance = nullptr;
    if (gsapi.new_instance(&instance, nullptr) < 0) return kChildNoInstance;
    gsapi.set_stdio(instance, nullptr, gsdll_stdio, gsdll_stdio);
    const int code = gsapi.init_with_args(instance, argc, argv);
    const int code2 = gsapi.exit(instance);
    gsapi.delete_instance(instance);
    if ((code != 0 && code != kGsQuit) || (code2 != 0 && code2 != kGsQuit)) return kChildGsError;
    return kChildDone;
}

// Waits for a Ghostscript process within the time limit. 1 when it ended (status set); 0
// when it was stopped at the limit (the message is written); -1 when it can't be waited for.
int wait_for_gs(pid_t pid, int *status, FILE *out)
{
    const int r = sys_wait_child(pid, zyqgs_time_limit, status);
    if (r == 0) nprintf(out, "Ghostscript did not finish within %g seconds: stopped.\n", zyqgs_time_limit);
    return r;
}

int exec_library(int argc, char **argv, FILE *out)
{
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        nprintf(out, "Cannot create GS instance!\n");
        return -1;
    }
    if (pid == 0) {
        // The child: standard streams on /dev/null, the interpreter run, and out without
        // running this program's exit handlers.
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int null_out = ::open("/dev/null", O_WRONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        if (null_out >= 0) {
            ::dup2(null_out, 1);
            ::dup2(null_out, 2);
        }
        ::_exit(run_library_form(argc, argv));
    }
    int status = 0;
    if (wait_for_gs(pid, &status, out) != 1) return -2;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildDone) return 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildNoInstance) {
        nprintf(out, "Cannot create GS instance!\n");
        return -1;
    }
    if (WIFSIGNALED(status)) nprintf(out, "Ghostscript ended abnormally (signal %d).\n", WTERMSIG(status));
    return -2;
}

int exec_program(int argc, char **argv, FILE *out)
{
    // The program gets the arguments after the program-name slot, each as it is.
    std::vector<char *> args;
    args.push_back(zyqgs_name);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const pid_t pid = sys_spawn_quiet(zyqgs_name, args.data());
    if (pid < 0) {
        nprintf(out, "Cannot start %s: %s\n", zyqgs_name, std::strerror(errno));
        return -2;
    }
    int status = 0;
    if (wait_for_gs(pid, &status, out) != 1) return -2;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFSIGNALED(status)) nprintf(out, "Ghostscript ended abnormally (signal %d).\n", WTERMSIG(status));
    return -2;
}

// Ghostscript takes '%' in an output name as a page-number format; "%%" is a plain '%'.
// A relative name gets "./" so that it can't be read as a device or a pipe.
std::string output_name(const char *name)
{
    std::string s = name[0] == '/' ? "" : "./";
    for (const char *c = name; *c; ++c) {
        s += *c;
        if (*c == '%') s += '%';
    }
    return s;
}

// The picture's name, unmistakably a file: after "-f", and relative names with "./" so that
// none can be read as an option ("-..."), an argument file ("@...") or a device ("%...").
std::string input_argument(const char *name) { return std::string("-f") + (name[0] == '/' ? "" : "./") + name; }

} // namespace

void zyqgs_set_folders(const char *const *folders) { search_folders = folders ? folders : zyqgs_default_folders; }

int gsdll_stdio(void * /*caller_handle*/, const char * /*text*/, int length) { return length; }

int zyqgs_init(FILE *out)
{
    if (zyqgs_inited) return 0;
    zyqgs_name[0] = '\0';
    zyqgs_isdll = 0;

    // A registry value naming the library would come first; this platform has none.
    if (win_registry_search(zyqgs_name, sizeof zyqgs_name - 1, "GS_DLL", "software\\gpl ghostscript", 1) == 0) {
        if (!wfile_library_loads(zyqgs_name)) {
            std::string program = zyqgs_name;
            program.resize(program.size() - std::strlen(base_name(zyqgs_name)));
            program += "gs";
            if (program.size() < sizeof zyqgs_name && wfile_status(program.c_str()) == 1)
                std::memcpy(zyqgs_name, program.c_str(), program.size() + 1);
            else
                zyqgs_name[0] = '\0';
        }
    }

    if (!zyqgs_name[0]) {
        // The current folder is not searched: a picture folder could hold a planted gs or libgs.
        bool found = false;
        for (int i = 0; zyqgs_gsnames[i][0] && !found; ++i)
            found = wfile_find_file(zyqgs_name, zyqgs_gsnames[i], search_folders, 1, 0, 1, "ZYQGS_PATH") == 0;
        if (!found) {
            zyqgs_name[0] = '\0';
            not_found_message(out);
            return -1;
        }
    }
    if (wfile_status(zyqgs_name) != 1) {
        zyqgs_name[0] = '\0';
        not_found_message(out);
        return -1;
    }
    nprintf(out, "Ghostscript found:  '%s'\n", zyqgs_name);

    zyqgs_isdll = wfile_is_library_name(zyqgs_name);
    if (!zyqgs_isdll) {
        zyqgs_inited = 1;
        return 0;
    }

    zyqgs_lib = ::dlopen(zyqgs_name, RTLD_NOW | RTLD_LOCAL);
    if (!zyqgs_lib) {
        const char *why = ::dlerror();
        nprintf(out, "Internal error!  Shared library load failed for %s!\n", zyqgs_name);
        nprintf(out, "%s\n", why ? why : "unknown error");
        return -2;
    }
    GsApi api;
    const bool complete = (api.new_instance = reinterpret_cast<decltype(api.new_instance)>(
                               ::dlsym(zyqgs_lib, "gsapi_new_instance"))) &&
                          (api.init_with_args = reinterpret_cast<decltype(api.init_with_args)>(
                               ::dlsym(zyqgs_lib, "gsapi_init_with_args"))) &&
                          (api.exit = reinterpret_cast<decltype(api.exit)>(::dlsym(zyqgs_lib, "gsapi_exit"))) &&
                          (api.delete_instance = reinterpret_cast<decltype(api.delete_instance)>(
                               ::dlsym(zyqgs_lib, "gsapi_delete_instance"))) &&
                          (api.set_stdio = reinterpret_cast<decltype(api.set_stdio)>(
                               ::dlsym(zyqgs_lib, "gsapi_set_stdio")));
    if (!complete) {
        ::dlclose(zyqgs_lib);
        zyqgs_lib = nullptr;
        zyqgs_inited = 0;
        nprintf(out, "Can't find entry points in %s.\n", base_name(zyqgs_name));
        return -3;
    }
    gsapi = api;
    zyqgs_inited = 1;
    return 0;
}

int zyqgs_exec(int argc, char **argv, FILE *out)
{
    if (const int rc = zyqgs_init(out); rc != 0) return rc;
    return zyqgs_isdll ? exec_library(argc, argv, out) : exec_program(argc, argv, out);
}

int zyqgs_read_pdf_or_ps_bmp(BMPIMAGE *bmp, const char *filename, int pageno, double dpi, FILE *out)
{
    if (const int rc = zyqgs_init(out); rc != 0) return rc;

    // The output file is made here, exclusively and private, for Ghostscript to fill.
    char tmpname[WFILE_TMPNAME_SIZE];
    const int fd = wfile_tmpcreate(tmpname);
    if (fd < 0) {
        nprintf(out, "Cannot create a temporary file for Ghostscript's output: %s\n", std::strerror(errno));
        return -2;
    }
    ::close(fd);

    const int page = pageno <= 0 ? 1 : pageno;
    char resolution[64], first[32], last[32];
    std::snprintf(resolution, sizeof resolution, "-r%g", dpi);
    std::snprintf(first, sizeof first, "-dFirstPage=%d", page);
    std::snprintf(last, sizeof last, "-dLastPage=%d", page);
    std::string output = "-sOutputFile=" + output_name(tmpname);
    std::string input = input_argument(filename);
    std::vector<std::string> args = {"kadrex", "-dSAFER", "-dBATCH", "-q", "-dNOPAUSE", "-sDEVICE=png16m",
                                     "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4", resolution, first, last,
                                     output, input};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = zyqgs_exec(static_cast<int>(args.size()), argv.data(), out);
    if (rc < 0) {
        ::unlink(tmpname);
        return rc;
    }

    // The page's size is checked before anything is sized by it.
    int width = 0, height = 0, bits = 0;
    if (bmp_png_info(tmpname, &width, &height, &bits, nullptr) == 0 && bmp_needed_size(width, height, 24) < 0) {
        nprintf(out, "Rendered page is %d x %d pixels: too large for a bitmap.\n", width, height);
        ::unlink(tmpname);
        return -107;
    }
    const int png = bmp_read_png(bmp, tmpname, out);
    if (png < 0) {
        nprintf(out, "BMP read failed.  GS output in file %s (not deleted).\n", tmpname);
        return png - 100;
    }
    ::unlink(tmpname);
    return 0;
}

void zyqgs_close()
{
    if (zyqgs_lib) ::dlclose(zyqgs_lib);
    zyqgs_lib = nullptr;
    zyqgs_inited = 0;
    gsapi = GsApi{};
}
