#pragma once

#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "linux_host/webkit/upload_body.h"
#include "tests/end_to_end/program_run.h"

namespace test_support {

// While it lives, programs started write a debug line for each upload they
// take (upload_body.h), which is how a test tells which way a string went.
class UploadLog {
public:
    UploadLog() { setenv("G_MESSAGES_DEBUG", linux_host::uploadLogDomain, 1); }
    ~UploadLog() { unsetenv("G_MESSAGES_DEBUG"); }
    UploadLog(const UploadLog&) = delete;
    UploadLog& operator=(const UploadLog&) = delete;
};

// The byte counts of the uploads `run` took, in order, from either stream.
inline std::vector<std::size_t> uploadSizes(const ProgramRun& run) {
    static const std::string head = "Took an upload of ";
    std::vector<std::size_t> sizes;
    std::string all = run.errors;
    for (const auto& line : run.output) all += "\n" + line;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(head);
        if (at != std::string::npos) sizes.push_back(std::stoul(line.substr(at + head.size())));
    }
    return sizes;
}

}  // namespace test_support
