/*
 * Writes colour escapes to standard output only when it is a terminal. A file-level flag records
 * whether any escape was written, so RestoreConsoleAtExit resets colours only in that case.
 */
#include "api/startup/console.hpp"

#include <unistd.h>

#include <iostream>

namespace quorvex::api {
namespace {

bool IsTerminal() {
  // Checked once, on first call, and cached for the process.
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

bool colored = false;

void WriteEscape(const char* escape) {
  if (!IsTerminal()) return;
  std::cout << escape << std::flush;
  colored = true;
}

}  // namespace

void ResetConsoleColor() { WriteEscape("\x1b[0m"); }

void SetConsoleColor(ConsoleColor color) {
  WriteEscape(color == ConsoleColor::kGreen ? "\x1b[32m" : "\x1b[31m");
}

void RestoreConsoleAtExit() {
  if (colored) std::cout << "\x1b[0m" << std::flush;
}

}  // namespace quorvex::api
