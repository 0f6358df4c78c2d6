/*
 * Starts below zero, so no crop ratio is forced at first.
 */
#include "settings/settings.h"

double ar = -1.0;
