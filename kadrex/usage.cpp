/*
 * Prints the opening banner and walks a user through the usage text one screen at a time. The
 * fixed wording sits in string constants whose colour markers are joined in at compile time, while
 * the key lists come from edit_keys_usage at run time. show_usage alternates a screen with
 * prompt_next, and a quit answer ends the walk at once.
 */
#include "kadrex/usage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/colour_spans.h"
#include "console/console.h"
#include "edit/edit_keys.h"

namespace {

// Screen 1 is split around the maker's web address.
constexpr const char screen1_head[] =
    SPAN_YELLOW "Part 1 of 3.  Overview" SPAN_END "\n"
    SPAN_YELLOW "----------------------" SPAN_END "\n"
    SPAN_WHITE "usage:  Kadrex <bitmapfile>|<folder>|<textfile> [options...]" SPAN_END "\n"
    "\n"
    "This program takes any JPEG bitmap given to it (must end in .jpg) and allows\n"
    "you to edit it (crop it, rotate it, gamma correct it, add a caption, etc.).\n"
    "The image edits are not permanent.  They are stored as comments inside the\n"
    "original JPEG file, and the original JPEG bitmap data is not altered in any\n"
    "way.  Not even the time stamp is changed.  This way, you can crop an image\n"
    "but not have to keep two copies of the image (the original and the cropped\n"
    "image).  These edits can then be used by lumaro.exe (can be downloaded from\n";
constexpr const char screen1_tail[] =
    ") for digital picture frame display.\n"
    "\n"
    "During the editing of an image, the image will be displayed and you can use\n"
    "the mouse to crop the picture by clicking and dragging a rectangle over the\n"
    "part of the image you want to keep.  For all other editing actions, a key\n"
    "press is required.  See Part 3 of 3 for the list of keys and what they do.\n"
    "After editing each image, you will be (optionally) prompted for a caption\n"
    "for that image.\n"
    "\n\n\n";

constexpr const char screen2[] =
    "\n\n\n\n\n"
    SPAN_YELLOW "Part 2 of 3.  Command line options" SPAN_END "\n"
    SPAN_YELLOW "----------------------------------" SPAN_END "\n"
    SPAN_MAGENTA "<bitmapfile>" SPAN_END "|" SPAN_MAGENTA "<folder>" SPAN_END "|" SPAN_MAGENTA "<textfile>" SPAN_END
    " The bitmap file to be re-sized.  Can be\n"
    "                    .jpg only.  Can be specified multiple times\n"
    "                    and/or can be a wildcard.  If a folder, then all files\n"
    "                    in the folder are processed.  If a text (.txt) file,\n"
    "                    then all files listed in the text file are processed.\n"
    SPAN_WHITE "-ar " SPAN_MAGENTA "<aspect>" SPAN_END "    Force cropping aspect ratio to be <aspect>.\n"
    "                    window.  Default = -1 (don't use).\n"
    SPAN_WHITE "-maxdim " SPAN_MAGENTA "<maxdim>" SPAN_END "    Set the maximum pixel width or height of the editing\n"
    "                    window.  Default = -maxdim 480.\n"
    SPAN_WHITE "-" SPAN_MAGENTA "<nn>" SPAN_END "               Start editing on the " SPAN_MAGENTA "<nn>" SPAN_END "th image.\n"
    "\n\n\n\n\n\n\n\n\n\n\n\n\n\n";

// Screens 3 and 4 list the edit window's keys from its key table, between these lines.
constexpr const char screen3_head[] =
    "\n\n\n\n\n"
    SPAN_YELLOW "Part 3 of 3.  Editing Keystrokes " SPAN_END "\n"
    SPAN_YELLOW "----------------------------------" SPAN_END "\n"
    "While editing, use the following keys:\n"
    "\n";
constexpr const char screen3_tail[] = "\n";

constexpr const char screen4_head[] =
    "\n\n\n\n\n"
    SPAN_YELLOW "Part 3 of 3.  Editing Keystrokes (continued) " SPAN_END "\n"
    SPAN_YELLOW "--------------------------------------------" SPAN_END "\n";
constexpr const char screen4_tail[] = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";

// Shows the prompt for the next part and reads the answer. False when the user quits with
// "q" or "Q"; end of input counts as Enter, so piped input that runs out still sees every part.
bool prompt_next(const char *format, int part)
{
    // The format carries a %d, so it is expanded here first; snprintf cuts the result to 79
    // characters.
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, format, part);
    aprintf("%s", prompt);
    char line[15];
    console_read_line(line, sizeof line);
    // Only the first character decides: "quit" ends the walk just as "q" does, while an empty line
    // goes on. The cast matters because tolower is undefined for negative values, which a plain
    // char above 127 can become.
    return std::tolower(static_cast<unsigned char>(line[0])) != 'q';
}

} // namespace

void print_banner()
{
    aprintf(SPAN_CYAN "Kadrex v%s, %s, compiled %s" SPAN_END "\n\n", KADREX_VERSION, KADREX_MAKER_WEB_ADDRESS,
            KADREX_BUILD_DATE);
}

int show_usage()
{
    constexpr int quit_status = 10;
    // The joined text is an argument to "%s", not the format, so a percent sign in it is not read
    // as a conversion. The temporary string lives until the whole statement ends, which keeps its
    // c_str() valid during the call. The explicit std::string is needed because two character
    // arrays cannot be added.
    aprintf("%s", (std::string(screen1_head) + KADREX_MAKER_WEB_ADDRESS + screen1_tail).c_str());
    // The number passed is that of the part about to be shown.
    if (!prompt_next(SPAN_GREEN "Press <ENTER> to continue to part %d of 3..." SPAN_END, 2)) return quit_status;
    aprintf("%s", screen2);
    if (!prompt_next(SPAN_GREEN "Press <ENTER> to continue to part %d of 3..." SPAN_END, 3)) return quit_status;
    // The key table is split by screen: the session keys here, the changes keys on the next one.
    aprintf("%s", (screen3_head + edit_keys_usage(EditKeyScreen::session) + screen3_tail).c_str());
    // Part 3 fills two screens, so 3 is passed a second time and the wording changes to "with".
    if (!prompt_next(SPAN_GREEN "Press <ENTER> to continue with part %d of 3..." SPAN_END, 3)) return quit_status;
    aprintf("%s", (screen4_head + edit_keys_usage(EditKeyScreen::changes) + screen4_tail).c_str());
    // Reached only after all four screens, so a user who quits early gets no final pause.
    sys_enter_to_exit(SPAN_GREEN "Press <ENTER> to close this window." SPAN_END);
    return 0;
}

