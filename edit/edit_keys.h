// The edit window's keys, in one table: what each key does, whether it ends the window, whether
// the edits made are then copied back into the picture's record, its lines in the usage
// screens and in the menu before each window. The window's key handling, its end keys, the
// editing loop's flags for the key that ended the window (the ignore mark, going back), its
// menu and the usage screens' key lists are all read from this table.
#pragma once
#include <iterator>
#include <string>

#include "text/colour_spans.h"

// Key codes the window receives as characters.
inline constexpr int EDIT_KEY_BACKSPACE = 8;
inline constexpr int EDIT_KEY_ENTER = 13;
inline constexpr int EDIT_KEY_ESCAPE = 27;

enum class EditAction {
    none,          // a key the window does not use: the repeat count starts again at 1
    repeat,        // '0' ... '9': the repeat count of the next change
    clear_all,     // every edit gone, those stored before included
    clear_session, // back to the edits as read
    crop,          // the selection becomes the crop
    gamma_up,      // gamma up by 0.1 (times the repeat count)
    gamma_down,
    turn_left,     // a quarter turn counter-clockwise (times the repeat count)
    turn_right,
    contrast_up,   // contrast up by 0.1 (times the repeat count)
    contrast_down,
    apply,         // ends: the edits kept, a caption asked for
    next,          // ends: the edits kept
    ignore,        // ends: the edits kept, the picture marked ignore
    back,          // ends: the edits dropped, the previous picture again
    quit,          // ends: the edits dropped, the program ends
    skip,          // ends: the edits dropped
};

// Which usage screen lists a key.
enum class EditKeyScreen { none, session, changes };

struct EditKey {
    int key;
    EditAction action;
    bool ends;          // the key ends the window
    bool copies_back;   // when it does, the edits made are copied into the record
    int result;         // what the window returns when the key ends it
    EditKeyScreen screen;
    const char *usage;  // the key's lines in its usage screen (none when it shares another's)
    int menu_at;        // its place in the menu printed before each window, 1 first; 0 not in it
    const char *menu;   // what it does, in that menu
};

// In the order the usage screens list them. The digits are not in the table: each is
// EditAction::repeat.
inline constexpr EditKey EDIT_KEYS[] = {
    {'n', EditAction::next, true, true, 'n', EditKeyScreen::session,
     SPAN_CYAN "n" SPAN_END "             Next picture.  Apply changes to the current picture, but\n"
     "              don't ask for captioning information (i.e. store the\n"
     "              changes and immediately begin editing the next picture).\n"
     "              You can also click on the window " SPAN_CYAN "close button" SPAN_END " to do this.\n",
     5, "apply changes but don't caption"},
    {'a', EditAction::apply, true, true, 'a', EditKeyScreen::session,
     SPAN_CYAN "a" SPAN_END " or " SPAN_CYAN "<Enter>" SPAN_END "  Apply changes.  Prompt for a caption and then apply\n"
     "              changes to the current picture.  Then start editing the\n"
     "              next picture.\n",
     1, "apply changes and ask for caption"},
    {EDIT_KEY_ENTER, EditAction::apply, true, true, 'a', EditKeyScreen::session, nullptr, 0, nullptr},
    {'b', EditAction::back, true, false, 'b', EditKeyScreen::session,
     SPAN_CYAN "b" SPAN_END "             Back one.  Do NOT store changes to the current picture.\n"
     "              Instead, go back one and edit the previous picture again.\n",
     2, "backup one (don't save edits)"},
    {'q', EditAction::quit, true, false, 'q', EditKeyScreen::session,
     SPAN_CYAN "q" SPAN_END "             Quit immediately.  Quit the program immediately without\n"
     "              storing any changes to the current picture.\n",
     3, "quit (don't save edits)"},
    {'i', EditAction::ignore, true, true, 'i', EditKeyScreen::session,
     SPAN_CYAN "i" SPAN_END "             Ignore.  Apply changes to the current picture, but also mark\n"
     "              picture as \"ignore\" so that it will be skipped by lumaro.exe.\n"
     "              Don't ask for captioning information and skip straight\n"
     "              to the next picture.\n",
     4, "mark pic to be ignored"},
    {'s', EditAction::skip, true, false, 's', EditKeyScreen::session,
     SPAN_CYAN "s" SPAN_END "             Skip edits.  Skip straight to next picture without storing\n"
     "              any changes to the current picture.\n",
     6, "skip to next pic (don't save edits)"},
    {EDIT_KEY_ESCAPE, EditAction::clear_session, false, false, 0, EditKeyScreen::session,
     SPAN_CYAN "<ESC>" SPAN_END "         Clear all edits from the current session.\n", 0, nullptr},
    {EDIT_KEY_BACKSPACE, EditAction::clear_all, false, false, 0, EditKeyScreen::session,
     SPAN_CYAN "<Backspace>" SPAN_END "   Clear all edits to the picture (from any session).\n", 0, nullptr},
    {'x', EditAction::crop, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "x" SPAN_END "     Apply cropping rectangle (crop the image).\n", 0, nullptr},
    {'j', EditAction::gamma_up, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "j" SPAN_END "     Increase gamma correction by 0.1\n", 0, nullptr},
    {'J', EditAction::gamma_up, false, false, 0, EditKeyScreen::none, nullptr, 0, nullptr},
    {'k', EditAction::gamma_down, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "k" SPAN_END "     Decrease gamma correction by 0.1\n", 0, nullptr},
    {'K', EditAction::gamma_down, false, false, 0, EditKeyScreen::none, nullptr, 0, nullptr},
    {'r', EditAction::turn_left, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "r" SPAN_END "     Rotate 90 degrees counter-clockwise\n", 0, nullptr},
    {'R', EditAction::turn_right, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "R" SPAN_END "     Rotate 90 degrees clockwise\n", 0, nullptr},
    {'c', EditAction::contrast_up, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "c" SPAN_END "     Increase contrast\n", 0, nullptr},
    {'C', EditAction::contrast_down, false, false, 0, EditKeyScreen::changes,
     SPAN_CYAN "C" SPAN_END "     Decrease contrast\n", 0, nullptr},
};

// The table's entry for a key; null for the digits and for keys the window does not use.
constexpr const EditKey *edit_key(int key)
{
    for (const EditKey &k : EDIT_KEYS)
        if (k.key == key) return &k;
    return nullptr;
}

// What a key does in the window.
constexpr EditAction edit_key_action(int key)
{
    if (key >= '0' && key <= '9') return EditAction::repeat;
    const EditKey *k = edit_key(key);
    return k ? k->action : EditAction::none;
}

// The menu of the keys that end the window, printed before each window:
// "<a>=apply changes and ask for caption", one key a line, in the menu's order.
inline std::string edit_keys_menu()
{
    std::string text;
    for (int at = 1; at <= static_cast<int>(std::size(EDIT_KEYS)); ++at)
        for (const EditKey &k : EDIT_KEYS)
            if (k.menu_at == at && k.menu) {
                text += "<" SPAN_CYAN;
                text += static_cast<char>(k.key);
                text += SPAN_END ">=";
                text += k.menu;
                text += "\n";
            }
    return text;
}

// The usage lines of the keys a screen lists, in the table's order.
inline std::string edit_keys_usage(EditKeyScreen screen)
{
    std::string text;
    for (const EditKey &k : EDIT_KEYS)
        if (k.screen == screen && k.usage) text += k.usage;
    return text;
}
