#pragma once

#include <string>

namespace app {

// One line on standard output, written with its line break in one write so
// that lines from other threads never cut into it, and flushed at once.
void printLine(const std::string& line);

}  // namespace app
