// The Ghostscript bridge: PostScript, EPS and PDF pages rendered by Ghostscript into a
// temporary PNG file, which the PNG reader loads into a BMPIMAGE.
//
// Ghostscript is not part of Kadrex and is never linked into it: it is found at run time,
// either as its shared library (libgs.so.10, then libgs.so: driven through its five gsapi
// entry points, taken with dlsym) or as its console program (gs, started as a process).
// Where it is looked for: the folder in the environment variable ZYQGS_PATH, then PATH,
// then the program's own folder, then the folders of zyqgs_default_folders (see findfile.h).
//
// Every run of Ghostscript is kept away from the program itself: the library form runs in a
// child process (fork; the gsapi calls are made there), the program form in its own process,
// both ended when they take longer than zyqgs_time_limit seconds. So a file that makes
// Ghostscript loop or crash costs one failed picture, never the run.
//
// A PostScript or PDF file is a program, and Kadrex opens files other people send. Ghostscript
// runs with -dSAFER (no reading or writing outside what it needs, no pipes, no other programs)
// and with a private, empty temporary folder made for the one run, which is also its home and
// the only place a file may write in; the folder is removed afterwards with all it holds. Its
// environment holds nothing else of ours but GS_LIB and GS_FONTPATH. The child leads a process
// group of its own and dies with this process (PR_SET_PDEATHSIG); SIGINT, SIGTERM and SIGHUP
// that come during a run end the group, then the private folder is removed, then the signal
// takes its course. A program that ends while another of its threads waits for a run calls
// sys_child_guard_stop (platform/process.h), which ends the run the same way, and waits for
// that thread: the private folder is removed there; no run starts afterwards.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"

// Module state, one per process (read it; only the functions below change it).
extern int zyqgs_inited;  // 1 once Ghostscript is found (and, for the library, its entry points taken)
extern int zyqgs_isdll;   // 1 when the file found is the shared library, 0 for the program
extern void *zyqgs_lib;   // the loaded library (dlopen handle), NULL when none is loaded
extern char zyqgs_name[512]; // full path of the Ghostscript file found

// Seconds one run of Ghostscript may take before it is ended (and the read fails); 0 or
// less: no limit. 60 to begin with.
extern double zyqgs_time_limit;

// The names looked for, in order, ended by an empty string.
extern const char *const zyqgs_gsnames[];
// The folders of the last search stage: the multiarch library folder, /usr/lib,
// /usr/local/lib, /usr/bin, /usr/local/bin (each flat), then every /opt/gs* folder
// (recursively, from the last by name back to the first). Ended by an empty string.
extern const char *const zyqgs_default_folders[];
// Replaces the folder list of the last stage (tests); NULL brings back the default.
void zyqgs_set_folders(const char *const *folders);

// 0 when Ghostscript is ready (found as the program, or as the library with all five entry
// points; at once when already ready); -1 nothing found (the not-found message is written);
// -2 the library was found but doesn't load; -3 the library lacks an entry point.
// Messages go to `out` when it is not null; "Ghostscript found" is written once, on the
// first call that has an `out` (a quiet first call leaves it to the next one).
int zyqgs_init(FILE *out);

// Runs Ghostscript once with `argv` (argv[0] is a program-name slot Ghostscript ignores).
// 0 success; -1 no interpreter instance can be created; -2 Ghostscript reported an error,
// crashed, or ran out of time; a negative zyqgs_init code when Ghostscript is not ready.
int zyqgs_exec(int argc, char **argv, FILE *out);

// Renders page `pageno` (0 or less: page 1) of `filename` at `dpi` dots per inch into `bmp`.
// An EPS file (by its extension) is rendered to its bounding box (-dEPSCrop).
// 0 success; the negative code of zyqgs_init or zyqgs_exec; the PNG reader's negative code
// minus 100 when the rendered file can't be read (the file is then kept, moved to the
// temporary folder, and named), -101 when Ghostscript rendered no page (nothing is kept);
// -107 when the rendered page is too large for a bitmap.
int zyqgs_read_pdf_or_ps_bmp(BMPIMAGE *bmp, const char *filename, int pageno, double dpi, FILE *out);

// The size of page `pageno` of `filename` rendered at `dpi`, in pixels (outputs may be null):
// the page is rendered, and only its size is read. The codes of zyqgs_read_pdf_or_ps_bmp.
int zyqgs_pdf_or_ps_info(const char *filename, int pageno, double dpi, int *width, int *height, FILE *out);

// Releases the library when it is loaded and forgets what was found, so that the next
// zyqgs_init searches again.
void zyqgs_close();

// Ghostscript's output callback: discards the text and reports it all as written.
int gsdll_stdio(void *caller_handle, const char *text, int length);
