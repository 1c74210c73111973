#include "app/standard_output.h"

#include <iostream>

namespace app {

void printLine(const std::string& line) { std::cout << (line + "\n") << std::flush; }

}  // namespace app
