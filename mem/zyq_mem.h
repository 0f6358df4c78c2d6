// Allocation wrappers: every heap block of the program passes through these.
// They work through the address of the caller's pointer, give zero-filled new blocks
// and carry the caller's name for the failure report. No wrapper ends the program: a failure
// is reported (the _warn forms) and returned; only a program's main decides to end.
#pragma once
#include <cstdint>

// The exit status of a program that ends because memory ran out (kadrex decides so in its
// editing loop, after zyq_mem_report_end).
inline constexpr int ZYQ_MEM_EXIT_NO_MEMORY = 10;

// 1 done, 0 failed (the caller's pointer then NULL, or its old block kept by the resizes).
int zyq_mem_alloc(void **ptr, int32_t size);
// As zyq_mem_alloc; a failure writes the allocation-failure report first.
int zyq_mem_alloc_warn(void **ptr, int32_t size, const char *name);
int zyq_mem_realloc(void **ptr, int32_t size, const char *name);
// Resizes knowing the old size; a failure writes the report and keeps the old block.
int zyq_mem_realloc_robust_warn(void **ptr, int32_t newsize, int32_t oldsize, const char *name);
void zyq_mem_free(void **ptr, const char *name);
// The closing line of the report for a program that ends because memory ran out
// ("Program terminated."), written where the reports go; the program then ends with
// ZYQ_MEM_EXIT_NO_MEMORY.
void zyq_mem_report_end();

// Typed forms, so callers can pass the address of any object pointer.
template <class T> int zyq_mem_alloc(T **ptr, int32_t size)
{
    void *p = *ptr;
    int r = zyq_mem_alloc(&p, size);
    *ptr = static_cast<T *>(p);
    return r;
}
template <class T> int zyq_mem_alloc_warn(T **ptr, int32_t size, const char *name)
{
    void *p = *ptr;
    int r = zyq_mem_alloc_warn(&p, size, name);
    *ptr = static_cast<T *>(p);
    return r;
}
template <class T> int zyq_mem_realloc(T **ptr, int32_t size, const char *name)
{
    void *p = *ptr;
    int r = zyq_mem_realloc(&p, size, name);
    *ptr = static_cast<T *>(p);
    return r;
}
template <class T>
int zyq_mem_realloc_robust_warn(T **ptr, int32_t newsize, int32_t oldsize, const char *name)
{
    void *p = *ptr;
    int r = zyq_mem_realloc_robust_warn(&p, newsize, oldsize, name);
    *ptr = static_cast<T *>(p);
    return r;
}
template <class T> void zyq_mem_free(T **ptr, const char *name)
{
    void *p = *ptr;
    zyq_mem_free(&p, name);
    *ptr = static_cast<T *>(p);
}

// Where the reporting forms (the _warn ones) send their failure report: a finished text with
// colour sequences in it. Without one the text goes to standard output as it is; the programs
// hand it to the console layer (console_print), which carries the colours out.
using ZyqMemReport = void (*)(const char *text);
void zyq_mem_set_report(ZyqMemReport report);

// Test hook: requests (allocations and resizes) larger than `limit` bytes fail as if the
// heap were exhausted; a negative limit (the default) lets every request through.
void zyq_mem_set_fail_limit(int64_t limit);
// Test hook: when on, every resize of an existing block is refused (as a heap that can
// neither grow a block in place nor move it), while fresh blocks are still given.
void zyq_mem_set_resize_refused(bool on);
