#include "zyqgs/zyqgs.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <type_traits>
#include <strings.h>
#include <sys/stat.h>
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

// One thread at a time searches for Ghostscript, loads or forgets it, or runs it: the module
// state above is written only under this lock, and the signal guard of platform/process.h
// watches one child at a time. Pages of several threads are thus rendered one after another.
std::mutex gs_lock;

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

// The environment Ghostscript runs with: its temporary folder and home are the private folder
// of this run, so that what a file may write (Ghostscript lets it use its temporary folder)
// goes nowhere else and is removed with the folder; the font and library folders the user set
// for Ghostscript are kept. Nothing else of ours is passed on (GS_OPTIONS could lift -dSAFER).
struct GsEnvironment {
    std::vector<std::string> vars;
    std::vector<char *> envp;

    explicit GsEnvironment(const char *private_folder)
    {
        for (const char *name : {"TMPDIR", "TEMP", "TMP", "HOME"})
            vars.push_back(std::string(name) + "=" + private_folder);
        for (const char *name : {"GS_LIB", "GS_FONTPATH"})
            if (const char *value = std::getenv(name)) vars.push_back(std::string(name) + "=" + value);
        for (std::string &v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
    }
};

// The library form runs in this very program started afresh (/proc/self/exe) under this
// name, never in a copy forked from it: a fork of a process with several threads holds
// whatever locks the other threads held (the allocator's, fontconfig's ...) and can hang
// in the interpreter's first allocation. The runner's arguments: the library's name, then
// the interpreter's own arguments (its program-name slot first).
constexpr char kRunnerName[] = "kadrex-ghostscript-runner";

// The library loaded by `name` and the interpreter run with `argc`/`argv` in the runner: the
// code the runner ends with.
int runner_main(const char *name, int argc, char **argv)
{
    void *lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return kChildNoInstance;
    GsApi api;
    const auto take = [lib](auto *fn, const char *entry) {
        *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(::dlsym(lib, entry));
        return *fn != nullptr;
    };
    if (!take(&api.new_instance, "gsapi_new_instance") || !take(&api.init_with_args, "gsapi_init_with_args") ||
        !take(&api.exit, "gsapi_exit") || !take(&api.delete_instance, "gsapi_delete_instance") ||
        !take(&api.set_stdio, "gsapi_set_stdio"))
        return kChildNoInstance;
    gsapi = api;
    return run_library_form(argc, argv);
}

// Every program that can run Ghostscript is also its runner: started under the runner's name
// it runs the interpreter before anything of the program itself and ends.
__attribute__((constructor)) void run_as_runner(int argc, char **argv, char ** /*envp*/)
{
    if (argc >= 3 && argv && std::strcmp(argv[0], kRunnerName) == 0) ::_exit(runner_main(argv[1], argc - 2, argv + 2));
}

int exec_library(int argc, char **argv, const GsEnvironment &env, FILE *out)
{
    std::string runner = kRunnerName;
    std::vector<char *> args = {runner.data(), zyqgs_name};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // The loader may need the library path this program was started with to start it again.
    std::vector<char *> envp(env.envp.begin(), env.envp.end() - 1);
    std::string library_path;
    if (const char *value = std::getenv("LD_LIBRARY_PATH")) {
        library_path = std::string("LD_LIBRARY_PATH=") + value;
        envp.push_back(library_path.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = sys_spawn_confined("/proc/self/exe", args.data(), envp.data());
    if (pid < 0) {
        nprintf(out, "Cannot create GS instance!\n");
        return -1;
    }
    sys_child_guard_child(pid);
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

int exec_program(int argc, char **argv, const GsEnvironment &env, FILE *out)
{
    // The program gets the arguments after the program-name slot, each as it is.
    std::vector<char *> args;
    args.push_back(zyqgs_name);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const pid_t pid = sys_spawn_confined(zyqgs_name, args.data(), env.envp.data());
    if (pid < 0) {
        nprintf(out, "Cannot start %s: %s\n", zyqgs_name, std::strerror(errno));
        return -2;
    }
    sys_child_guard_child(pid);
    int status = 0;
    if (wait_for_gs(pid, &status, out) != 1) return -2;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFSIGNALED(status)) nprintf(out, "Ghostscript ended abnormally (signal %d).\n", WTERMSIG(status));
    return -2;
}

// One run of Ghostscript (ready) with `private_folder` as its temporary folder.
int exec_in(int argc, char **argv, const char *private_folder, FILE *out)
{
    const GsEnvironment env(private_folder);
    return zyqgs_isdll ? exec_library(argc, argv, env, out) : exec_program(argc, argv, env, out);
}

// A private folder for one run, removed with everything in it at the end of scope.
struct PrivateFolder {
    char name[WFILE_TMPNAME_SIZE] = "";
    bool made = false;
    PrivateFolder() { made = wfile_tmpdir_create(name) == 0; }
    ~PrivateFolder()
    {
        if (made) wfile_remove_tree(name);
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
};

// SIGINT, SIGTERM and SIGHUP end the running Ghostscript at once and are held back for the
// scope; at its end (the private folder already removed) a held signal ends this process.
struct SignalGuard {
    SignalGuard() { sys_child_guard_begin(); }
    ~SignalGuard() { sys_child_guard_raise(sys_child_guard_end()); }
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;
};

void no_private_folder(FILE *out)
{
    nprintf(out, "Cannot create a temporary folder for Ghostscript: %s\n", std::strerror(errno));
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

void zyqgs_set_folders(const char *const *folders)
{
    const std::lock_guard<std::mutex> hold(gs_lock);
    search_folders = folders ? folders : zyqgs_default_folders;
}

int gsdll_stdio(void * /*caller_handle*/, const char * /*text*/, int length) { return length; }

namespace {

// The name a registry value gives, when there is one: the library when it loads, else the
// "gs" program beside it. This platform has no registry, so the name stays empty.
void take_registry_name()
{
    if (win_registry_search(zyqgs_name, sizeof zyqgs_name - 1, "GS_DLL", "software\\gpl ghostscript", 1) != 0) return;
    if (wfile_library_loads(zyqgs_name)) return;
    std::string program = zyqgs_name;
    program.resize(program.size() - std::strlen(base_name(zyqgs_name)));
    program += "gs";
    if (program.size() < sizeof zyqgs_name && wfile_status(program.c_str()) == WFILE_FILE)
        std::memcpy(zyqgs_name, program.c_str(), program.size() + 1);
    else
        zyqgs_name[0] = '\0';
}

// Whether "Ghostscript found" has been written for the Ghostscript found: a quiet first use
// (no log) leaves it to the first use that has a log.
bool announced = false;

void announce(FILE *out)
{
    if (announced || out == nullptr) return;
    nprintf(out, "Ghostscript found:  '%s'\n", zyqgs_name);
    announced = true;
}

// The library or program searched for by its names when none is set yet; false, with the
// message written and no name left, when none is found or what was found is no file.
bool find_ghostscript(FILE *out)
{
    bool found = zyqgs_name[0] != '\0';
    // The current folder is not searched: a picture folder could hold a planted gs or libgs.
    for (int i = 0; zyqgs_gsnames[i][0] && !found; ++i)
        found = wfile_find_file(zyqgs_name, zyqgs_gsnames[i], search_folders, 1, 0, 1, "ZYQGS_PATH") == 0;
    if (!found || wfile_status(zyqgs_name) != WFILE_FILE) {
        zyqgs_name[0] = '\0';
        not_found_message(out);
        return false;
    }
    return true;
}

// One gsapi entry point taken from the library; false when it has none of that name.
template <class Fn> bool take_entry(Fn *fn, const char *name)
{
    *fn = reinterpret_cast<Fn>(::dlsym(zyqgs_lib, name));
    return *fn != nullptr;
}

// The library loaded and its entry points taken: 0, -2 when it does not load, -3 when an entry
// point is missing (it is then unloaded); the message written.
int load_library(FILE *out)
{
    zyqgs_lib = ::dlopen(zyqgs_name, RTLD_NOW | RTLD_LOCAL);
    if (!zyqgs_lib) {
        const char *why = ::dlerror();
        nprintf(out, "Internal error!  Shared library load failed for %s!\n", zyqgs_name);
        nprintf(out, "%s\n", why ? why : "unknown error");
        return -2;
    }
    GsApi api;
    const bool complete = take_entry(&api.new_instance, "gsapi_new_instance") &&
                          take_entry(&api.init_with_args, "gsapi_init_with_args") &&
                          take_entry(&api.exit, "gsapi_exit") &&
                          take_entry(&api.delete_instance, "gsapi_delete_instance") &&
                          take_entry(&api.set_stdio, "gsapi_set_stdio");
    if (!complete) {
        ::dlclose(zyqgs_lib);
        zyqgs_lib = nullptr;
        nprintf(out, "Can't find entry points in %s.\n", base_name(zyqgs_name));
        return -3;
    }
    gsapi = api;
    return 0;
}

// zyqgs_init with gs_lock held.
int init_locked(FILE *out)
{
    if (zyqgs_inited) {
        announce(out);
        return 0;
    }
    zyqgs_name[0] = '\0';
    zyqgs_isdll = 0;
    announced = false;
    take_registry_name();
    if (!find_ghostscript(out)) return -1;
    announce(out);

    zyqgs_isdll = wfile_is_library_name(zyqgs_name);
    if (zyqgs_isdll) {
        if (const int rc = load_library(out); rc != 0) return rc;
    }
    zyqgs_inited = 1;
    return 0;
}

} // namespace

int zyqgs_init(FILE *out)
{
    const std::lock_guard<std::mutex> hold(gs_lock);
    return init_locked(out);
}

int zyqgs_exec(int argc, char **argv, FILE *out)
{
    const std::lock_guard<std::mutex> hold(gs_lock);
    if (const int rc = init_locked(out); rc != 0) return rc;
    const SignalGuard guard;
    if (sys_child_guard_stopped()) return -2; // the program is ending
    const PrivateFolder folder;
    if (!folder.made) {
        no_private_folder(out);
        return -2;
    }
    return exec_in(argc, argv, folder.name, out);
}

namespace {

bool is_eps_name(const char *filename)
{
    const char *slash = std::strrchr(filename, '/');
    const char *dot = std::strrchr(slash ? slash + 1 : filename, '.');
    return dot && ::strcasecmp(dot, ".eps") == 0;
}

// Keeps an output file that could not be read for inspection: moved out of the private folder
// (which is removed) to a fresh name in the temporary folder. The name it has afterwards.
std::string keep_output(const std::string &output)
{
    char kept[WFILE_TMPNAME_SIZE];
    const int fd = wfile_tmpcreate(kept);
    if (fd < 0) return output;
    ::close(fd);
    if (::rename(output.c_str(), kept) != 0) {
        ::unlink(kept);
        return output;
    }
    return kept;
}

// Renders the page; with `bmp` it is read into it, without only its size is taken.
int render_page(BMPIMAGE *bmp, int *size, const char *filename, int pageno, double dpi, FILE *out)
{
    // Ghostscript writes the page into a folder made for this run alone, and nothing is left
    // of it afterwards, whatever the file did or failed to do. A program that is ending (its
    // guard stopped from another thread) makes no folder and starts no run.
    if (sys_child_guard_stopped()) return -2;
    const PrivateFolder folder;
    if (!folder.made) {
        no_private_folder(out);
        return -2;
    }
    const std::string tmpname = std::string(folder.name) + "/page.png";

    const int page = pageno <= 0 ? 1 : pageno;
    char resolution[64], first[32], last[32];
    std::snprintf(resolution, sizeof resolution, "-r%g", dpi);
    std::snprintf(first, sizeof first, "-dFirstPage=%d", page);
    std::snprintf(last, sizeof last, "-dLastPage=%d", page);
    std::string output = "-sOutputFile=" + output_name(tmpname.c_str());
    std::string input = input_argument(filename);
    std::vector<std::string> args = {"kadrex", "-dSAFER", "-dBATCH", "-q", "-dNOPAUSE", "-sDEVICE=png16m",
                                     "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4"};
    // An EPS figure is rendered to its bounding box, not onto a whole sheet.
    if (is_eps_name(filename)) args.push_back("-dEPSCrop");
    args.insert(args.end(), {resolution, first, last, output, input});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = exec_in(static_cast<int>(args.size()), argv.data(), folder.name, out);
    if (rc < 0) return rc;

    struct stat st;
    if (::stat(tmpname.c_str(), &st) != 0 || st.st_size == 0) {
        nprintf(out, "Ghostscript rendered no page %d.\n", page);
        return BMP_PNG_CANNOT_OPEN - 100;
    }
    // The page's size is checked before anything is sized by it.
    int width = 0, height = 0, bits = 0;
    if (bmp_png_info(tmpname.c_str(), &width, &height, &bits, nullptr) == 0 && bmp_needed_size(width, height, 24) < 0) {
        nprintf(out, "Rendered page is %d x %d pixels: too large for a bitmap.\n", width, height);
        return -107;
    }
    if (!bmp) {
        if (width <= 0) {
            nprintf(out, "BMP read failed.  GS output in file %s (not deleted).\n", keep_output(tmpname).c_str());
            return BMP_PNG_NOT_PNG - 100;
        }
        size[0] = width;
        size[1] = height;
        return 0;
    }
    const int png = bmp_read_png(bmp, tmpname.c_str(), out);
    if (png < 0) {
        nprintf(out, "BMP read failed.  GS output in file %s (not deleted).\n", keep_output(tmpname).c_str());
        return png - 100;
    }
    return 0;
}

} // namespace

int zyqgs_read_pdf_or_ps_bmp(BMPIMAGE *bmp, const char *filename, int pageno, double dpi, FILE *out)
{
    const std::lock_guard<std::mutex> hold(gs_lock);
    if (const int rc = init_locked(out); rc != 0) return rc;
    const SignalGuard guard;
    return render_page(bmp, nullptr, filename, pageno, dpi, out);
}

int zyqgs_pdf_or_ps_info(const char *filename, int pageno, double dpi, int *width, int *height, FILE *out)
{
    const std::lock_guard<std::mutex> hold(gs_lock);
    if (const int rc = init_locked(out); rc != 0) return rc;
    const SignalGuard guard;
    int size[2] = {0, 0};
    const int rc = render_page(nullptr, size, filename, pageno, dpi, out);
    if (rc == 0) {
        if (width) *width = size[0];
        if (height) *height = size[1];
    }
    return rc;
}

void zyqgs_close()
{
    const std::lock_guard<std::mutex> hold(gs_lock);
    if (zyqgs_lib) ::dlclose(zyqgs_lib);
    zyqgs_lib = nullptr;
    zyqgs_inited = 0;
    gsapi = GsApi{};
}
