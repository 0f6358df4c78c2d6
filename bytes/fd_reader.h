// Buffered reading from a file descriptor: small reads for walking a file's structure, blocks
// for copying the rest of it to another descriptor.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes all n bytes (retrying short writes and interrupted calls); false on an error.
bool fd_write_all(int fd, const void *data, size_t n);

class FdReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    FdReader(const FdReader &) = delete;
    FdReader &operator=(const FdReader &) = delete;

    // Reads up to n bytes; fewer only at the end of the file (or on a read error).
    size_t read(void *dst, size_t n);
    // Skips n bytes; false when the file ends first.
    bool skip(uint64_t n);
    // How far into the file the bytes read and skipped so far reach (from where it stood
    // when the reader was made).
    uint64_t offset() const { return consumed_; }

    enum class Copy { done, short_input, write_failed };
    // Copies the next n bytes to `out`.
    Copy copy(int out, uint64_t n);
    // Copies everything up to the end of the file to `out`; false when reading or writing
    // fails. The kernel copies without passing the bytes through here where it can.
    bool copy_rest(int out);

private:
    bool fill();

    int fd_;
    uint64_t consumed_ = 0;
    size_t pos_ = 0, len_ = 0;
    unsigned char buf_[128 * 1024];
};
