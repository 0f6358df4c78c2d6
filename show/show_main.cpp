// kadrex-show: the pictures full screen, one after another, with their stored edits applied.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bmp/bmp_caption.h"
#include "colour/colour_convert.h"
#include "console/console.h"
#include "platform/process.h"
#include "show/show_display.h"
#include "show/show_frame.h"
#include "show/show_options.h"
#include "show/show_order.h"
#include "show/show_schedule.h"
#include "show/show_watch.h"
#include "show/show_worker.h"

namespace {

constexpr const char NOTHING_TO_SHOW[] = "No pictures to show";
// A fade draws at most this many frames a second, each on its own deadline, the thread asleep
// between them.
constexpr double FADE_FRAME_MS = 1000.0 / 60.0;
// While the screen is dark, the picture it wakes with is prepared this long before the time
// it is due on.
constexpr std::time_t PREPARE_AHEAD_S = 60;
// Said (with -v) when a rescan makes the show throw away a picture it had prepared.
constexpr const char DROPPED[] = "Prepared picture dropped";

// Monotonic, so setting the wall clock doesn't disturb it. It keeps fractions of a millisecond for
// the times that --verbose prints.
double now_precise_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// What the request under way is for. none means that no answer is awaited, even if the worker is
// still busy with a forgotten request.
enum class Want { none, current, next, previous };

class Show {
public:
    // `entries` and `folders`: the pictures and folders show_gather found before the show began.
    Show(const ShowOptions &o, ShowDisplay &d, std::vector<ShowEntry> entries, std::vector<std::string> folders)
        : o_(o), d_(d), rng_(std::random_device{}()), watch_(o.names, o.recursive), entries_(std::move(entries)),
          folders_(std::move(folders))
    {
        look_.background = o.background;
        look_.fill_blur = o.fill_blur;
        look_.caption_size = o.captions ? o.caption_size : 0;
        flags_.captions = o.captions;
        flags_.date = o.date;
    }

