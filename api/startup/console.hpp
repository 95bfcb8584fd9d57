#pragma once

#include <ostream>

namespace quorvex::api {

enum class ConsoleColor { kGreen, kRed };

// Colours of the start-up messages on standard output. They are written as
// terminal escapes only when standard output is a terminal, so redirected
// output stays plain text.
void ResetConsoleColor();
void SetConsoleColor(ConsoleColor color);
// Puts the terminal back to its own colours when start-up changed them, so
// that the shell is not left coloured after the process ends.
void RestoreConsoleAtExit();

}  // namespace quorvex::api
