/*
 * Replaces standard error with a packet-mode pipe and routes what arrives, record by record, on a
 * reader thread of its own. start makes the pipes, opens the log unless verbose, and keeps a copy
 * of the original standard error as `terminal`. It then puts the pipe's write end in place as
 * descriptor 2, points std::cerr at the terminal, installs an abort forwarder and starts the
 * reader. The reader feeds packets to OutputRecords and routes each record to the page's console,
 * the terminal or the log. The end mark is what finish waits for. The destructor wakes and joins
 * the reader, then closes every descriptor it holds.
 */
#include "linux_host/system/process_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <utility>

#include "linux_host/system/output_records.h"
#include "linux_host/system/output_routing.h"

namespace linux_host {
namespace {

// Resumes after EINTR and after short writes: of 10 bytes, a write taking 4 leaves 6 for the next
// one. An error or zero-byte write drops the rest.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere left to write it
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// std::cerr straight to a descriptor, unbuffered: each insertion is one write.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd(fd) {}

protected:
    // With no put area set, every single character arrives here; an EOF argument answers with a
    // non-EOF value so the stream counts it a success.
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        const char one = traits_type::to_char_type(character);
        writeAll(fd, std::string_view(&one, 1));
        return character;
    }
    // Reports the full count even when writeAll dropped bytes, so a failed write never puts
    // std::cerr into a bad state.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        writeAll(fd, std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }

private:
    int fd;
};

// Holds the replacement buffer alive while std::cerr uses it, along with the buffer finish puts
// back.
struct TerminalStream {
    std::unique_ptr<DescriptorBuffer> buffer;
    std::streambuf* original = nullptr;
};
TerminalStream terminalStream;

// An abort (a failed check, std::terminate) ends the reader with the
// program: what the pipe still holds, the reason among it, goes to the
// terminal as it is. Async-signal-safe calls only.
std::atomic<int> abortTerminal{-1};
// Atomics the handler reads without a lock; -1 turns forwarding off, as finish does for the read
// end.
std::atomic<int> abortReadEnd{-1};

void forwardOnAbort(int signal) {
    const int terminal = abortTerminal.load();
    const int readEnd = abortReadEnd.load();
    if (terminal >= 0 && readEnd >= 0) {
        // The terminal goes back in place first, so whatever the abort writes from here on reaches
        // it directly.
        dup2(terminal, STDERR_FILENO);
        // What the reader has taken already it routes in the meantime.
        const timespec moment{0, 50 * 1000 * 1000};
        nanosleep(&moment, nullptr);
        // Without O_NONBLOCK the read would wait forever once the pipe is empty, since the write
        // end stays open.
        fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
        char packet[OutputRecords::packetBytes];
        for (ssize_t got; (got = ::read(readEnd, packet, sizeof packet)) > 0;) {
            if (::write(terminal, packet, static_cast<std::size_t>(got)) < 0) break;
        }
    }
    raise(signal);  // the default action, restored on entry
}

}  // namespace

