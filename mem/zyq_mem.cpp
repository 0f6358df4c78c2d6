/*
 * Wraps calloc, realloc and free behind functions that work through the caller's pointer and
 * return 1 or 0. New blocks come from heap_alloc and resizes from heap_resize; both apply the test
 * settings first, so a simulated shortage takes the same paths as a real one. When a resize is
 * refused, the callers fall back to a fresh block, a copy and a free of the old block. Failure
 * reports leave through report(), to the hook if one is set, else to standard output.
 */
#include "mem/zyq_mem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "text/colour_spans.h"
#include "platform/lasterror.h"
#include "text/lineutil.h"

namespace {

// Set by a program at start and by tests; atomic, as every thread allocates.
std::atomic<int64_t> fail_limit{-1};
std::atomic<bool> resize_refused{false};
std::atomic<ZyqMemReport> report_hook{nullptr};

bool refused(int32_t size)
{
    if (size < 0) return true;
    // The limit itself still passes: with 1000 set, a request for 1000 bytes goes through and one
    // for 1001 is refused.
    return fail_limit >= 0 && size > fail_limit;
}

// A new zero-filled block; a request of 0 bytes still gives a block of its own.
void *heap_alloc(int32_t size)
{
    if (refused(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1);
}

void *heap_resize(void *old, int32_t size)
{
    if (resize_refused || refused(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Size 0 is raised to 1 because realloc with 0 may free the block and return null, which the
    // callers would take for a failure with the old block intact.
    return std::realloc(old, static_cast<size_t>(size > 0 ? size : 1));
}

void report(const char *text)
{
    // The hook is loaded once, so a change by another thread can't turn it null between the test
    // and the call.
    if (const ZyqMemReport hook = report_hook) hook(text);
    else std::fputs(text, stdout);
}

void failure_report(int32_t size, const char *name)
{
    char sizetext[20];
    comma_print(sizetext, size);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "\n" SPAN_RED "\aCannot allocate enough memory for function %s." SPAN_END "\n"
                  "    " SPAN_RED "(Needed %s bytes.)" SPAN_END "\n\n",
                  name, sizetext);
    report(text);
}

} // namespace

void zyq_mem_set_report(ZyqMemReport hook) { report_hook = hook; }
void zyq_mem_report_end() { report("    " SPAN_RED "Program terminated." SPAN_END "\n\n"); }
void zyq_mem_set_fail_limit(int64_t limit) { fail_limit = limit; }
void zyq_mem_set_resize_refused(bool on) { resize_refused = on; }

int zyq_mem_alloc(void **ptr, int32_t size)
{
    *ptr = heap_alloc(size);
    return *ptr != nullptr;
}

int zyq_mem_alloc_warn(void **ptr, int32_t size, const char *name)
{
    if (zyq_mem_alloc(ptr, size)) return 1;
    failure_report(size, name);
    return 0;
}

int zyq_mem_realloc(void **ptr, int32_t size, const char *name)
{
    if (*ptr == nullptr) return zyq_mem_alloc(ptr, size);
    if (void *moved = heap_resize(*ptr, size)) {
        *ptr = moved;
        return 1;
    }
    std::printf("GlobalReAlloc fails:\n    %s\n", win_lasterror().c_str());
    std::printf("    Function:  %s\n", name);
    std::printf("    Mem size requested:  %ld\n", static_cast<long>(size));
    void *fresh = heap_alloc(size);
    // The old block is still in place at *ptr on this return.
    if (fresh == nullptr) return 0;
    std::printf("!! DIRTY REALLOC in zyq_mem_realloc !!\n");
    // No old size is passed in, so the allocator is asked for it. The smaller size limits the
    // copy: from 100 usable bytes to a request of 40, 40 are copied.
    size_t old_size = malloc_usable_size(*ptr);
    std::memcpy(fresh, *ptr, old_size < static_cast<size_t>(size) ? old_size : static_cast<size_t>(size));
    std::free(*ptr);
    *ptr = fresh;
    return 1;
}

int zyq_mem_realloc_robust_warn(void **ptr, int32_t newsize, int32_t oldsize, const char *name)
{
    if (oldsize > 0 && *ptr != nullptr) {
        if (void *moved = heap_resize(*ptr, newsize)) {
            *ptr = moved;
            return 1;
        }
        if (void *fresh = heap_alloc(newsize)) {
            // oldsize must not exceed the real block, as that many bytes may be read. Growing from
            // 40 to 100 copies 40 and leaves the other 60 zero.
            std::memcpy(fresh, *ptr, static_cast<size_t>(oldsize < newsize ? oldsize : newsize));
            std::free(*ptr);
            *ptr = fresh;
            return 1;
        }
    } else if (void *fresh = heap_alloc(newsize)) {
        *ptr = fresh;
        return 1;
    }
    failure_report(newsize, name);
    return 0;
}

void zyq_mem_free(void **ptr, const char * /*name*/)
{
    // The pointer is nulled after a free, so a second call through it ends here.
    if (*ptr == nullptr) return;
    std::free(*ptr);
    *ptr = nullptr;
}
