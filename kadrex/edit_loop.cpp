#include "kadrex/edit_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp/bmp.h"
#include "console/console.h"
#include "decode/bmp_ahead.h"
#include "decode/bmp_read.h"
#include "decode/picture_formats.h"
#include "edit/edit_keys.h"
#include "edit/edit_window.h"
#include "edit/preview.h"
#include "platform/holders.h"
#include "files/wfile_path.h"
#include "picinfo/edit_comment.h"
#include "picinfo/edit_values.h"
#include "mem/zyq_mem.h"
#include "picinfo/picinfo_read.h"
#include "picinfo/picinfo_write.h"
#include "text/colour_spans.h"
#include "text/lineutil.h"

namespace {

// The web list is appended to "weblist.txt" in this folder under the user's home folder,
// when that folder exists.
constexpr const char KADREX_WEBLIST_FOLDER[] = "kadrex-web";

// The caption prompt leaves bright green on, so that the typed text shows in it.
constexpr const char CAPTION_PROMPT[] =
    "\n" SPAN_YELLOW "ENTER A NEW CAPTION" SPAN_END " (Press Enter on a blank line to finish).\n"
    "(" SPAN_CYAN "s" SPAN_END "=skip picture & don't save edits; " SPAN_CYAN "q" SPAN_END
    "=quit now & don't save edits; " SPAN_CYAN "x" SPAN_END "=re-edit):\n" SPAN_GREEN;

constexpr const char WEBLIST_TEMPLATE[] = "include:\n"
                                          "<HTML>\n"
                                          "<HEAD><TITLE>Title</TITLE></HEAD>\n"
                                          "\n"
                                          "<BODY bgcolor=#c0ffff>\n"
                                          "<center><h1>Title</h1>\n"
                                          "<center>\n"
                                          "<table width=85% border=0><tr><td>\n"
                                          "<p align=center>\n"
                                          "Description.</p>\n"
                                          "\n"
                                          "</td></tr></table>\n"
                                          "</center>\n"
                                          "includeend:\n"
                                          "columns: 4\n"
                                          "table:\n"
                                          "thumbheight: 150\n"
                                          "thumbwidth: -1\n"
                                          "home:\n"
                                          "date: yes\n"
                                          "time: no\n"
                                          "whipped:  -\n"
                                          "picsize: no\n"
                                          "hi-res: no\n"
                                          "medwidth:  800\n"
                                          "medheight: 600\n"
                                          "path: ..\n";

// Caption limits: one typed line holds at most 189 characters; the collected caption, line
// ends included, at most 998, so that it fits the record's caption with its terminating zero.
constexpr int CAPTION_LINE_SIZE = 190;
constexpr int NEWCAPTION_SIZE = 1024;
constexpr size_t CAPTION_LIMIT = 999;
static_assert(CAPTION_LIMIT <= sizeof(PICINFO::caption));
static_assert(CAPTION_LIMIT < NEWCAPTION_SIZE);

// A typed line that would not read back as typed from the stored comment is not taken: the
// format stays as the display program reads it. Says why in one line (naming what the line
// would become) and returns false; true for a line that reads back as typed.
bool caption_line_taken(const char *line)
{
    int keyword = -1;
    char as_read[CAPTION_LINE_SIZE];
    switch (picinfo_caption_readback(line, &keyword, as_read, sizeof as_read)) {
    case PICINFO_CAPTION_SAME: return true;
    case PICINFO_CAPTION_KEYWORD:
        std::printf("Not taken: a line starting with \"%.*s\" is read back as %s, not as a caption line; "
                    "type it another way.\n",
                    static_cast<int>(std::strlen(keywords[keyword])), line, EDIT_KEYWORDS[keyword].meaning);
        return false;
    default:
        if (as_read[0] == '\0')
            std::printf("Not taken: \";\" starts a remark, so this line would be read back as nothing; "
                        "type it another way.\n");
        else
            std::printf("Not taken: \";\" starts a remark, so this line would be read back as \"%s\"; "
                        "type it another way.\n",
                        as_read);
        return false;
    }
}

// What the user decided for the picture just edited.
struct LoopFlags {
    bool quit = false;    // end the loop after this picture
    bool save = false;    // write the record's edits into its file
    bool reedit = false;  // edit the same picture again
    bool caption = false; // ask for a caption first
    bool ignore = false;  // mark the picture ignore
    bool back = false;    // edit the previous picture next
};

// Appends the web-list template and every picture's absolute path to the web-list file (a
// relative one would be looked up later from other folders, where another picture may have
// its name); nothing is written or reported when its folder does not exist or the file cannot
// be opened.
void append_weblist(const PICINFO *pics, int count)
{
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return;
    char folder[512];
    int n = std::snprintf(folder, sizeof folder, "%s/%s", home, KADREX_WEBLIST_FOLDER);
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder || wfile_status(folder) != WFILE_FOLDER) return;
    char name[sizeof folder + sizeof "/weblist.txt"];
    wfile_fullname(name, folder, "weblist.txt");
    FileHandle f = file_open(name, "a");
    if (!f) return;
    std::fprintf(f.get(), "\n\n");
    std::fputs(WEBLIST_TEMPLATE, f.get());
    char here[4096];
    const bool have_here = ::getcwd(here, sizeof here) != nullptr;
    for (int i = 0; i < count; ++i) {
        const char *path = pics[i].path.c_str();
        if (path[0] == '/' || !have_here) {
            std::fprintf(f.get(), "%s\n", path);
            continue;
        }
        while (path[0] == '.' && path[1] == '/') path += 2;
        std::fprintf(f.get(), "%s%s%s\n", here, std::strcmp(here, "/") == 0 ? "" : "/", path);
    }
}

