// An ICC profile stored in a JPEG file's APP2 segments ("ICC_PROFILE\0", the chunk's number
// from 1, the count of chunks, then its part of the profile), joined in the chunks' own order
// whatever order the segments stand in. Shared by the colour profile reader (colour/), the
// metadata carried into copies (meta/) and the JPEG decoder (bmp/), which applies a CMYK
// picture's profile while it decodes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view ICC_CHUNK_HEAD{"ICC_PROFILE\0", 12};
// No profile is larger than this (the codecs' limit for what a file holds beside its pixels).
inline constexpr size_t ICC_MAX_PROFILE = 16u << 20;

class IccChunks {
public:
    // One APP2 segment's body that starts with ICC_CHUNK_HEAD.
    void add(std::string_view body);
    // A chunk that could not be read whole: the profile is broken.
    void set_broken() { broken_ = true; }
    // How many bytes the chunks hold so far.
    size_t bytes() const { return bytes_; }
    // The whole profile, or empty when a chunk is missing, doubled or numbered wrongly, or the
    // size its header declares is not that of the joined chunks.
    std::string join() const;

private:
    int total_ = 0;
    bool broken_ = false;
    size_t bytes_ = 0;
    std::vector<std::string> parts_;
};
