// Following the show's folders with --watch. A thread of its own reads the kernel's inotify
// events, gathers them and lists the pictures again at most once a second, after a quiet
// moment (or at the latest two seconds after the first change), so the display never waits
// for a folder listing and a steady stream of arriving files makes a few rescans, not one
// each. A file joins the list only once it has been closed after writing (or moved in
// whole); a folder that goes away is looked for again in its parent and followed again when
// it comes back.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/holders.h"
#include "show/show_order.h"

// One rescan's result.
struct ShowScan {
    std::vector<ShowEntry> entries;   // the pictures now, files still being written left out
    std::vector<std::string> changed; // files closed after writing or moved in since the last scan
};

class ShowWatch {
public:
    ShowWatch(std::vector<std::string> names, bool recursive);
    ~ShowWatch(); // stops the thread (a rescan under way is finished first)
    ShowWatch(const ShowWatch &) = delete;
    ShowWatch &operator=(const ShowWatch &) = delete;

    // Starts following `folders` (those the first listing looked at). False when the kernel
    // gives no inotify descriptor (the reason is on standard error).
    bool start(const std::vector<std::string> &folders);
    // A descriptor that becomes readable when a rescan's result is waiting (-1 when not started).
    int fd() const { return done_read_.get(); }
    // The newest finished rescan, if any (older ones waiting are folded into it).
    bool take(ShowScan *out);
    // True while the folders are being listed.
    bool busy() const { return scanning_.load(); }

private:
    void run();
    void read_events(int64_t now);
    void rescan();
    void watch(const std::string &folder);
    void watch_names();

    std::vector<std::string> names_;
    bool recursive_;
    FdHandle inotify_{-1};
    FdHandle stop_read_{-1}, stop_write_{-1}; // written to when the thread is to end
    FdHandle done_read_{-1}, done_write_{-1}; // written to when a rescan is done
    std::thread thread_;

    // The thread's own state.
    std::unordered_map<int, std::string> folder_of_wd_;
    std::unordered_map<std::string, int> wd_of_folder_;
    std::set<std::string> writing_; // created or written to, not closed yet
    std::set<std::string> changed_;
    int64_t first_event_ = -1, last_event_ = -1, last_scan_ = -1;

    std::atomic<bool> scanning_{false};
    std::mutex m_;
    std::deque<ShowScan> done_;
};

// Whether a picture file is written to its end: a JPEG whose picture data reaches its
// end-of-image marker (the marker libjpeg calls a premature end when it is missing; data after
// it, such as a camera's trailer, does not matter), a PNG with its closing chunk. Files of
// other kinds, and anything that is not a regular file, count as whole (their reading decides).
bool show_file_whole(const std::string &path);
