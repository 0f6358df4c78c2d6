// The core on several threads at once, as the album, the export and the slideshow use it:
// reading a picture's record, decoding, applying its edits and drawing its caption for a dozen
// pictures on four threads, compared byte for byte with the same work on one thread; and the
// slideshow's worker preparing screenfuls while the main thread gathers the folder again.
// The ThreadSanitizer build (KADREX_TSAN) runs this program: a data race fails it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_write.h"
#include "picinfo/picinfo_bmp.h"
#include "platform/x11_pixels.h"
#include "show/show_order.h"
#include "show/show_worker.h"
#include "support/testutil.h"

namespace {

constexpr int kPictures = 12;
constexpr int kThreads = 4;

// The edit lines of picture i: a different crop, tone, turn and caption for each.
std::string edits_of(int i, int w, int h)
{
    char line[256];
    std::string text;
    if (i % 3 != 0) {
        std::snprintf(line, sizeof line, "Crop: %d %d %d %d\n", w - 10 * (i % 4) - 8, h - 6 * (i % 5) - 4, i % 7, i % 5);
        text += line;
    }
    std::snprintf(line, sizeof line, "Gamma: %s\n", i % 2 ? "1.3" : "0.8");
    text += line;
    if (i % 4 != 1) {
        std::snprintf(line, sizeof line, "Contrast: %s\n", i % 3 ? "1.2" : "0.9");
        text += line;
    }
    std::snprintf(line, sizeof line, "Rotate: %d\nPicture %d on the beach\n", 90 * (i % 4), i);
    text += line;
    if (i % 2) text += "with a second line, \xC3\xA9t\xC3\xA9\n";
    return text;
}

// A PNG of w x h pixels (a pattern of its own for each i) written through our own writer.
bool write_png(const std::string &path, int w, int h, int i)
{
    BmpRecord b(BMP_TYPE_TOPDOWN);
    bmp_set_picture(b.get(), w, h, false);
    if (!bmp_alloc(b.get())) return false;
    const int bytewidth = bmp_bytewidth(b.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b->data[y * bytewidth + x * 3 + c] = static_cast<unsigned char>((x * (c + 1) + y * 5 + i * 31) & 0xFF);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const int r = bmp_write_png_stream(b.get(), f);
    return std::fclose(f) == 0 && r == BMP_WRITE_OK;
}

// A dozen pictures: JPEG files with their edits in their comment, PNG files with theirs in the
// side file.
std::vector<std::string> make_pictures(const kt::TempDir &dir)
{
    std::vector<std::string> paths;
    for (int i = 0; i < kPictures; ++i) {
        const int w = 160 + 24 * i, h = 120 + 10 * i;
        const std::string edits = edits_of(i, w, h);
        std::string path;
        if (i % 3 == 2) {
            path = dir.file("p" + std::to_string(i) + ".png");
            EXPECT_TRUE(write_png(path, w, h, i));
            EXPECT_TRUE(kt::write_file(dir.file("p" + std::to_string(i) + ".txt"), edits));
        } else {
            path = dir.file("p" + std::to_string(i) + ".jpg");
            kt::JpegDesc desc;
            desc.width = w;
            desc.height = h;
            desc.components = i % 5 == 4 ? 1 : 3;
            desc.markers.push_back({0xFE, edits + std::string(1, '\0')});
            EXPECT_TRUE(kt::write_file(path, kt::make_jpeg_bytes(desc)));
        }
        paths.push_back(path);
    }
    return paths;
}

// What reading one picture with its edits gives: the status, the messages and the pixels.
struct Made {
    int status = 0;
    std::string log;
    int width = 0, height = 0, bpp = 0;
    std::vector<unsigned char> pixels;
    bool operator==(const Made &) const = default;
};

Made make_one(const std::string &path, int i)
{
    Made m;
    char *text = nullptr;
    size_t length = 0;
    FILE *log = ::open_memstream(&text, &length);
    EXPECT_NE(log, nullptr);
    BmpRecord b(BMP_TYPE_TOPDOWN);
    m.status = picinfo_bmp_read(b.get(), path.c_str(), i % 2, 14.0 + i, log);
    std::fclose(log);
    m.log.assign(text, length);
    std::free(text);
    m.width = b->width;
    m.height = b->height;
    m.bpp = b->bpp;
    // The rows' pixels; a row's padding to four bytes is no part of the picture.
    if (b->data) {
        const size_t row = static_cast<size_t>(b->width) * static_cast<size_t>(b->bpp / 8);
        const size_t stride = static_cast<size_t>(bmp_bytewidth(b.get()));
        for (int y = 0; y < b->height; ++y) {
            const unsigned char *p = b->data + static_cast<size_t>(y) * stride;
            m.pixels.insert(m.pixels.end(), p, p + row);
        }
    }
    return m;
}

TEST(Threads, RecordDecodeEditsAndCaptionsOnFourThreadsAreThoseOfOne)
{
    kt::TempDir dir;
    const std::vector<std::string> paths = make_pictures(dir);

    // One thread: the reference.
    std::vector<Made> one;
    for (int i = 0; i < kPictures; ++i) {
        one.push_back(make_one(paths[static_cast<size_t>(i)], i));
        ASSERT_EQ(one.back().status, 0) << paths[static_cast<size_t>(i)] << "\n" << one.back().log;
        ASSERT_FALSE(one.back().pixels.empty());
        // Every step ran, the caption among them (a font was found).
        EXPECT_NE(one.back().log.find("gamma.."), std::string::npos) << one.back().log;
        EXPECT_NE(one.back().log.find("caption..done."), std::string::npos) << one.back().log;
    }

    // Four threads at once, each through every picture from its own starting point, so that
    // different pictures (and the same ones) are read at the same time.
    std::vector<std::vector<Made>> four(kThreads, std::vector<Made>(kPictures));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield(); // all start together
            for (int k = 0; k < kPictures; ++k) {
                const int i = (k + t * 3) % kPictures;
                four[static_cast<size_t>(t)][static_cast<size_t>(i)] = make_one(paths[static_cast<size_t>(i)], i);
            }
        });
    for (std::thread &th : threads) th.join();

    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPictures; ++i) {
            const Made &m = four[static_cast<size_t>(t)][static_cast<size_t>(i)];
            const Made &r = one[static_cast<size_t>(i)];
            EXPECT_EQ(m.status, r.status) << "thread " << t << " picture " << i;
            EXPECT_EQ(m.log, r.log) << "thread " << t << " picture " << i;
            EXPECT_EQ(m.width, r.width);
            EXPECT_EQ(m.height, r.height);
            EXPECT_EQ(m.bpp, r.bpp);
            EXPECT_TRUE(m.pixels == r.pixels) << "thread " << t << " picture " << i << ": pixels differ";
        }
}

