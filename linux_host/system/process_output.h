#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace linux_host {

// What the program and the processes it starts (WebKit's web and network
// processes, their helpers) write to standard error, read from a pipe put
// in its place and routed record by record (output_routing.h): WebKit's
// console messages to the page's console, the program's own lines to the
// terminal, the rest to the run's log, or, verbose, to the terminal too.
// The processes inherit the pipe as their standard error, also through
// bubblewrap. std::cerr writes to the terminal directly, so that the
// program's own lines never wait behind the others, nor are lost with them
// should the program end abruptly.
//
// Read on a thread of its own; what it routes is bounded: a record is
// kept up to `maxRecordBytes`, the log up to `maxLogBytes`. A writer that
// writes faster than the routes take waits on the pipe.
class ProcessOutput {
public:
    static constexpr std::size_t maxRecordBytes = 64 * 1024;
    static constexpr std::uintmax_t maxLogBytes = std::uintmax_t{16} * 1024 * 1024;

    struct Routes {
        // A console message of the page, with its level; on the reading thread.
        std::function<void(const std::string& level, const std::string& text)> pageConsole;
        // Where the chatter goes; empty with `verbose`.
        std::filesystem::path logFile;
        bool verbose = false;
        // Besides the page's console: WebKit's own console messages of the
        // SECURITY source (CORS, content security policies), which no page
        // script can write; on the reading thread.
        std::function<void(const std::string& text)> securityMessage = {};
    };

    // Puts the pipe in place and starts reading; nothing, and the reason,
    // when it cannot (standard error is then left as it was). Main thread,
    // before the processes to be heard are started; once.
    static std::unique_ptr<ProcessOutput> start(Routes routes, std::string& problem);

    // Puts the terminal back as standard error and waits, a little at most,
    // until what was written before is routed. Main thread.
    void finish();
    ~ProcessOutput();

    ProcessOutput(const ProcessOutput&) = delete;
    ProcessOutput& operator=(const ProcessOutput&) = delete;

private:
    ProcessOutput() = default;
    void read();
    void write(const std::string& record);

    Routes routes;
    int readEnd = -1;
    int writeEnd = -1;
    // Wakes the reader to end, for a capture that ends before the program.
    int stopEnds[2] = {-1, -1};
    int terminal = -1;
    int log = -1;
    std::uintmax_t logged = 0;
    std::string endMark;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable ended;
    bool endSeen = false;
    bool finished = false;
};

}  // namespace linux_host
