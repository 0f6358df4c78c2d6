// libjpeg's error handling for the JPEG decoder and writer: the standard error record, whose
// error exit prints the library's message and jumps back to the calling function.
#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "bmp/bmp_jpeg.h"
#include "mem/zyq_mem.h"

// The library's standard error record, extended by the place to jump back to.
struct JpegError {
    jpeg_error_mgr pub; // first member: the library's error pointer is also a pointer to this
    std::jmp_buf jump;
};

// Frees a block that a function with setjmp holds through a volatile pointer (so that its
// error path sees the value it had at the jump), and forgets it.
inline void free_held_block(unsigned char *volatile *held, const char *name)
{
    unsigned char *block = *held;
    zyq_mem_free(&block, name);
    *held = nullptr;
}

// The record to put in a compress or decompress structure's `err`, with my_error_exit as its
// error exit and the library's messages on the thread's error stream. The caller sets
// err->jump with setjmp before the first library call.
inline jpeg_error_mgr *jpeg_error_setup(JpegError *err)
{
    jpeg_error_mgr *mgr = jpeg_std_error(&err->pub);
    mgr->error_exit = my_error_exit;
    mgr->output_message = bmp_jpeg_output_message;
    return mgr;
}
