// The text terminal as a display: the screen reduced into the terminal's
// cells through ncursesw, and the terminal's keys. Chosen when standard input
// and standard output are the same terminal.
#pragma once

#include "platform/backend.h"

extern const backend terminalbackend;
