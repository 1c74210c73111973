// softphone-timeline FILE [OUT.html]: a run's timeline as one HTML page.
#include <iostream>
#include <string>
#include <vector>

#include "timeline/picture/timeline_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return timeline::runTimelineCommand(arguments, std::cout, std::cerr);
}
