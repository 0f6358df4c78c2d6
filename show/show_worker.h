// The background preparation of kadrex-show: one thread that reads, decodes, applies the
// edits and fits the next screenful while the current one shows. One request at a time; a
// newer request replaces one not started yet.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "colour/colour_convert.h"

#include "show/show_frame.h"
#include "show/show_order.h"

// The colours pictures are shown in: each fitted picture converted from its own profile to the
// display's (sRGB when the display has none). Kept for the whole show, the transforms with it.
// The display's profile may change while the show runs (the main thread sets it, the worker
// reads it for each picture).
class ShowColours {
public:
    void set_display(std::string icc)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        display_ = std::move(icc);
    }
    std::string display() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return display_;
    }
    // Whether a warning about `path`'s profile is yet to be given (once a show).
    bool first_warning(const std::string &path)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return warned_.insert(path).second;
    }
    ColourTransforms transforms;

private:
    mutable std::mutex lock_;
    std::string display_; // empty: sRGB
    std::set<std::string> warned_;
};

struct ShowRequest {
    uint64_t id = 0;
    std::shared_ptr<const std::vector<ShowEntry>> seq; // the round, in its order
    int from = 0; // the position to look from
    int dir = 1;  // +1 forward, -1 backward: pictures that can't be shown are passed over
    ShowScreen screen;
    ShowLook look;
    ShowFlags flags;
    bool pair = false;
    bool enlarge = true;
    bool include_ignored = false;
    const std::atomic<bool> *cancelled = nullptr; // when set: the show ends, nothing more is read
    ShowColours *colours = nullptr; // null: the pictures as they are
};

struct ShowResult {
    uint64_t id = 0;
    std::unique_ptr<ShowItem> item; // null: no picture to show from `from` to the round's end
};

// Prepares the screenful at or after (before, backward) the request's position.
std::unique_ptr<ShowItem> show_prepare(const ShowRequest &r);

class ShowWorker {
public:
    ShowWorker();
    ~ShowWorker(); // stops, and waits for the preparation under way
    ShowWorker(const ShowWorker &) = delete;
    ShowWorker &operator=(const ShowWorker &) = delete;

    // A descriptor that becomes readable when a result is waiting.
    int fd() const { return pipe_[0]; }
    void submit(ShowRequest r);
    // The next finished result, if any.
    bool take(ShowResult *out);
    // True while a request is waiting or being prepared.
    bool busy();
    // The show ends: no request is taken any more, and the preparation under way reads no
    // further picture and reports nothing.
    void stop();

private:
    void run();
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<ShowRequest> pending_;
    std::deque<ShowResult> done_;
    bool working_ = false;
    bool stop_ = false;
    std::atomic<bool> cancelled_{false};
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};
