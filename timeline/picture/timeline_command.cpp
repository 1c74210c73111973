/*
 * Runs the timeline drawing command. It reads the arguments, settles the input and output paths,
 * turns the input into a page with timelinePicture, and writes that page. Help and version are
 * answered only when each is the sole argument. Wrong usage prints the usage with status 2, and
 * every other failure prints a message on err with status 1.
 */
#include "timeline/picture/timeline_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "timeline/picture/timeline_picture.h"

namespace timeline {
namespace {

constexpr const char* usage =
    "Usage: softphone-timeline FILE [OUT.html]\n"
    "\n"
    "Draws the timeline a run wrote (softphone --timeline FILE) as one HTML page, a sequence\n"
    "diagram that needs nothing else to show. OUT.html defaults to FILE with .html for its extension.\n";

constexpr const char* options =
    "\n"
    "Options:\n"
    "  -h, --help   Show this help and exit\n"
    "  --version    Show the program's version and exit\n";

// Compares where two paths lead, not how they are spelled, so run.json, ./run.json and a symbolic
// link to it count as one file. weakly_canonical also resolves an output that does not exist yet,
// through its existing folder.
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code aUnresolved;
    std::error_code bUnresolved;
    const auto realA = std::filesystem::weakly_canonical(a, aUnresolved);
    const auto realB = std::filesystem::weakly_canonical(b, bUnresolved);
    // Two failures would both give an empty path; the names are all there is then.
    if (aUnresolved || bUnresolved) return a.lexically_normal() == b.lexically_normal();
    return realA == realB;
}

}  // namespace

int runTimelineCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        out << usage << options;
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        out << "softphone-timeline " SOFTPHONE_VERSION "\n";
        return 0;
    }
    if (arguments.empty() || arguments.size() > 2 || arguments[0].empty() ||
        (arguments.size() == 2 && arguments[1].empty())) {
        err << usage;
        return 2;
    }
    const std::filesystem::path input = arguments[0];
    // With no second argument the output is the input with its extension swapped: run.json gives
    // run.html. An input already named x.html would give itself, which the next check refuses.
    const std::filesystem::path output = arguments.size() == 2
                                             ? std::filesystem::path(arguments[1])
                                             : std::filesystem::path(input).replace_extension(".html");
    if (samePlace(input, output)) {
        err << "softphone-timeline: " << output.string() << " is the timeline itself; name another file to write\n";
        return 1;
    }

    std::ifstream lines(input, std::ios::binary);
    if (!lines.is_open()) {
        err << "softphone-timeline: cannot read " << input.string() << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::string problems;
    const auto picture = timelinePicture(lines, input.string(), problems);
    err << problems;
    // This is checked after the problems are printed, so a read error still shows the lines
    // already found wrong. bad() means the stream failed, not that it merely reached its end.
    if (lines.bad()) {
        err << "softphone-timeline: cannot read " << input.string() << "\n";
        return 1;
    }
    if (!picture) return 1;

    std::ofstream page(output, std::ios::binary | std::ios::trunc);
    page << *picture;
    page.close();
    // The stream is checked only after close, so a failure to open, write or flush the page is
    // caught in this one place.
    if (!page) {
        err << "softphone-timeline: cannot write " << output.string() << "\n";
        return 1;
    }
    out << output.string() << "\n";
    return 0;
}

}  // namespace timeline
