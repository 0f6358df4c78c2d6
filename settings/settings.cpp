// The settings are constants in the header; this file gives the module its library.
#include "settings/settings.h"
