/*
 * Sorts profile chunks into slots by their number, so segments may arrive in any order, and builds
 * the profile once they are all in. The first acceptable chunk fixes the count; a contradiction
 * sets a flag that nothing here clears, and joining then gives an empty string.
 */
#include "bytes/icc_chunks.h"

#include <cstdint>

void IccChunks::add(std::string_view body)
{
    if (body.size() < ICC_CHUNK_HEAD.size() + 2 || body.substr(0, ICC_CHUNK_HEAD.size()) != ICC_CHUNK_HEAD) {
        broken_ = true;
        return;
    }
    const int seq = static_cast<unsigned char>(body[12]);
    const int count = static_cast<unsigned char>(body[13]);
    if (count == 0 || seq == 0 || seq > count || (total_ != 0 && count != total_)) {
        broken_ = true;
        return;
    }
    if (total_ == 0) {
        total_ = count;
        parts_.resize(static_cast<size_t>(count));
    }
    // Numbers start at 1: chunk 2 of 3 goes to slot 1.
    std::string &part = parts_[static_cast<size_t>(seq - 1)];
    if (!part.empty()) broken_ = true; // a chunk twice
    part.assign(body.substr(ICC_CHUNK_HEAD.size() + 2));
    bytes_ += part.size();
}

std::string IccChunks::join() const
{
    if (broken_) return {};
    std::string whole;
    for (const std::string &p : parts_) {
        // A slot still empty is a missing chunk.
        if (p.empty()) return {};
        whole += p;
    }
    if (whole.size() < 128) return {};
    const auto *b = reinterpret_cast<const unsigned char *>(whole.data());
    const uint32_t declared = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    if (declared != whole.size()) return {};
    return whole;
}