    int run(int signal_fd)
    {
        read_display_profile();
        if (o_.watch) watch_.start(folders_);
        if (!entries_.empty() && o_.start > static_cast<int>(entries_.size())) {
            std::fprintf(stderr, "kadrex-show: --start beyond the last picture (%d): '%d' (try 'kadrex-show --help')\n",
                         static_cast<int>(entries_.size()), o_.start);
            return SHOW_USAGE;
        }
        order_ = show_round(static_cast<int>(entries_.size()), o_.shuffle, -1, &rng_);
        make_seq();
        start_at_ = std::clamp(o_.start - 1, 0, std::max(0, static_cast<int>(entries_.size()) - 1));
        need_current_ = true;
        check_schedule(show_now_ms());
        plan();
        // While the worker prepares the first picture.
        d_.warm_image();

        for (;;) {
            std::vector<ShowInput> inputs;
            d_.events(&inputs);
            const double input_ms = now_precise_ms();
            for (ShowInput in : inputs)
                if (!handle(in, input_ms)) return end_status_;
            ShowResult res;
            while (worker_.take(&res)) receive(std::move(res));
            if (finished_) return end_status_;

            int64_t now = show_now_ms();
            check_schedule(now);
            d_.tick(now);
            if (fading_ && now_precise_ms() >= fade_next_) step_fade(now_precise_ms());
            if (due_ >= 0 && now >= due_ && !paused_) advance(false, now_precise_ms());
            if (finished_) return end_status_;
            if (message_until_ >= 0 && now >= message_until_) return SHOW_OK;

            now = show_now_ms();
            int64_t wait = d_.next_tick(now);
            if (due_ >= 0 && !paused_) wait = std::min(wait, std::max<int64_t>(0, due_ - now));
            if (message_until_ >= 0) wait = std::min(wait, std::max<int64_t>(0, message_until_ - now));
            if (wake_until_ >= 0) wait = std::min(wait, std::max<int64_t>(0, wake_until_ - now));
            double wait_ms = static_cast<double>(std::min<int64_t>(wait, 1000));
            if (fading_) wait_ms = std::clamp(fade_next_ - now_precise_ms(), 0.0, wait_ms);
            pollfd fds[4] = {{d_.fd(), POLLIN, 0}, {worker_.fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
            const int nfds = watch_.fd() >= 0 ? 4 : 3;
            const auto wait_ns = static_cast<int64_t>(wait_ms * 1e6);
            const timespec timeout{static_cast<time_t>(wait_ns / 1000000000), static_cast<long>(wait_ns % 1000000000)};
            ::ppoll(fds, static_cast<nfds_t>(nfds), &timeout, nullptr);
            if (fds[2].revents & POLLIN) {
                signalfd_siginfo si{};
                if (::read(signal_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si))
                    ended_by_ = static_cast<int>(si.ssi_signo);
                return SHOW_OK;
            }
            if (nfds == 4 && (fds[3].revents & POLLIN)) {
                ShowScan scan;
                if (watch_.take(&scan)) merge(std::move(scan));
            }
        }
    }

    bool worker_busy() { return worker_.busy(); }
    void stop_worker() { worker_.stop(); }
    // The signal that ended the show (0: none).
    int ended_by() const { return ended_by_; }
    bool watch_busy() const { return watch_.busy(); }

private:
    // ---- the order ----
    void make_seq()
    {
        // A new list is made each time instead of changing the old one, because a request under
        // way shares the old one. receive() also tells orders apart by comparing these pointers.
        auto seq = std::make_shared<std::vector<ShowEntry>>();
        seq->reserve(order_.size());
        for (int i : order_) seq->push_back(entries_[static_cast<size_t>(i)]);
        seq_ = seq;
    }

    // The order of the round after this one; its first screenful is prepared while the
    // current round's last one shows, which keeps its place (going back still works).
    void plan_next_round()
    {
        // The index of the picture shown last, the second of a pair, is passed to show_round() as
        // the one to avoid. It stays -1 if that picture is no longer among the entries.
        int avoid = -1;
        if (cur_ && !cur_->slots.empty()) {
            const std::string &p = cur_->slots.back()->pic.path;
            for (size_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].path == p) avoid = static_cast<int>(i);
        }
        next_order_ = show_round(static_cast<int>(entries_.size()), o_.shuffle, avoid, &rng_);
        auto seq = std::make_shared<std::vector<ShowEntry>>();
        for (int i : next_order_) seq->push_back(entries_[static_cast<size_t>(i)]);
        next_seq_ = seq;
    }

    // ---- asking the worker ----
    void request(Want w, int from, int dir, std::shared_ptr<const std::vector<ShowEntry>> seq = nullptr)
    {
        ShowRequest r;
        r.id = ++last_id_;
        r.seq = seq ? seq : seq_;
        out_seq_ = r.seq;
        r.from = from;
        r.dir = dir;
        r.screen = d_.screen();
        r.look = look_;
        r.flags = flags_;
        r.pair = o_.pair;
        r.enlarge = o_.enlarge;
        r.include_ignored = o_.include_ignored;
        r.colours = &colours_;
        out_id_ = r.id;
        out_want_ = w;
        out_from_ = from;
        out_gen_ = gen_;
        out_new_round_ = seq != nullptr;
        out_moved_ = false;
        written_in_flight_.clear();
        worker_.submit(std::move(r));
    }

    // Decides what to prepare next, when nothing is being prepared.
    void plan()
    {
        if (out_want_ != Want::none) return;
        // Dark: nothing is read until the screen is soon to be on.
        if (off_ && !scheduled_on(clock_.now() + PREPARE_AHEAD_S)) return;
        const int n = static_cast<int>(seq_->size());
        if (need_current_) {
            request(Want::current, start_at_, 1);
        } else if (want_back_ && cur_ && cur_->first > 0) {
            request(Want::previous, cur_->first - 1, -1);
        } else if (cur_ && !next_ && !next_end_ && next_seq_) {
            request(Want::next, 0, 1, next_seq_);
        } else if (cur_ && !next_ && !next_end_ && n > 0) {
            request(Want::next, cur_->last + 1, 1);
        }
    }

    void receive(ShowResult res)
    {
        if (res.id != out_id_) return; // an answer to a request made before the last one
        const Want w = out_want_;
        int from = out_from_;
        out_want_ = Want::none;
        if (out_gen_ != gen_) {
            plan();
            return;
        }
        if (out_moved_) {
            // The list changed while it was prepared: the picture is found again in the new
            // order and kept, unless it is gone or was written since.
            if (!res.item || !settle(w, res.item.get(), written_in_flight_, out_new_round_)) {
                if (res.item) say(DROPPED);
                plan(); // asked again, of the new order
                return;
            }
            from = w == Want::next ? (out_new_round_ ? 0 : cur_->last + 1) : w == Want::previous ? cur_->first - 1 : from;
            out_seq_ = w == Want::next && out_new_round_ ? next_seq_ : seq_;
        }
        switch (w) {
        case Want::current:
            need_current_ = false;
            if (res.item && off_) {
                // Prepared for the screen's waking: shown then.
                empty_ = false;
                message_ = {};
                cur_ = std::move(res.item);
                cur_unshown_ = true;
            } else if (res.item) {
                empty_ = false;
                message_ = {};
                cur_ = std::move(res.item);
                show_current(false, now_precise_ms(), -1);
                due_ = show_now_ms() + interval_ms();
            } else if (start_at_ > 0) {
                start_at_ = 0;
                need_current_ = true;
            } else {
                show_empty();
            }
            break;
        case Want::next: {
            const bool new_round = next_seq_ && out_new_round_ && out_seq_ == next_seq_ && from == 0;
            if (!cur_ || (!new_round && (out_seq_ != seq_ || from != cur_->last + 1))) break;
            if (res.item) {
                next_ = std::move(res.item);
                next_new_round_ = new_round;
            } else if (new_round) {
                // A whole round without a picture that can be shown.
                cur_.reset();
                show_empty();
            } else if (o_.once) {
                next_end_ = true;
            } else {
                plan_next_round();
            }
            if (waiting_next_ && (next_ || next_end_)) advance(waiting_tick_, waiting_since_);
            break;
        }
        case Want::previous:
            want_back_ = false;
            if (off_ || !cur_ || from != cur_->first - 1 || !res.item) break;
            next_ = std::move(cur_);
            cur_ = std::move(res.item);
            show_current(false, back_since_, -1);
            due_ = show_now_ms() + interval_ms();
            break;
        case Want::none: break;
        }
        plan();
    }

    // Adding 0.5 rounds to the nearest millisecond: 0.05 seconds gives 50.
    int64_t interval_ms() const { return static_cast<int64_t>(o_.interval * 1000.0 + 0.5); }
    int64_t fade_ms() const { return static_cast<int64_t>(o_.fade * 1000.0 + 0.5); }

    // ---- changing the picture ----
    // To the next screenful: on the tick (with the fade) or by a key (a cut).
    void advance(bool by_key, double since)
    {
        if (off_) return;
        if (empty_ || !cur_) {
            due_ = -1;
            return;
        }
        const bool on_tick = !by_key;
        if (next_) {
            const int64_t now = show_now_ms();
            // On its tick when it was ready in time; when it was late, the ticks go on from now.
            const int64_t base = on_tick && !waiting_next_ && due_ >= 0 ? due_ : now;
            waiting_next_ = false;
            if (next_new_round_) {
                // The next round begins: its order becomes the show's.
                order_ = std::move(next_order_);
                seq_ = std::move(next_seq_);
                next_seq_.reset();
                next_new_round_ = false;
            }
            prev_ = std::move(cur_);
            cur_ = std::move(next_);
            show_current(on_tick && fade_ms() > 0, since, base);
            due_ = base + interval_ms();
            plan();
            return;
        }
        if (next_end_) {
            if (o_.once) {
                finished_ = true;
                end_status_ = SHOW_OK;
            }
            return;
        }
        // Not ready yet: shown as soon as it is.
        waiting_next_ = true;
        waiting_tick_ = by_key;
        waiting_since_ = since;
        due_ = -1;
        plan();
    }

    void back(double since)
    {
        if (!cur_ || empty_) return;
        // The screenful just left is still held, so it shows at once. It is used up by this, and a
        // further step back has to ask the worker.
        if (prev_) {
            next_ = std::move(cur_);
            cur_ = std::move(prev_);
            show_current(false, since, -1);
            due_ = show_now_ms() + interval_ms();
            plan();
            return;
        }
        if (cur_->first <= 0) return; // the round's first picture: nothing before it
        want_back_ = true;
        back_since_ = since;
        plan();
    }

    // The frame on the screen now (null: none that is whole), for putting it again.
    const ShowFrameBytes *shown() const
    {
        const ShowFrameBytes *f = cur_ ? &cur_->frame : empty_ ? &message_ : nullptr;
        return f && f->size() == d_.screen().frame_bytes() ? f : nullptr;
    }

    void show_current(bool fade, double since, int64_t start)
    {
        fading_ = false;
        if (!(cur_->flags == flags_)) show_compose(cur_.get(), d_.screen(), look_, flags_);
        if (cur_->frame.size() != d_.screen().frame_bytes()) return; // made for another size
        // The fade starts from the screenful shown before, which prev_ holds until the fade ends
        // (whatever drops prev_ ends the fade first).
        if (fade && prev_ && prev_->frame.size() == cur_->frame.size()) {
            fading_ = true;
            fade_start_ = static_cast<double>(start >= 0 ? start : show_now_ms());
            step_fade(now_precise_ms());
        } else {
            d_.put(cur_->frame.data());
        }
        if (o_.verbose) {
            std::printf("Showing %d of %d: %s", cur_->slots[0]->position + 1, static_cast<int>(seq_->size()),
                        console_text(stdout, cur_->slots[0]->pic.path).c_str());
            if (cur_->slots.size() > 1) std::printf(" + %s", console_text(stdout, cur_->slots[1]->pic.path).c_str());
            std::printf(" (%.1f ms)\n", now_precise_ms() - since);
            std::fflush(stdout);
        }
    }

    // One frame of the fade, and the deadline of the next one.
    void step_fade(double now)
    {
        const double f = static_cast<double>(std::max<int64_t>(1, fade_ms()));
        const int t = static_cast<int>(std::clamp((now - fade_start_) * 256.0 / f, 0.0, 256.0));
        if (t >= 256 || !cur_ || !prev_ || prev_->frame.size() != cur_->frame.size()) {
            end_fade();
            return;
        }
        d_.put_blend(prev_->frame.data(), cur_->frame.data(), t);
        fade_next_ = fade_start_ + (std::floor((now - fade_start_) / FADE_FRAME_MS) + 1.0) * FADE_FRAME_MS;
    }

    // The fade's last frame at once.
    void end_fade()
    {
        if (!fading_) return;
        fading_ = false;
        if (cur_ && cur_->frame.size() == d_.screen().frame_bytes()) d_.put(cur_->frame.data());
    }

    void show_empty()
    {
        end_fade();
        empty_ = true;
        cur_.reset();
        next_.reset();
        prev_.reset();
        next_seq_.reset();
        next_new_round_ = false;
        due_ = -1;
        show_compose_message(&message_, d_.screen(), look_, NOTHING_TO_SHOW);
        if (!off_) d_.put(message_.data());
        if (o_.verbose) {
            std::printf("%s\n", NOTHING_TO_SHOW);
            std::fflush(stdout);
        }
        if (o_.once && !o_.watch) {
            // Nothing will come: the message shows for one interval.
            due_ = -1;
            message_until_ = show_now_ms() + interval_ms();
        }
    }

    // Everything prepared is for the old size or order: prepare the shown screenful again.
    void invalidate(bool keep_position)
    {
        drop_prepared();
        waiting_next_ = false;
        // first can be below 0 after regather() found the shown picture gone from the very front;
        // the show then starts from 0.
        if (keep_position && cur_ && cur_->first >= 0) start_at_ = cur_->first;
        else if (keep_position) start_at_ = 0;
        cur_.reset();
        fading_ = false;
        need_current_ = true;
        plan();
    }

    // What was prepared ahead, and the request under way, are for another screen or order:
    // forgotten (what is under way is ignored when it comes back).
    void drop_prepared()
    {
        end_fade(); // it fades from prev_
        ++gen_;
        next_seq_.reset();
        next_new_round_ = false;
        next_.reset();
        prev_.reset();
        next_end_ = false;
        want_back_ = false;
        out_want_ = Want::none;
    }

    void recompose()
    {
        if (!cur_) return;
        show_compose(cur_.get(), d_.screen(), look_, flags_);
        if (cur_->frame.size() == d_.screen().frame_bytes()) {
            fading_ = false;
            d_.put(cur_->frame.data());
        }
    }

    // The display's profile (none: sRGB; one Little CMS can't use counts as none) for the
    // pictures prepared from now on. Whether it changed.
    bool read_display_profile()
    {
        std::string display = d_.profile();
        if (!colour_usable_target(display)) display.clear();
        if (display == colours_.display()) return false;
        colours_.set_display(std::move(display));
        return true;
    }

    void say(const char *what)
    {
        if (!o_.verbose) return;
        std::printf("%s\n", what);
        std::fflush(stdout);
    }

    // ---- the schedule (--on) ----
    bool scheduled_on(std::time_t t) const
    {
        if (o_.on.empty()) return true;
        std::tm local{};
        localtime_r(&t, &local);
        return show_schedule_on(o_.on, local);
    }

    // Whether the screen is to be on now, by the wall clock as it reads now (or woken by a key
    // for an interval): darkened or lit when that changed.
    void check_schedule(int64_t now)
    {
        if (o_.on.empty()) return;
        if (wake_until_ >= 0 && now >= wake_until_) wake_until_ = -1;
        const bool on = wake_until_ >= 0 || scheduled_on(clock_.now());
        if (on && off_) light();
        else if (!on && !off_) darken();
        else if (off_) plan(); // the waking picture, when the screen is soon to be on
    }

    void darken()
    {
        end_fade();
        off_ = true;
        due_ = -1;
        waiting_next_ = false;
        d_.set_dark(true);
        say("Screen off");
    }

    // On again: with the next picture (prepared while dark), else the one shown before.
    void light()
    {
        off_ = false;
        d_.set_dark(false);
        say("Screen on");
        const double since = now_precise_ms();
        if (empty_) {
            if (shown()) d_.put(shown()->data());
        } else if (cur_ && cur_unshown_) {
            cur_unshown_ = false;
            show_current(false, since, -1);
            due_ = show_now_ms() + interval_ms();
        } else if (cur_ && (next_ || next_end_)) {
            advance(true, since);
        } else if (cur_) {
            show_current(false, since, -1);
            due_ = show_now_ms() + interval_ms();
        }
        plan();
    }

    // false: the show ends.
    bool handle(ShowInput in, double since)
    {
        if (off_ && in != ShowInput::quit && in != ShowInput::resized && in != ShowInput::exposed &&
            in != ShowInput::profile && in != ShowInput::none) {
            // A key or a click while dark: on for one interval.
            wake_until_ = show_now_ms() + interval_ms();
            light();
            return true;
        }
        if (off_ && in == ShowInput::exposed) {
            d_.set_dark(true);
            return true;
        }
        switch (in) {
        case ShowInput::quit: end_status_ = SHOW_OK; return false;
        case ShowInput::next:
            if (o_.once && next_end_) return false;
            advance(true, since);
            break;
        case ShowInput::previous: back(since); break;
        case ShowInput::pause:
            paused_ = !paused_;
            flags_.paused = paused_;
            if (!paused_) due_ = show_now_ms() + interval_ms();
            recompose();
            say(paused_ ? "Paused" : "Resumed");
            break;
        case ShowInput::captions:
            flags_.captions = !flags_.captions;
            look_.caption_size = flags_.captions ? o_.caption_size : 0;
            if (flags_.captions && look_.caption_size == 0) look_.caption_size = -1;
            recompose();
            say(flags_.captions ? "Captions on" : "Captions off");
            break;
        case ShowInput::date:
            flags_.date = !flags_.date;
            recompose();
            say(flags_.date ? "Date on" : "Date off");
            break;
        case ShowInput::info:
            flags_.info = !flags_.info;
            recompose();
            say(flags_.info ? "Information on" : "Information off");
            break;
        case ShowInput::fullscreen: d_.toggle_fullscreen(); break;
        case ShowInput::resized:
            say("Resized");
            if (empty_) {
                empty_ = false;
                show_empty();
            } else {
                invalidate(true);
            }
            if (off_) d_.set_dark(true);
            break;
        case ShowInput::profile:
            // The pictures in the new colours, from the one shown on.
            if (!read_display_profile()) break;
            say("Colour profile");
            if (!empty_) invalidate(true);
            if (off_) d_.set_dark(true);
            break;
        case ShowInput::exposed:
            if (!fading_ && shown()) d_.put(shown()->data());
            break;
        case ShowInput::none: break;
        }
        return true;
    }

    // ---- following the folders ----
    // A file's name without its extension: a picture and its side file (NAME.txt) share it.
    static std::string stem(const std::string &path)
    {
        const size_t slash = path.rfind('/'), dot = path.rfind('.');
        return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    }

    static bool written(const ShowItem &it, const std::unordered_set<std::string> &stems)
    {
        for (const auto &sl : it.slots)
            if (stems.count(stem(sl->pic.path))) return true;
        return false;
    }

    // The positions of the item's pictures in `seq` (by path); false when one is gone.
    static bool relocate(ShowItem *it, const std::vector<ShowEntry> &seq)
    {
        std::unordered_map<std::string, int> at;
        for (size_t i = 0; i < seq.size(); ++i) at.emplace(seq[i].path, static_cast<int>(i));
        int first = -1, last = -1;
        for (auto &sl : it->slots) {
            auto f = at.find(sl->pic.path);
            if (f == at.end()) return false;
            sl->position = f->second;
            first = first < 0 ? f->second : std::min(first, f->second);
            last = std::max(last, f->second);
        }
        if (last < 0) return false;
        it->first = first;
        it->last = last;
        return true;
    }

    // The next round planned for the list as it is now, beginning with `it` (prepared for
    // it): a shuffled round puts its pictures first; a round in date order must begin with them.
    bool plan_next_round_from(ShowItem *it)
    {
        plan_next_round();
        if (o_.shuffle) {
            std::unordered_map<std::string, int> at;
            for (size_t i = 0; i < entries_.size(); ++i) at.emplace(entries_[i].path, static_cast<int>(i));
            std::vector<int> order;
            for (const auto &sl : it->slots) {
                auto f = at.find(sl->pic.path);
                if (f == at.end()) return false;
                order.push_back(f->second);
            }
            for (int i : next_order_)
                if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
            next_order_ = std::move(order);
            auto seq = std::make_shared<std::vector<ShowEntry>>();
            for (int i : next_order_) seq->push_back(entries_[static_cast<size_t>(i)]);
            next_seq_ = seq;
        }
        return relocate(it, *next_seq_) && it->first == 0;
    }

    bool shows_now(const ShowItem &it) const
    {
        if (!cur_) return false;
        for (const auto &a : it.slots)
            for (const auto &b : cur_->slots)
                if (a->pic.path == b->pic.path) return true;
        return false;
    }

    // A prepared item placed in the new order as the want it was made for: false when it no
    // longer fits there (gone, written since, or the picture shown now). Pictures of the same
    // date may change places between two listings: the prepared one stays wherever it went.
    bool settle(Want w, ShowItem *it, const std::unordered_set<std::string> &stems, bool new_round)
    {
        if (written(*it, stems)) return false;
        switch (w) {
        case Want::current: return relocate(it, *seq_);
        case Want::next:
            if (!cur_ || shows_now(*it)) return false;
            return new_round ? plan_next_round_from(it) : relocate(it, *seq_);
        case Want::previous: return cur_ && !shows_now(*it) && relocate(it, *seq_);
        case Want::none: break;
        }
        return false;
    }

    // A rescan's list taken in: the order keeps the pictures still there, and what was
    // prepared stays when its pictures are still in the list and were not written since.
    void merge(ShowScan scan)
    {
        std::unordered_set<std::string> stems;
        for (const auto &c : scan.changed) stems.insert(stem(c));
        if (out_want_ != Want::none) {
            out_moved_ = true;
            written_in_flight_.insert(stems.begin(), stems.end());
        }
        const auto old_seq = seq_;
        // New pictures of a shuffled round come after the prepared one, so it can stay next.
        int anchor = cur_ ? cur_->first : -1;
        if (o_.shuffle && cur_ && next_ && !next_new_round_) anchor = next_->last;
        std::vector<int> order = show_reorder(entries_, order_, scan.entries, o_.shuffle, &anchor, &rng_);
        entries_ = std::move(scan.entries);
        order_ = std::move(order);
        make_seq();
        say("Pictures changed");
        next_end_ = false;
        if (entries_.empty()) {
            drop_prepared();
            if (!empty_) show_empty();
            return;
        }
        if (empty_) {
            empty_ = false;
            message_ = {};
            start_at_ = 0;
            need_current_ = true;
            plan();
            return;
        }
        if (cur_ && !relocate(cur_.get(), *seq_)) {
            // Gone: the show goes on with the picture that followed it.
            std::unordered_map<std::string, int> at;
            for (size_t i = 0; i < seq_->size(); ++i) at.emplace((*seq_)[i].path, static_cast<int>(i));
            int following = static_cast<int>(seq_->size());
            for (size_t p = static_cast<size_t>(std::max(0, cur_->last + 1)); p < old_seq->size(); ++p) {
                auto f = at.find((*old_seq)[p].path);
                if (f != at.end()) {
                    following = f->second;
                    break;
                }
            }
            cur_->first = cur_->last = following - 1;
        }
        if (next_) {
            if (!settle(Want::next, next_.get(), stems, next_new_round_)) {
                next_.reset();
                next_new_round_ = false;
                next_seq_.reset();
                say(DROPPED);
            }
        } else if (next_seq_ && out_want_ == Want::none) {
            plan_next_round(); // the next round, not begun yet, for the new list
        }
        if (prev_ && !settle(Want::previous, prev_.get(), stems, false)) prev_.reset();
        if (waiting_next_ && next_) advance(waiting_tick_, waiting_since_);
        plan();
    }

    const ShowOptions &o_;
    ShowDisplay &d_;
    ShowColours colours_; // before the worker, which uses it until it ends
    ShowWorker worker_;
    std::mt19937 rng_;
    ShowWatch watch_;
    ShowLook look_;
    ShowFlags flags_;
    ShowWallClock clock_;
    bool off_ = false;         // dark by the schedule
    bool cur_unshown_ = false; // cur_ prepared while dark, not on the screen yet
    int64_t wake_until_ = -1;  // woken by a key while dark: on until then

    std::vector<ShowEntry> entries_;
    std::vector<std::string> folders_; // the folders watched first (show_gather's)
    std::vector<int> order_;
    std::shared_ptr<const std::vector<ShowEntry>> seq_;
    std::vector<int> next_order_;                            // the next round's, once this one is done
    std::shared_ptr<const std::vector<ShowEntry>> next_seq_; // (null while it is not)
    std::shared_ptr<const std::vector<ShowEntry>> out_seq_;  // the order of the request under way
    bool next_new_round_ = false;                            // next_ begins the next round

    std::unique_ptr<ShowItem> cur_, next_, prev_;
    ShowFrameBytes message_;             // the screen of "No pictures to show"
    bool need_current_ = false, next_end_ = false, want_back_ = false, waiting_next_ = false, waiting_tick_ = false;
    bool empty_ = false, paused_ = false, fading_ = false, finished_ = false;
    double waiting_since_ = 0, back_since_ = 0;
    int start_at_ = 0;
    int64_t due_ = -1, message_until_ = -1;
    double fade_start_ = 0, fade_next_ = 0; // the fade's start and its next frame's deadline
    int end_status_ = SHOW_OK;
    int ended_by_ = 0;

    uint64_t last_id_ = 0, out_id_ = 0, gen_ = 0, out_gen_ = 0;
    Want out_want_ = Want::none;
    int out_from_ = 0;
    bool out_new_round_ = false; // the request under way begins the next round
    bool out_moved_ = false;     // the list changed while it was under way
    std::unordered_set<std::string> written_in_flight_; // files written meanwhile (stems)
};

// The signals that end a program by default and can be caught. They are read from a signalfd
// as events, so that the show stops between two steps and gives the screen saver and power
// saving back before it ends.
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};

// Ends the process as `sig` would have ended it (the status a shell shows as 128 + sig), now
// that everything that had to be given back is. SIGQUIT dumps no core: the show ended cleanly
// and there is nothing left to look at.
[[noreturn]] void end_by_signal(int sig)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (sig == SIGQUIT) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::raise(sig); // pending while blocked, delivered on unblocking
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);
}

} // namespace

