#include "show/show_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "colour/colour_profile.h"
#include "decode/picture_formats.h"
#include "console/console.h"
#include "files/filetime.h"
#include "files/regular_open.h"
#include "platform/holders.h"
#include "picinfo/drawn_caption.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_fitted.h"
#include "show/show_watch.h"

namespace {

// A record with the entry's names and the file's date.
void start_record(PICINFO *pic, const ShowEntry &e)
{
    *pic = PICINFO{};
    pic->path = e.path;
    pic->name = e.name;
    pic->date.tm_mday = 1;
    wfile_date(e.path.c_str(), &pic->date);
}

bool cancelled(const ShowRequest &r) { return r.cancelled && r.cancelled->load(); }

// A picture that can't be shown, on standard error (not when the show is ending: a read cut
// short by that is no fault of the picture).
void report(const ShowRequest &r, const ShowEntry &e)
{
    if (cancelled(r)) return;
    const std::string name = console_text(stderr, e.path);
    if (file_exists_not_regular(e.path.c_str()))
        std::fprintf(stderr, "kadrex-show: cannot read %s: not a regular file, passed over\n", name.c_str());
    else
        std::fprintf(stderr, "kadrex-show: cannot read %s: passed over\n", name.c_str());
}

// The bands a fitted picture is converted in: the show waits for its preparation alone.
const int kColourBands = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);

// The fitted picture in the display's colours. A profile that can't be had or used leaves the
// pixels as they are, said on standard error once a show for each picture.
void show_colours(const ShowRequest &r, const ShowEntry &e, BMPIMAGE *fitted)
{
    if (r.colours == nullptr) return;
    const ColourSource source = colour_source_of_file(e.path.c_str());
    std::string warning;
    if (source.problem != 0)
        warning = std::string(colour_source_problem(source.problem)) + ": its colours are taken as they are";
    else if (colour_convert(&r.colours->transforms, colour_pixels_profile(source), r.colours->display(), fitted, &warning,
                            kColourBands) !=
             COLOUR_REFUSED)
        return;
    if (!r.colours->first_warning(e.path)) return;
    if (!cancelled(r)) std::fprintf(stderr, "kadrex-show: %s: %s\n", console_text(stderr, e.path).c_str(), warning.c_str());
}

// Whether the entry is a regular file and, when named as JPEG, starts as one (the library's
// own complaint is then spared). A named pipe or a device under a picture's name is never
// read: opening a pipe would wait for a writer, and the show with it.
bool looks_readable(const ShowEntry &e)
{
    FileHandle f = file_open_regular(e.path.c_str());
    if (!f) return false;
    const PictureFormat *named = decode_format_for_name(e.path);
    if (named != &decode_jpeg_format()) return true;
    char head[DECODE_HEAD_BYTES];
    const size_t got = std::fread(head, 1, sizeof head, f.get());
    return decode_format_for_bytes(std::string_view(head, got)) == named;
}

// unfinished: not written to its end yet (passed over quietly, tried again at its next turn)
enum class Info { ok, ignored, unreadable, unfinished };

Info read_info(const ShowRequest &r, int p, PICINFO *pic)
{
    const ShowEntry &e = (*r.seq)[static_cast<size_t>(p)];
    start_record(pic, e);
    if (!show_file_whole(e.path)) return Info::unfinished;
    if (!looks_readable(e) || picinfo_read_info(pic, nullptr) != 0) return Info::unreadable;
    if (pic->skip && !r.include_ignored) return Info::ignored;
    return Info::ok;
}

bool portrait(const PICINFO &pic)
{
    int w, h;
    picinfo_edited_size(&pic, &w, &h);
    // A square picture is not a portrait.
    return h > w;
}

// Reads the picture at position p into a slot with the given box; false when it can't be
// shown (reported when unreadable).
bool fill_slot(const ShowRequest &r, int p, int x, int y, int w, int h, std::unique_ptr<ShowSlot> *out, bool *ignored)
{
    const ShowEntry &e = (*r.seq)[static_cast<size_t>(p)];
    auto slot = std::make_unique<ShowSlot>();
    start_record(&slot->pic, e);
    *ignored = false;
    int skipped = 0;
    if (!show_file_whole(e.path)) return false; // shown damaged never: tried again at its next turn
    if (!looks_readable(e) ||
        picinfo_read_fitted(&slot->pic, &slot->fitted.bmp, w, h, r.enlarge, r.include_ignored, &skipped, nullptr) != 0) {
        report(r, e);
        return false;
    }
    if (skipped) {
        *ignored = true;
        return false;
    }
    show_colours(r, e, &slot->fitted.bmp);
    // The caption the export draws: a comment another program wrote ("Created with GIMP") is
    // no caption.
    char drawn[sizeof slot->pic.caption];
    picinfo_drawn_caption(&slot->pic, drawn, sizeof drawn);
    std::memcpy(slot->pic.caption, drawn, sizeof drawn);
    slot->box_x = x;
    slot->box_y = y;
    slot->box_w = w;
    slot->box_h = h;
    slot->position = p;
    *out = std::move(slot);
    return true;
}