std::unique_ptr<ProcessOutput> ProcessOutput::start(Routes routes, std::string& problem) {
    std::unique_ptr<ProcessOutput> output(new ProcessOutput());
    output->routes = std::move(routes);
    // Packet mode keeps each write apart, so that a message that spans lines
    // stays one record.
    int ends[2];
    // Every early return destroys `output`, whose destructor closes whichever descriptors were
    // already made; standard error is swapped only later.
    if (pipe2(ends, O_DIRECT | O_CLOEXEC) != 0) {
        problem = std::string("cannot make a pipe for the processes' output: ") + std::strerror(errno);
        return nullptr;
    }
    output->readEnd = ends[0];
    output->writeEnd = ends[1];
    // Room for a burst, so that writers rarely wait for the reader.
    fcntl(output->readEnd, F_SETPIPE_SZ, 1024 * 1024);
    if (pipe2(output->stopEnds, O_CLOEXEC) != 0) {
        problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const auto& logFile = output->routes.logFile;
    // Verbose output goes to the terminal, so no log is opened; with an empty path `log` stays -1
    // and write() drops the chatter.
    if (!output->routes.verbose && !logFile.empty()) {
        output->log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (output->log < 0) {
            problem = "cannot write the log " + logFile.string() + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    // The copy gets a number of 3 or above, never one of the standard descriptors, and started
    // processes do not inherit it.
    output->terminal = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (output->terminal < 0) {
        problem = std::string("cannot keep standard error: ") + std::strerror(errno);
        return nullptr;
    }
    output->endMark = "\x01softphone: end of output " + std::to_string(getpid()) + "\n";
    // From here on, processes started later inherit the pipe as their standard error.
    if (dup2(output->writeEnd, STDERR_FILENO) < 0) {
        problem = std::string("cannot put a pipe in place of standard error: ") + std::strerror(errno);
        return nullptr;
    }
    terminalStream.buffer = std::make_unique<DescriptorBuffer>(output->terminal);
    terminalStream.original = std::cerr.rdbuf(terminalStream.buffer.get());
    abortTerminal = output->terminal;
    abortReadEnd = output->readEnd;
    struct sigaction onAbort {};
    onAbort.sa_handler = forwardOnAbort;
    onAbort.sa_flags = SA_RESETHAND;
    sigemptyset(&onAbort.sa_mask);
    sigaction(SIGABRT, &onAbort, nullptr);
    // The raw pointer stays valid because the destructor joins this thread before the object goes.
    output->reader = std::thread([self = output.get()] {
        pthread_setname_np(pthread_self(), "process.output");
        self->read();
    });
    return output;
}

void ProcessOutput::read() {
    OutputRouting routing;
    OutputRecords records(maxRecordBytes, [&](std::string record) {
        // endSeen is guarded by the mutex because finish waits on it from the main thread.
        if (record == endMark) {
            std::lock_guard<std::mutex> lock(mutex);
            endSeen = true;
            ended.notify_all();
            return;
        }
        auto routed = routing.route(record);
        switch (routed.destination) {
            case OutputRouting::Destination::pageConsole:
                if (routes.pageConsole) routes.pageConsole(routed.level, routed.text);
                // A SECURITY message reaches both callbacks, not one instead of the other.
                if (routes.securityMessage && routed.source == "SECURITY") routes.securityMessage(routed.text);
                break;
            case OutputRouting::Destination::terminal:
                writeAll(terminal, routed.text);
                break;
            case OutputRouting::Destination::log:
                write(routed.text);
                break;
        }
    });
    pollfd waiting[2] = {{readEnd, POLLIN, 0}, {stopEnds[0], POLLIN, 0}};
    char packet[OutputRecords::packetBytes];
    for (;;) {
        if (poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A wake on the stop pipe ends the loop even if data is still waiting; finish's end mark
        // is what drains it.
        if (waiting[1].revents) break;
        // POLLHUP is included so the read below can report the end of the pipe and end the loop.
        if (!(waiting[0].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t got = ::read(readEnd, packet, sizeof packet);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        records.feed(std::string_view(packet, static_cast<std::size_t>(got)));
    }
    // Hands on any incomplete record still held when reading stops.
    records.flush();
}

void ProcessOutput::write(const std::string& record) {
    if (routes.verbose) {
        writeAll(terminal, record);
        return;
    }
    // A record that crosses the limit is still written whole; for example, at 10 bytes under the
    // limit a 100-byte record goes in, the notice follows once, and every later record is dropped.
    if (log < 0 || logged >= maxLogBytes) return;
    logged += record.size();
    writeAll(log, record);
    if (logged >= maxLogBytes) writeAll(log, "softphone: the log is full; what follows was left out\n");
}

void ProcessOutput::finish() {
    if (finished) return;
    finished = true;
    // SIGABRT is reset and forwarding disabled before descriptor 2 changes, so the handler never
    // reads from a pipe no longer in use.
    signal(SIGABRT, SIG_DFL);
    abortReadEnd = -1;
    // Later lines go straight to the terminal; only those already in the pipe remain to be routed.
    dup2(terminal, STDERR_FILENO);
    std::cerr.rdbuf(terminalStream.original);
    // Everything written before the mark has been routed once the reader sees it.
    writeAll(writeEnd, endMark);
    std::unique_lock<std::mutex> lock(mutex);
    // Gives up after two seconds if the reader never reaches the mark.
    ended.wait_for(lock, std::chrono::seconds(2), [this] { return endSeen; });
}

ProcessOutput::~ProcessOutput() {
    // Joinable only when start got as far as launching the reader; finish returns at once if it
    // already ran.
    if (reader.joinable()) {
        finish();
        // One byte on the stop pipe wakes the reader's poll so the join can complete.
        writeAll(stopEnds[1], "x");
        reader.join();
    }
    for (int fd : {readEnd, writeEnd, stopEnds[0], stopEnds[1], log, terminal}) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace linux_host
