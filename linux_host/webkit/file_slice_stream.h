#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace linux_host {

// A stream of `length` bytes of an open regular file from `offset`, read
// with pread so that nothing else moves the descriptor, which the stream owns
// and closes. It cannot be polled, so GIO runs its asynchronous reads on its
// worker threads: the main thread waits for no disk, and no more of the file
// than one read's buffer is in memory at a time.
//
// Past its first `fileSliceBurstBytes` the stream keeps to
// `fileSlicePaceBytesPerSecond`, waiting on the worker thread: WebKitGTK 2.50
// hands each 8 KiB read to the web process as one message on the queue that
// also carries the bridge's answers, with no backpressure, so a file read as
// fast as the disk gives it queues those answers behind it (a call waited up
// to a second during a 200 MiB load; paced, no longer than with no load,
// bench/bundle_load). Files within the burst, nearly all of a web app's, are
// not held back at all; a 200 MiB one takes about 6 s.
inline constexpr std::uint64_t fileSliceBurstBytes = 1024 * 1024;
inline constexpr std::uint64_t fileSlicePaceBytesPerSecond = 32 * 1024 * 1024;

GInputStream* newFileSliceStream(int descriptor, std::uint64_t offset, std::uint64_t length);

}  // namespace linux_host