std::vector<ShowInfo> info_parts(const ShowItem &item, int total)
{
    std::vector<ShowInfo> parts;
    for (const auto &slot : item.slots) {
        ShowInfo i;
        i.name = slot->pic.name;
        i.position = std::to_string(slot->position + 1) + " of " + std::to_string(total);
        i.date = show_date_text(slot->pic);
        i.edits = show_edits_text(slot->pic);
        parts.push_back(std::move(i));
    }
    return parts;
}

} // namespace

std::unique_ptr<ShowItem> show_prepare(const ShowRequest &r)
{
    const int n = r.seq ? static_cast<int>(r.seq->size()) : 0;
    const int W = r.screen.width, H = r.screen.height;
    const bool pairing = r.pair && W > H;
    for (int p = r.from; p >= 0 && p < n; p += r.dir) {
        if (cancelled(r)) return nullptr;
        auto item = std::make_unique<ShowItem>();
        int partner = -1;
        if (pairing) {
            PICINFO a;
            const Info ia = read_info(r, p, &a);
            if (ia == Info::unreadable) report(r, (*r.seq)[static_cast<size_t>(p)]);
            if (ia != Info::ok) continue;
            if (portrait(a)) {
                // The next picture that can be shown, when it is a portrait too.
                for (int q = p + r.dir; q >= 0 && q < n; q += r.dir) {
                    PICINFO b;
                    const Info ib = read_info(r, q, &b);
                    if (ib == Info::ignored) continue;
                    if (ib == Info::ok && portrait(b)) partner = q;
                    break;
                }
            }
        }
        bool ignored = false;
        if (partner >= 0) {
            const int left = std::min(p, partner), right = std::max(p, partner);
            std::unique_ptr<ShowSlot> sl, sr;
            const bool okl = fill_slot(r, left, 0, 0, W / 2, H, &sl, &ignored);
            const bool okr = fill_slot(r, right, W / 2, 0, W - W / 2, H, &sr, &ignored);
            if (okl && okr) {
                item->slots.push_back(std::move(sl));
                item->slots.push_back(std::move(sr));
                item->first = left;
                item->last = right;
            } else if (okl || okr) {
                // One of the two failed: the other alone, on the whole screen.
                const int only = okl ? left : right;
                std::unique_ptr<ShowSlot> s;
                if (!fill_slot(r, only, 0, 0, W, H, &s, &ignored)) continue;
                item->slots.push_back(std::move(s));
                item->first = std::min(p, partner);
                item->last = std::max(p, partner);
            } else {
                p = partner;
                continue;
            }
        } else {
            std::unique_ptr<ShowSlot> s;
            if (!fill_slot(r, p, 0, 0, W, H, &s, &ignored)) continue;
            item->slots.push_back(std::move(s));
            item->first = item->last = p;
        }
        item->info = info_parts(*item, n);
        show_compose(item.get(), r.screen, r.look, r.flags);
        return item;
    }
    return nullptr;
}

ShowWorker::ShowWorker()
{
    // Non-blocking at both ends: take can read until the pipe is empty without hanging, and a full
    // pipe can't stall the thread. The pipe must exist before the thread starts, as run writes to
    // it.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

void ShowWorker::stop()
{
    cancelled_.store(true);
    {
        std::lock_guard<std::mutex> hold(m_);
        stop_ = true;
        pending_.reset();
    }
    cv_.notify_all();
}

ShowWorker::~ShowWorker()
{
    stop();
    if (thread_.joinable()) thread_.join();
    if (pipe_[0] >= 0) ::close(pipe_[0]);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
}

void ShowWorker::submit(ShowRequest r)
{
    {
        std::lock_guard<std::mutex> hold(m_);
        // Replaces a request not started yet. One already under way still delivers its result,
        // which the caller can tell apart by its id.
        pending_ = std::move(r);
    }
    cv_.notify_all();
}

bool ShowWorker::take(ShowResult *out)
{
    char buf[64];
    // The pipe is emptied before the queue is looked at, so a result that arrives in between
    // leaves its byte for the next wake-up. One call may swallow the bytes of several results:
    // call until it returns false.
    while (::read(pipe_[0], buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> hold(m_);
    if (done_.empty()) return false;
    *out = std::move(done_.front());
    done_.pop_front();
    return true;
}

bool ShowWorker::busy()
{
    std::lock_guard<std::mutex> hold(m_);
    // False does not mean that the queue is empty: a finished result may still wait for take.
    return working_ || pending_.has_value();
}

void ShowWorker::run()
{
    for (;;) {
        ShowRequest r;
        {
            std::unique_lock<std::mutex> hold(m_);
            cv_.wait(hold, [this] { return stop_ || pending_.has_value(); });
            if (stop_) return;
            r = std::move(*pending_);
            pending_.reset();
            working_ = true;
        }
        ShowResult res;
        res.id = r.id;
        r.cancelled = &cancelled_;
        res.item = show_prepare(r);
        {
            std::lock_guard<std::mutex> hold(m_);
            working_ = false;
            if (stop_) return;
            done_.push_back(std::move(res));
        }
        const char one = 1;
        ssize_t ignored = ::write(pipe_[1], &one, 1);
        (void)ignored;
    }
}
