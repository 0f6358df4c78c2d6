/*
 * Prints the coloured banner and pages the help text, which is held as constant strings with the
 * colour codes already inside them. A run without arguments goes through the banner first and then
 * the screens in order, with a pause between them that can end the walk early. Whatever status the
 * walk gives becomes the program's exit status, since kadrex_main returns it directly. Nothing is
 * kept between calls.
 */
#include "app/usage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

// Colour spans of the help text: bright colour on, back to normal white.
#define WHITE "\x1b[1m\x1b[37m"
// These are string literals, so they join with the text beside them at compile time. A span may
// change colour without OFF in between: in WHITE "-ar " MAGENTA "<aspect>" OFF, the one OFF ends
// both.
#define YELLOW "\x1b[1m\x1b[33m"
#define MAGENTA "\x1b[1m\x1b[35m"
#define CYAN "\x1b[1m\x1b[36m"
#define GREEN "\x1b[1m\x1b[32m"
// Code 0 drops the bold that every span turns on; 37 then sets the white foreground again. Without
// the reset, the text that follows would stay bold.
#define OFF "\x1b[0m\x1b[37m"

namespace {

// Screen 1 is split around the maker's web address.
constexpr const char screen1_head[] =
    YELLOW "Part 1 of 3.  Overview" OFF "\n"
    YELLOW "----------------------" OFF "\n"
    WHITE "usage:  Kadrex <bitmapfile>|<folder>|<textfile> [options...]" OFF "\n"
    "\n"
    "This program takes any JPEG bitmap given to it (must end in .jpg) and allows\n"
    "you to edit it (crop it, rotate it, gamma correct it, add a caption, etc.).\n"
    "The image edits are not permanent.  They are stored as comments inside the\n"
    "original JPEG file, and the original JPEG bitmap data is not altered in any\n"
    "way.  Not even the time stamp is changed.  This way, you can crop an image\n"
    "but not have to keep two copies of the image (the original and the cropped\n"
    "image).  These edits can then be used by lumaro.exe (can be downloaded from\n";
// Starts with the bracket that closes the one opened in screen1_head, so the two halves only read
// correctly with the address between them.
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

// The defaults quoted here are plain text. kadrex_main starts from KADREX_MAXDIM_DEFAULT and an
// `ar` of -1.0, so a change to either has to be repeated here by hand.
constexpr const char screen2[] =
    "\n\n\n\n\n"
    YELLOW "Part 2 of 3.  Command line options" OFF "\n"
    YELLOW "----------------------------------" OFF "\n"
    MAGENTA "<bitmapfile>" OFF "|" MAGENTA "<folder>" OFF "|" MAGENTA "<textfile>" OFF
    " The bitmap file to be re-sized.  Can be\n"
    "                    .jpg only.  Can be specified multiple times\n"
    "                    and/or can be a wildcard.  If a folder, then all files\n"
    "                    in the folder are processed.  If a text (.txt) file,\n"
    "                    then all files listed in the text file are processed.\n"
    WHITE "-ar " MAGENTA "<aspect>" OFF "    Force cropping aspect ratio to be <aspect>.\n"
    "                    window.  Default = -1 (don't use).\n"
    WHITE "-maxdim " MAGENTA "<maxdim>" OFF "    Set the maximum pixel width or height of the editing\n"
    "                    window.  Default = -maxdim 480.\n"
    WHITE "-" MAGENTA "<nn>" OFF "               Start editing on the " MAGENTA "<nn>" OFF "th image.\n"
    "\n\n\n\n\n\n\n\n\n\n\n\n\n\n";

// The leading newlines set this screen apart from the prompt and answer above it; screen 1 has
// none because it follows the banner.
constexpr const char screen3[] =
    "\n\n\n\n\n"
    YELLOW "Part 3 of 3.  Editing Keystrokes " OFF "\n"
    YELLOW "----------------------------------" OFF "\n"
    "While editing, use the following keys:\n"
    "\n"
    CYAN "n" OFF "             Next picture.  Apply changes to the current picture, but\n"
    "              don't ask for captioning information (i.e. store the\n"
    "              changes and immediately begin editing the next picture).\n"
    "              You can also click on the window " CYAN "close button" OFF " to do this.\n"
    CYAN "a" OFF " or " CYAN "<Enter>" OFF "  Apply changes.  Prompt for a caption and then apply\n"
    "              changes to the current picture.  Then start editing the\n"
    "              next picture.\n"
    CYAN "b" OFF "             Back one.  Do NOT store changes to the current picture.\n"
    "              Instead, go back one and edit the previous picture again.\n"
    CYAN "q" OFF "             Quit immediately.  Quit the program immediately without\n"
    "              storing any changes to the current picture.\n"
    CYAN "i" OFF "             Ignore.  Apply changes to the current picture, but also mark\n"
    "              picture as \"ignore\" so that it will be skipped by lumaro.exe.\n"
    "              Don't ask for captioning information and skip straight\n"
    "              to the next picture.\n"
    CYAN "s" OFF "             Skip edits.  Skip straight to next picture without storing\n"
    "              any changes to the current picture.\n"
    CYAN "<ESC>" OFF "         Clear all edits from the current session.\n"
    CYAN "<Backspace>" OFF "   Clear all edits to the picture (from any session).\n"
    "\n";

// Second half of part 3, so the prompt before it says "continue with part 3" and passes 3 again.
constexpr const char screen4[] =
    "\n\n\n\n\n"
    YELLOW "Part 3 of 3.  Editing Keystrokes (continued) " OFF "\n"
    YELLOW "--------------------------------------------" OFF "\n"
    CYAN "x" OFF "     Apply cropping rectangle (crop the image).\n"
    CYAN "j" OFF "     Increase gamma correction by 0.1\n"
    CYAN "k" OFF "     Decrease gamma correction by 0.1\n"
    CYAN "r" OFF "     Rotate 90 degrees counter-clockwise\n"
    CYAN "R" OFF "     Rotate 90 degrees clockwise\n"
    CYAN "c" OFF "     Increase contrast\n"
    CYAN "C" OFF "     Decrease contrast\n"
    "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";

// Shows the prompt for the next part and reads the answer. False when the user quits with
// "q" or "Q"; end of input counts as Enter, so piped input that runs out still sees every part.
bool prompt_next(const char *format, int part)
{
    // The longest prompt takes 63 bytes with its colour codes, plus the terminator. A text too
    // long for the buffer would lose its end first, and with it the OFF that stops the green.
    char prompt[80];
    // `format` must hold exactly one %d, for `part`.
    std::snprintf(prompt, sizeof prompt, format, part);
    aprintf("%s", prompt);
    char line[15];
    console_read_line(line, sizeof line);
    // Only the first character counts, so "quit" ends the walk as "q" does. The cast matters
    // because tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // input.
    return std::tolower(static_cast<unsigned char>(line[0])) != 'q';
}

} // namespace