// The slideshow's worker prepares every screenful of a folder (reading, decoding, edits,
// captions, fitting) while the main thread gathers the folder again and again, as the show's
// rescan does when the folder changes: the frames are those prepared with no rescan running.
TEST(Threads, SlideshowWorkerWithRescan)
{
    kt::TempDir dir;
    make_pictures(dir);
    const std::vector<std::string> names{dir.path()};
    std::vector<std::string> folders;
    auto seq = std::make_shared<const std::vector<ShowEntry>>(show_gather(names, false, &folders));
    ASSERT_GE(seq->size(), static_cast<size_t>(kPictures - kPictures / 3)); // at least its JPEG files

    ShowRequest base;
    base.seq = seq;
    base.screen.width = 320;
    base.screen.height = 240;
    ASSERT_EQ(x11px_init(&base.screen.fmt, 24, 32, 0, 0xFF0000, 0x00FF00, 0x0000FF), 1);
    base.look.background = 0x202020;
    base.flags.captions = true;
    base.flags.date = true;
    base.flags.info = true;

    // Each screenful prepared here first, with nothing else running.
    std::vector<ShowFrameBytes> want;
    for (size_t i = 0; i < seq->size(); ++i) {
        ShowRequest r = base;
        r.from = static_cast<int>(i);
        std::unique_ptr<ShowItem> item = show_prepare(r);
        ASSERT_NE(item, nullptr) << i;
        want.push_back(item->frame);
    }

    ShowWorker worker;
    std::atomic<bool> done{false};
    int gathered = 0;
    std::thread rescan; // stands for the show's main thread, which rescans while the worker works
    std::vector<ShowFrameBytes> got(seq->size());
    rescan = std::thread([&] {
        while (!done.load()) {
            std::vector<std::string> seen;
            const std::vector<ShowEntry> again = show_gather(names, false, &seen);
            EXPECT_EQ(again.size(), seq->size());
            ++gathered;
        }
    });
    for (size_t i = 0; i < seq->size(); ++i) {
        ShowRequest r = base;
        r.id = i + 1;
        r.from = static_cast<int>(i);
        worker.submit(std::move(r));
        ShowResult res;
        // The result, when the worker's descriptor says one is waiting.
        while (!worker.take(&res)) {
            pollfd p{worker.fd(), POLLIN, 0};
            ::poll(&p, 1, 1000);
        }
        ASSERT_EQ(res.id, i + 1);
        ASSERT_NE(res.item, nullptr);
        got[i] = res.item->frame;
    }
    done = true;
    rescan.join();
    EXPECT_GT(gathered, 0);
    for (size_t i = 0; i < seq->size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "screenful " << i << " differs";
}

} // namespace
