/*
 * Ties the display bitmap's setup and release to the state's lifetime.
 */
#include "edit/edit_state.h"

EditState::EditState() { bmp_init(&wbmp); }

EditState::~EditState() { bmp_free(&wbmp); }