// Called before the arguments are looked at, so it also heads the usage screens; its second
// newline leaves a blank line below it.
void print_banner()
{
    aprintf(CYAN "Kadrex v%s, %s, compiled %s" OFF "\n\n", KADREX_VERSION, KADREX_MAKER_WEB_ADDRESS,
            KADREX_BUILD_DATE);
}

int show_usage()
{
    constexpr int quit_status = 10;
    // The address is an array, not a literal, so it cannot be joined at compile time like the
    // colours. The temporary string lives until the call ends, which keeps c_str() valid.
    aprintf("%s", (std::string(screen1_head) + KADREX_MAKER_WEB_ADDRESS + screen1_tail).c_str());
    if (!prompt_next(GREEN "Press <ENTER> to continue to part %d of 3..." OFF, 2)) return quit_status;
    aprintf("%s", screen2);
    if (!prompt_next(GREEN "Press <ENTER> to continue to part %d of 3..." OFF, 3)) return quit_status;
    aprintf("%s", screen3);
    if (!prompt_next(GREEN "Press <ENTER> to continue with part %d of 3..." OFF, 3)) return quit_status;
    aprintf("%s", screen4);
    // No answer is checked here: once the last screen is out, the walk counts as complete and
    // gives 0.
    sys_enter_to_exit(GREEN "Press <ENTER> to close this window." OFF);
    return 0;
}