int main(int argc, char **argv)
{
    ShowOptions o;
    if (int r = show_parse_options(argc, argv, &o); r >= 0) return r;

    // Every large buffer (a decoded picture, a screenful) is mapped on its own and given back
    // to the system when freed: glibc's default threshold rises after the first such free, and
    // the worker thread's pictures would then stay in its heap, the peak growing with them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Blocked before any thread starts, so that every thread leaves them to the signalfd.
    // A write to a closed pipe fails with EPIPE in the thread that made it; in the main thread
    // (standard output) it ends the show as SIGPIPE does.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);

    // What was named and is not there is said; when nothing named is there, nothing will come
    // to show unless the folders are watched.
    const std::vector<std::string> missing = show_names_not_found(o.names);
    for (const auto &m : missing)
        std::fprintf(stderr, "kadrex-show: %s: no such file or folder\n", console_text(stderr, m).c_str());
    if (o.names.empty()) std::fprintf(stderr, "kadrex-show: no pictures named (try 'kadrex-show --help')\n");
    if (!o.watch && missing.size() == o.names.size()) return SHOW_NOTHING;

    // The pictures are gathered while the display opens. Each file's date is read in local time,
    // and glibc looks at /etc/localtime again for every conversion unless TZ is set: for these
    // thousands of conversions TZ names that same file (no other thread runs while it is set).
    const bool tz_set = std::getenv("TZ") != nullptr;
    if (!tz_set) setenv("TZ", ":/etc/localtime", 1);
    std::vector<ShowEntry> entries;
    std::vector<std::string> folders;
    std::thread gather([&] { entries = show_gather(o.names, o.recursive, o.watch ? &folders : nullptr); });
    ShowDisplay display;
    const int opened = display.open(o.window_w, o.window_h);
    gather.join();
    if (!tz_set) {
        unsetenv("TZ");
        tzset();
    }
    if (opened != 0) return SHOW_USAGE;
    int status = SHOW_OK;
    int ended_by = 0;
    {
        auto show = std::make_unique<Show>(o, display, std::move(entries), std::move(folders));
        status = show->run(signal_fd);
        display.close(); // the screen saver back first
        show->stop_worker();
        // SIGINT and SIGTERM end the show as q does; the others as they end any program.
        ended_by = show->ended_by();
        if (ended_by == SIGINT || ended_by == SIGTERM) ended_by = 0;
        // A picture being prepared is not needed any more: the show ends without waiting for
        // it, unless Ghostscript is rendering it. That run is ended at once, and the worker is
        // waited for, as it removes the run's private folder.
        if (show->worker_busy() && !sys_child_guard_stop()) {
            if (ended_by != 0) end_by_signal(ended_by);
            std::fflush(stdout);
            _exit(status);
        }
        if (!show->worker_busy() && show->watch_busy()) {
            // Nor is the folders' listing under way (of a large folder, it can take a while).
            std::fflush(stdout);
            _exit(status);
        }
    }
    if (ended_by != 0) end_by_signal(ended_by);
    bmp_caption_release();
    return status;
}