// 1 when `path` names something that exists and is not a regular file (a folder, a named
// pipe, a device): opening such a name for reading could block or read endlessly.
bool exists_but_not_regular(const char *path)
{
    struct stat st;
    if (path[0] == '\0' || ::stat(path, &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

// The flags for the key that ended the window, from the key table: the edits saved when the
// window copied them back, a caption asked for after 'a', the ignore mark after 'i', the
// previous picture after 'b'. -2 (no window) and any key that does not end the window count
// as 'a'.
LoopFlags flags_for_key(int key)
{
    const EditKey *k = edit_key(key);
    if (k == nullptr || !k->ends) k = edit_key('a');
    LoopFlags f;
    f.save = k->copies_back;
    f.quit = k->action == EditAction::quit;
    f.caption = k->action == EditAction::apply;
    f.ignore = k->action == EditAction::ignore;
    f.back = k->action == EditAction::back;
    return f;
}

// The caption dialogue on the console. Collects typed lines until an empty line, a command
// line ("x", "q", "s") or a full caption; puts the result into the record's caption.
void caption_entry(PICINFO *pic, LoopFlags *flags)
{
    char newcaption[NEWCAPTION_SIZE];
    newcaption[0] = '\0';
    size_t used = 0;
    aprintf("%s", CAPTION_PROMPT);
    for (;;) {
        char line[CAPTION_LINE_SIZE];
        // The end of the input ends the entry as an empty line would.
        if (!caption_read_line(line, sizeof line)) break;
        clean_line(line);
        if (std::strcmp(line, "x") == 0) {
            flags->save = false;
            flags->reedit = true;
            break;
        }
        if (std::strcmp(line, "q") == 0) {
            flags->save = false;
            flags->quit = true;
            break;
        }
        if (std::strcmp(line, "s") == 0) {
            flags->save = false;
            break;
        }
        if (line[0] == '\0') break;
        if (!caption_line_taken(line)) continue;
        const size_t len = std::strlen(line);
        if (used + len + 2 > CAPTION_LIMIT) {
            std::printf("No more space.\n");
            break;
        }
        std::memcpy(newcaption + used, line, len);
        used += len;
        newcaption[used++] = '\n';
        newcaption[used] = '\0';
    }
    if (newcaption[0] == '\0') return; // the caption stays as read
    if (std::strcmp(newcaption, "-\n") == 0) pic->caption[0] = '\0';
    else std::memcpy(pic->caption, newcaption, used + 1);
    pic->side_caption = 0; // the typed caption replaces what the side file added
}

void report_save(const PICINFO *pic, bool save)
{
    if (save) {
        int e = picinfo_write(pic);
        if (e != 0) aprintf(SPAN_RED "Error %d writing file!" SPAN_END "\n", e);
        else {
            aprintf(SPAN_YELLOW "Edits to file " SPAN_WHITE);
            console_write_text(stdout, pic->name);
            aprintf(SPAN_YELLOW " SAVED." SPAN_END "\n");
        }
    } else {
        aprintf(SPAN_MAGENTA "Edits to file " SPAN_WHITE);
        console_write_text(stdout, pic->name);
        aprintf(SPAN_MAGENTA " NOT SAVED." SPAN_END "\n");
    }
    std::printf("\n");
}

// The next picture's first rendering, made on the preparation thread right after its
// decoding: from its record as read (quietly) when the preparation started, at the size its
// window will show it. Its window uses it only when the record read afresh at the visit gives
// the same values; the rendering is the same function either way.
struct PreparedPreview {
    std::string path;
    PICINFO rec;        // the record it is rendered from
    int max_dimension = 0;
    BMPIMAGE pixels;
    bool ready = false; // set on the preparation thread; read after it is joined

    PreparedPreview()
    {
        std::memset(&pixels, 0, sizeof pixels);
        bmp_init(&pixels);
    }
    ~PreparedPreview() { bmp_free(&pixels); }
    PreparedPreview(const PreparedPreview &) = delete;
    PreparedPreview &operator=(const PreparedPreview &) = delete;

    void clear()
    {
        path.clear();
        ready = false;
        bmp_free(&pixels);
    }
};

// What is prepared of a picture ahead in the order while this one's window is open and its
// caption typed: its decoding on a background thread, and its first rendering after it. Used
// only when its file is unchanged; the record is always read afresh, so what is printed and
// saved is the same either way. The rendering is declared first: the thread that writes it is
// joined before it goes.
struct Preparation {
    PreparedPreview preview;
    BmpAhead ahead{BMP_TYPE_WINDIB};
};

// How many pictures ahead in the order are prepared at once, each on a thread of its own: a
// user quicker than one decoding still finds the next picture well on its way, since its
// decoding started while the window before the current one was open (a JPEG's decoding is
// serial, so a second picture is the way to a second core). Each holds its decoded picture:
// at the reduced scale of the window, or whole when the stored crop needs it.
constexpr int PREPARED_AHEAD = 2;

// The pictures being prepared; one slot for each of the next PREPARED_AHEAD pictures.
struct Preparations {
    Preparation slot[PREPARED_AHEAD];

    // The slot preparing or holding `path`'s picture; nullptr when none is.
    Preparation *of(const std::string &path)
    {
        for (Preparation &p : slot)
            if (!p.ahead.path.empty() && p.ahead.path == path) return &p;
        return nullptr;
    }
    // Waits for every thread and drops what is held.
    void drop()
    {
        for (Preparation &p : slot) bmp_ahead_drop(&p.ahead);
    }
};

// Starts preparing `next` on the background thread: its decoding and, when its record reads
// quietly, its first rendering. The picture is decoded at the scale its window needs for the
// record as read (whole when the record can't be read). Nothing is printed here; the record is
// read again at the visit.
void prepare_ahead(Preparation *prep, const PICINFO &next, int max_dimension)
{
    BmpAhead *ahead = &prep->ahead;
    PreparedPreview *preview = &prep->preview;
    bmp_ahead_drop(ahead); // joins the thread before the preview it writes is touched
    preview->clear();
    std::function<void(const BMPIMAGE &)> render;
    int eighths = 8;
    // Only a regular file is read here: opening a pipe would wait for a writer.
    struct stat st;
    if (bmp_ahead_decodes(next.path.c_str()) && ::stat(next.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        BMPIMAGE size;
        std::memset(&size, 0, sizeof size);
        preview->rec = next;
        if (bmp_info(next.path.c_str(), &size.width, &size.height, &size.bpp, nullptr) >= 0 &&
            picinfo_read(&preview->rec, &size, PICINFO_READ_DECODED, nullptr) == 0) {
            preview->path = next.path;
            preview->max_dimension = max_dimension;
            const int full_width = size.width, full_height = size.height;
            preview_normalise(&preview->rec, full_width, full_height);
            eighths = preview_decode_eighths(preview->rec, max_dimension);
            render = [preview, full_width, full_height](const BMPIMAGE &picture) {
                preview->ready = preview_render(&preview->pixels, &picture, &preview->rec, preview->max_dimension,
                                                full_width, full_height) != 0;
            };
        }
    }
    bmp_ahead_start(ahead, next.path.c_str(), std::move(render), eighths);
}

// Prepares the pictures after `pics[index]` in the order, up to PREPARED_AHEAD of them (each
// file once, and never the picture itself): one already being prepared goes on where it is,
// the others start in the slots that hold nothing wanted.
void prepare_next(Preparations *preps, const PICINFO *pics, int index, int count, int max_dimension)
{
    const PICINFO *wanted[PREPARED_AHEAD] = {};
    int n = 0;
    for (int i = index + 1; i < count && i <= index + PREPARED_AHEAD; ++i) {
        const std::string &path = pics[i].path;
        bool seen = path == pics[index].path;
        for (int k = 0; k < n; ++k) seen = seen || wanted[k]->path == path;
        if (!seen) wanted[n++] = &pics[i];
    }
    bool kept[PREPARED_AHEAD] = {};
    for (Preparation &p : preps->slot) {
        bool used = false;
        for (int k = 0; k < n; ++k) {
            if (!kept[k] && !p.ahead.path.empty() && p.ahead.path == wanted[k]->path) kept[k] = used = true;
        }
        if (!used) bmp_ahead_drop(&p.ahead);
    }
    for (int k = 0; k < n; ++k) {
        if (kept[k]) continue;
        for (Preparation &p : preps->slot) {
            if (!p.ahead.path.empty() || p.ahead.worker.joinable()) continue;
            prepare_ahead(&p, *wanted[k], max_dimension);
            break;
        }
    }
}

// A picture that cannot be read is passed over with this report (a plain print).
void report_unreadable(int status, const PICINFO *pic)
{
    std::printf("\nError %d getting picture info for %s.\n", status, console_text(stdout, pic->path).c_str());
    std::printf("    Skipping it.\n");
}

} // namespace

int caption_read_line(char *line, int size)
{
    if (size < 1) return 0;
    // A full buffer directly followed by its line end is a whole line; otherwise the line end
    // would come back as an empty line and end the caption entry.
    return console_read_line(line, static_cast<size_t>(size), ConsoleLineRest::keep);
}

namespace {

// The picture's pixels from the preparation when they are still its file's and decoded at
// `eighths` / 8 of the full size or more, with the rendering made ahead offered to its window;
// true when they were taken.
bool take_prepared(EditState &window, Preparations *preps, const char *path, BMPIMAGE *bitmap, int maxdim, int eighths)
{
    Preparation *prep = preps->of(path);
    if (prep == nullptr) return false;
    PreparedPreview &preview = prep->preview;
    const bool prepared = bmp_ahead_take(&prep->ahead, path, bitmap, eighths) != 0;
    if (prepared && preview.ready && preview.path == path && preview.max_dimension == maxdim)
        preview_offer(window, &preview.pixels, bitmap, &preview.rec, maxdim);
    if (!prep->ahead.worker.joinable()) preview.clear();
    return prepared;
}

// Drops what is prepared of the picture `path` names, when anything is.
void drop_prepared(Preparations *preps, const std::string &path)
{
    if (Preparation *p = preps->of(path)) bmp_ahead_drop(&p->ahead);
}

// What became of reading a picture for editing.
enum class ReadForEditing {
    ready,       // the record and the pixels are there
    passed_over, // the reason is printed; the run goes on with the next picture
    no_memory,   // memory ran out (reported): the run ends with ZYQ_MEM_EXIT_NO_MEMORY
};

// Decodes the picture `pic` names into `bitmap` at `eighths` / 8 of its full size when its
// format has a reduced-size decoding; true when it did (the library's messages on the error
// stream), false when it is to be read whole the ordinary way.
bool read_reduced(const PICINFO &pic, BMPIMAGE *bitmap, int eighths)
{
    const PictureFormat *format = decode_format_for_name(pic.path);
    if (eighths >= 8 || format == nullptr || format->read_scaled == nullptr) return false;
    if (format->read_scaled(bitmap, pic.path.c_str(), eighths) == 0 && bitmap->data != nullptr) return true;
    bmp_free(bitmap);
    return false;
}

// Names the picture, reads its record and its pixels, and shows its caption and the keys.
// A JPEG is decoded at the scale its window needs (preview_decode_eighths); `full_width` and
// `full_height` receive its full size, which the record's values are in.
ReadForEditing read_for_editing(EditState &window, PICINFO *pic, BMPIMAGE *bitmap, Preparations *preps, int maxdim,
                                int *full_width, int *full_height)
{
    picinfo_fileinfo(stdout, pic);
    // A folder, pipe or device under a picture's name is never opened: reading a pipe
    // would wait for a writer, and a device may never end.
    if (exists_but_not_regular(pic->path.c_str())) {
        std::printf("%s is not a regular file.\n", console_text(stdout, pic->path).c_str());
        report_unreadable(-1, pic);
        drop_prepared(preps, pic->path);
        return ReadForEditing::passed_over;
    }
    int status = picinfo_read(pic, bitmap, PICINFO_READ_INFO, stdout);
    if (status == PICINFO_READ_NO_MEMORY) return ReadForEditing::no_memory;
    if (status != 0) {
        report_unreadable(status, pic);
        drop_prepared(preps, pic->path);
        return ReadForEditing::passed_over;
    }
    if (pic->caption[0] != '\0') {
        aprintf(SPAN_WHITE);
        console_write_text(stdout, pic->caption, true);
        aprintf(SPAN_END);
    } else std::printf("(Image has no caption.)\n");
    aprintf("%s", edit_keys_menu().c_str());

    // The record as read (the picture's full size, its crop and turn) gives the scale needed.
    *full_width = bitmap->width;
    *full_height = bitmap->height;
    const int eighths = preview_decode_eighths(*pic, maxdim);
    const bool decoded = take_prepared(window, preps, pic->path.c_str(), bitmap, maxdim, eighths) ||
                         read_reduced(*pic, bitmap, eighths);
    // Read against the full size: the record's values are always in full-size pixels.
    BMPIMAGE full_size;
    std::memset(&full_size, 0, sizeof full_size);
    full_size.width = *full_width;
    full_size.height = *full_height;
    full_size.bpp = bitmap->bpp;
    status = decoded ? picinfo_read(pic, &full_size, PICINFO_READ_DECODED, stdout)
                     : picinfo_read(pic, bitmap, PICINFO_READ_PIXELS, stdout);
    if (!decoded) {
        *full_width = bitmap->width;
        *full_height = bitmap->height;
    }
    if (status == PICINFO_READ_NO_MEMORY) return ReadForEditing::no_memory;
    if (status != 0) {
        aprintf(SPAN_RED "Error %d getting picture info for ", status);
        console_write_text(stdout, pic->path);
        aprintf("." SPAN_END "\n");
        std::printf("    Skipping it.\n");
        return ReadForEditing::passed_over;
    }
    return ReadForEditing::ready;
}

// What the key that ended the window decides: the ignore mark, the caption asked for, the
// file saved or not, each reported.
LoopFlags finish_picture(PICINFO *pic, int key, Preparations *preps)
{
    LoopFlags flags = flags_for_key(key);
    if (flags.ignore) pic->skip = 1;
    picinfo_set_cropped(pic);
    if (flags.caption) caption_entry(pic, &flags);
    // The file about to be written is never read at the same time.
    if (flags.save) {
        for (Preparation &p : preps->slot)
            if (bmp_ahead_is_of(&p.ahead, pic->path.c_str())) bmp_ahead_drop(&p.ahead);
    }
    report_save(pic, flags.save);
    std::fflush(stdout);
    return flags;
}

} // namespace

int edit_pictures(PICINFO *pics, int count, int start, int maxdim, double ar)
{
    // The edit window's state, kept from one window to the next.
    EditState window;
    window.ar = ar;
    int lost = 0;
    BmpRecord held_bitmap(BMP_TYPE_WINDIB);
    BMPIMAGE &bitmap = held_bitmap.bmp;
    Preparations preps;

    int index = start;
    while (index >= 0 && index < count) {
        aprintf("EDITING IMAGE " SPAN_WHITE "%d" SPAN_END " OUT OF " SPAN_WHITE "%d" SPAN_END ".\n", index + 1, count);
        PICINFO *pic = &pics[index];
        int full_width = 0, full_height = 0;
        const ReadForEditing read = read_for_editing(window, pic, &bitmap, &preps, maxdim, &full_width, &full_height);
        if (read == ReadForEditing::no_memory) {
            preps.drop();
            return ZYQ_MEM_EXIT_NO_MEMORY;
        }
        if (read == ReadForEditing::passed_over) {
            ++index;
            continue;
        }

        // Saving with any key but "i" removes an earlier ignore mark; without a window the
        // user chose nothing, and the stored mark stays.
        const int32_t stored_skip = pic->skip;
        pic->skip = 0;
        std::fflush(stdout); // the announcement is on the console before the window opens
        prepare_next(&preps, pics, index, count, maxdim);
        const int key = get_editinfo(window, pic, maxdim, &bitmap, full_width, full_height);
        bmp_free(&bitmap);
        if (key == EDITINFO_NO_WINDOW || key == EDITINFO_DISPLAY_LOST) pic->skip = stored_skip;
        if (key == EDITINFO_DISPLAY_LOST) {
            aprintf(SPAN_RED "Lost the connection to the display: edits to file %s NOT SAVED." SPAN_END "\n",
                    pic->name.c_str());
            lost = 1;
            break;
        }

        const LoopFlags flags = finish_picture(pic, key, &preps);
        if (flags.reedit) continue;
        if (flags.quit) break;
        if (flags.back) {
            preps.drop(); // going back: the pictures ahead are not the ones wanted
            if (index > start) --index;
        } else {
            ++index;
        }
    }
    preps.drop();
    return lost;
}

int end_run(const PICINFO *pics, int count)
{
    std::printf("All done.\n");
    if (pics != nullptr) append_weblist(pics, count);
    sys_enter_to_exit(KADREX_CLOSE_PROMPT);
    return 0;
}
