/*
 * Turns and crops a JPEG by transforming its compressed data in whole blocks, so only edits that
 * such a transform can carry are accepted. One function names the edit or option that rules this
 * out, and another turns the stored crop and rotation into a block-aligned rectangle plus a note
 * of what moved. The making step reads the file into memory, checks its block grid against the
 * known size, plans, transforms and then cleans the metadata of the result. Failures come back as
 * a reason in words, which the making step passes on through `why` with -1.
 */
#include "export/export_lossless.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "decode/picture_formats.h"
#include "picinfo/drawn_caption.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "platform/holders.h"

namespace {

// The caption's size as the ordinary export sizes it, unscaled.
constexpr double CAPTION_HEIGHT_FRACTION = 1.0 / 30.0;
// Lower bound of the automatic size: an edited height of 1200 gives 40, while 240 would give 8 and
// is raised to 10.
constexpr double CAPTION_MIN_SIZE = 10.0;

std::string rect_text(const BmpJpegRect &r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// Rounds down only for values of zero or more, which the clipped crop guarantees: 34 with step 16
// gives 32.
int floor_to(int v, int step) { return v / step * step; }

// The rectangle of the stored picture the ordinary export crops: the stored crop clipped to the
// picture, or the whole picture.
BmpJpegRect stored_crop(const PICINFO &pic, int w, int h, bool *cropped)
{
    *cropped = false;
    if (picinfo_crop_applies(pic, w, h)) {
        // The sums are made in 64 bits because a stored offset plus width could overflow an int.
        // An offset of -10 with width 50 becomes the range 0 to 40, so the part outside is cut
        // off, not shifted inside.
        const int64_t left = std::max(pic.crop_x, 0), top = std::max(pic.crop_y, 0);
        const int64_t right = std::min<int64_t>(int64_t{pic.crop_x} + pic.crop_width, w);
        const int64_t bottom = std::min<int64_t>(int64_t{pic.crop_y} + pic.crop_height, h);
        if (right > left && bottom > top) {
            *cropped = true;
            return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
        }
    }
    // Also reached when the clipped crop is empty; `cropped` then stays false and the note speaks
    // of the whole picture.
    return {0, 0, w, h};
}

uint32_t read_u16(const unsigned char *p, bool big)
{
    return big ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
}
uint32_t read_u32(const unsigned char *p, bool big)
{
    return big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
               : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

// Sets the Orientation (0x0112) of IFD0 in the EXIF block `body` (an APP1 body) to 1, in place.
void set_orientation_upright(unsigned char *body, size_t size)
{
    // The length is given explicitly because the two zero bytes belong to the signature and would
    // otherwise end the string.
    constexpr std::string_view EXIF_HEAD("Exif\0\0", 6);
    // 14 bytes are the signature and the 8-byte TIFF header, so the reads up to the IFD offset
    // stay inside the block.
    if (size < 14 || std::string_view(reinterpret_cast<const char *>(body), 6) != EXIF_HEAD) return;
    unsigned char *tiff = body + 6;
    const size_t tiff_size = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return;
    if (read_u16(tiff + 2, big) != 42) return;
    const uint32_t ifd = read_u32(tiff + 4, big);
    // Offsets count from the TIFF header, so one below 8 would point into the header itself. The
    // 64-bit sum keeps a huge offset from wrapping round and passing the check.
    if (ifd < 8 || uint64_t{ifd} + 2 > tiff_size) return;
    const uint32_t count = read_u16(tiff + ifd, big);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t{ifd} + 2 + uint64_t{i} * 12;
        if (at + 12 > tiff_size) return;
        unsigned char *entry = tiff + at;
        if (read_u16(entry, big) != 0x0112) continue;
        // Type 3 (SHORT) with count 1 keeps its value in the first two value bytes of the entry,
        // so it can be overwritten without moving anything. An entry of another shape is left as
        // it is.
        if (read_u16(entry + 2, big) == 3 && read_u32(entry + 4, big) == 1) {
            entry[8] = big ? 0 : 1;
            entry[9] = big ? 1 : 0;
        }
        return;
    }
}

} // namespace

// Gives the first reason found, or an empty string when the lossless way is open.
// `export_lossless_make` doesn't ask this itself and applies only crop and turn, so a caller must
// ask first or the other edits would be missing from the output.
std::string export_lossless_refusal(const PICINFO &pic, const LosslessAsk &ask)
{
    const bool gamma = picinfo_gamma_applies(pic.gamma), contrast = picinfo_contrast_applies(pic.contrast);
    if (gamma && contrast) return "the picture has gamma and contrast edits";
    if (gamma) return "the picture has a gamma edit";
    if (contrast) return "the picture has a contrast edit";
    if (ask.sharpen) return "sharpening is asked";
    int w = 0, h = 0;
    picinfo_edited_size(&pic, &w, &h);
    if (ask.maxdim > 0 && std::max(w, h) > ask.maxdim) return "a size limit applies (--maxdim)";
    char drawn[sizeof PICINFO{}.caption];
    picinfo_drawn_caption(&pic, drawn, sizeof drawn);
    const double caption =
        ask.caption_size < 0 ? std::max(CAPTION_MIN_SIZE, h * CAPTION_HEIGHT_FRACTION) : ask.caption_size;
    // A negative `caption_size` chose the automatic size above; one of 0.5 or less, such as 0,
    // means no caption gets drawn and so none stands in the way.
    if (drawn[0] != '\0' && caption > 0.5) return "the picture has a caption to draw";
    return {};
}

// Works in three steps: clip the crop to what the turn keeps, align it in the turned picture, then
// map it back to stored coordinates for the note. `plan` is untouched when it returns -1.
int export_lossless_plan(const PICINFO &pic, const BmpJpegGrid &grid, LosslessPlan *plan, std::string *why)
{
    const int w = grid.width, h = grid.height, bw = grid.block_width, bh = grid.block_height;
    const int turn = picinfo_turn_degrees(pic.rotation); // counter-clockwise, as stored
    const int cw = (360 - turn) % 360;
    bool cropped = false;
    const BmpJpegRect asked = stored_crop(pic, w, h, &cropped);
    // The partial blocks at the right and bottom edges a turn would move to the left or top
    // can't be kept: the picture the transform turns ends at the last whole block there.
    const int tw = cw == 180 || cw == 270 ? w - w % bw : w;
    // With h 70 and blocks 16 high, a clockwise turn by 90 leaves th at 64.
    const int th = cw == 90 || cw == 180 ? h - h % bh : h;
    const int x0 = asked.x, y0 = asked.y;
    const int x1 = std::min(asked.x + asked.width, tw), y1 = std::min(asked.y + asked.height, th);
    if (x1 <= x0 || y1 <= y0) {
        *why = "the crop lies wholly in a partial block at the picture's edge, which the turn can't keep";
        return -1;
    }
    // The crop in the turned picture (the stored one without the partial blocks it drops).
    const bool transposed = cw == 90 || cw == 270;
    BmpJpegRect turned;
    // Under a clockwise 90 the stored bottom becomes the left edge. With th 64, the crop
    // 30x20+20+10 has y1 30 and becomes 20x30+34+20.
    switch (cw) {
    case 90: turned = {th - y1, x0, y1 - y0, x1 - x0}; break;
    case 180: turned = {tw - x1, th - y1, x1 - x0, y1 - y0}; break;
    case 270: turned = {y0, tw - x1, y1 - y0, x1 - x0}; break;
    default: turned = {x0, y0, x1 - x0, y1 - y0}; break;
    }
    // Its left and top edges move out to the turned picture's block grid. The library checks
    // them against the blocks of the picture as stored, also when the turn swaps their width
    // and height: then a grid fitting both ways (the larger side, the sizes being powers of 2).
    const int step_x = transposed ? std::max(bw, bh) : bw, step_y = transposed ? std::max(bw, bh) : bh;
    // Only left and top are aligned; the sizes grow by the same amount so right and bottom stay
    // put. The example goes from 20x30+34+20 to 22x34+32+16.
    const int ox0 = floor_to(turned.x, step_x), oy0 = floor_to(turned.y, step_y);
    turned.width += turned.x - ox0;
    turned.height += turned.y - oy0;
    turned.x = ox0;
    turned.y = oy0;
    // The same rectangle in the stored picture.
    const int ox1 = turned.x + turned.width, oy1 = turned.y + turned.height;
    // Undoes the mapping above, as the edges that moved depend on the turn: 22x34+32+16 maps back
    // to 34x22+16+10, so stored left moved by 4 and bottom by 2.
    int nx0 = turned.x, ny0 = turned.y, nx1 = ox1, ny1 = oy1;
    switch (cw) {
    case 90: nx0 = turned.y, nx1 = oy1, ny0 = th - ox1, ny1 = th - turned.x; break;
    case 180: nx0 = tw - ox1, nx1 = tw - turned.x, ny0 = th - oy1, ny1 = th - turned.y; break;
    case 270: nx0 = tw - oy1, nx1 = tw - turned.y, ny0 = turned.x, ny1 = ox1; break;
    default: break;
    }
    plan->clockwise = cw;
    plan->crop = turned;
    plan->written = {nx0, ny0, nx1 - nx0, ny1 - ny0};
    plan->width = plan->crop.width;
    plan->height = plan->crop.height;

    // The message: the crop written, for which stored one, and what moved.
    std::string moved;
    auto add = [&moved](const std::string &part) { moved += (moved.empty() ? "" : ", ") + part; };
    const std::pair<const char *, int> outs[] = {
        {"left", x0 - nx0}, {"top", y0 - ny0}, {"right", nx1 - x1}, {"bottom", ny1 - y1}};
    std::string out_edges;
    for (const auto &[edge, by] : outs)
        if (by > 0) out_edges += (out_edges.empty() ? "" : ", ") + std::string(edge) + " " + std::to_string(by);
    if (!out_edges.empty())
        add("edges moved out to the " + std::to_string(transposed ? step_y : step_x) + "x" +
            std::to_string(transposed ? step_x : step_y) + " block grid: " + out_edges);
    // Above zero only where the crop reached past tw or th, since the crop was already clipped to
    // the picture.
    const int trim_right = asked.x + asked.width - x1, trim_bottom = asked.y + asked.height - y1;
    if (trim_right > 0) add(std::to_string(trim_right) + " pixels of a partial block trimmed at the right");
    if (trim_bottom > 0) add(std::to_string(trim_bottom) + " pixels of a partial block trimmed at the bottom");
    const std::string stored = cropped ? "the stored crop " + rect_text(asked) : "the whole picture";
    plan->note = "crop " + rect_text(plan->written) + " written for " + stored + ", turn " + std::to_string(turn);
    plan->note += moved.empty() ? ", nothing moved" : " (" + moved + ")";
    return 0;
}

// Walks the segments before the picture data, removing edit comments, whose edits are already in
// the pixels, and setting the first EXIF block's orientation to upright so that viewers don't turn
// the result again. A malformed segment ends the walk and leaves the rest unchanged.
void export_lossless_tidy(std::vector<unsigned char> *jpeg)
{
    std::vector<unsigned char> &b = *jpeg;
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return;
    bool exif_seen = false;
    size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const unsigned marker = b[at + 1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break; // the picture data
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        const size_t length = size_t{b[at + 2]} << 8 | b[at + 3];
        // The stored length counts its own two bytes, so less than 2 is invalid and would make
        // `body_size` wrap round.
        if (length < 2 || at + 2 + length > b.size()) break;
        unsigned char *body = b.data() + at + 4;
        const size_t body_size = length - 2;
        if (marker == 0xFE) {
            const std::string text(reinterpret_cast<const char *>(body), body_size);
            if (picinfo_is_edit_comment(text.c_str())) {
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
                // `at` stays, because the erase moved the next segment to this place; `body` no
                // longer points at this segment's data.
                continue;
            }
        } else if (marker == 0xE1 && !exif_seen &&
                   std::string_view(reinterpret_cast<const char *>(body), std::min<size_t>(body_size, 4)) == "Exif") {
            exif_seen = true;
            set_orientation_upright(body, body_size);
        }
        at += 2 + length;
    }
}

int export_lossless_make(const PICINFO &pic, std::vector<unsigned char> *out, LosslessPlan *plan, std::string *why)
{
    if (decode_format_of_file(pic.path.c_str()) != &decode_jpeg_format()) {
        *why = "it is not a JPEG file";
        return -1;
    }
    std::vector<unsigned char> data;
    {
        const FileHandle f = file_open(pic.path.c_str(), "rb");
        if (!f) {
            *why = "the file can't be read";
            return -1;
        }
        // Only a hint to save reallocations; the loop reads to the end of the file whatever size
        // was recorded.
        if (pic.file_size > 0) data.reserve(static_cast<size_t>(pic.file_size));
        unsigned char chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) data.insert(data.end(), chunk, chunk + n);
        // `fread` returns 0 both at the end and on an error, so a partly read file is told apart
        // here.
        if (std::ferror(f.get())) {
            *why = "the file can't be read";
            return -1;
        }
    }
    BmpJpegGrid grid;
    std::string error;
    if (bmp_jpeg_grid(data.data(), data.size(), &grid, &error) != 0) {
        *why = "its header can't be read for the transform: " + error;
        return -1;
    }
    // The crop is in the coordinates of the size in `pic`, so on a grid of another size it would
    // select the wrong area.
    if (grid.width != pic.width || grid.height != pic.height) {
        *why = "its size for the transform is not the size read";
        return -1;
    }
    if (export_lossless_plan(pic, grid, plan, why) != 0) return -1;
    if (bmp_jpeg_transform(data.data(), data.size(), plan->clockwise, plan->crop, out, &error) != 0) {
        *why = "the transform failed: " + error;
        return -1;
    }
    export_lossless_tidy(out);
    return 0;
}
