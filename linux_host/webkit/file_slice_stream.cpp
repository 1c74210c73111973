/*
 * A GInputStream that serves the byte range [offset, offset+length) of an already opened file
 * descriptor, which it owns and closes on close or finalize. Each read clamps to what is left and
 * reads with pread at its own position, so the descriptor's file offset is never used. Before
 * reading, it sleeps if the bytes sent so far exceed the burst allowance plus what the pace allows
 * since the first read.
 */
#include "linux_host/webkit/file_slice_stream.h"

#include <unistd.h>

#include <cerrno>

namespace linux_host {
namespace {

struct FileSliceStream {
    GInputStream parent;
    int fd;
    std::uint64_t start;
    std::uint64_t position;
    std::uint64_t end;
    // When the first read began (g_get_monotonic_time), 0 before it.
    gint64 firstRead;
};

// Reads past the first burst wait until the stream's pace allows them.
void keepPace(FileSliceStream* self) {
    // With burst B and pace P bytes per second, a read after B + P bytes have gone is due one
    // second after the first read and sleeps until then, blocking the GIO worker thread that runs
    // it.
    const gint64 now = g_get_monotonic_time();
    if (self->firstRead == 0) self->firstRead = now;
    const std::uint64_t sent = self->position - self->start;
    if (sent <= fileSliceBurstBytes) return;
    const auto due = self->firstRead + static_cast<gint64>((sent - fileSliceBurstBytes) * G_USEC_PER_SEC /
                                                           fileSlicePaceBytesPerSecond);
    if (due > now) g_usleep(static_cast<gulong>(due - now));
}

struct FileSliceStreamClass {
    GInputStreamClass parent;
};

G_DEFINE_TYPE(FileSliceStream, file_slice_stream, G_TYPE_INPUT_STREAM)

FileSliceStream* slice(GInputStream* stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, file_slice_stream_get_type(), FileSliceStream);
}

// Setting -1 makes a second call, from finalize after close, do nothing.
void closeDescriptor(FileSliceStream* self) {
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
}

gssize readSlice(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = slice(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const std::uint64_t left = self->end - self->position;
    if (left == 0) return 0;
    // Never asks for more than the slice has left, so the file past `end` is never read.
    const gsize wanted = left < count ? static_cast<gsize>(left) : count;
    keepPace(self);
    for (;;) {
        const ssize_t got = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->position));
        if (got >= 0) {
            // A file cut short since it was opened ends the stream early.
            self->position = got == 0 ? self->end : self->position + static_cast<std::uint64_t>(got);
            return got;
        }
        // A read interrupted by a signal is retried; other errors become a GIO error from errno.
        if (errno == EINTR) continue;
        const int code = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", g_strerror(code));
        return -1;
    }
}

gboolean closeSlice(GInputStream* stream, GCancellable*, GError**) {
    closeDescriptor(slice(stream));
    return TRUE;
}

void finalizeSlice(GObject* object) {
    closeDescriptor(slice(G_INPUT_STREAM(object)));
    G_OBJECT_CLASS(file_slice_stream_parent_class)->finalize(object);
}

void file_slice_stream_class_init(FileSliceStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalizeSlice;
    klass->parent.read_fn = readSlice;
    klass->parent.close_fn = closeSlice;
}

void file_slice_stream_init(FileSliceStream* self) {
    self->fd = -1;
    self->start = 0;
    self->position = 0;
    self->end = 0;
    self->firstRead = 0;
}

}  // namespace

// The stream owns `descriptor` from here on; `end` is an absolute file offset.
GInputStream* newFileSliceStream(int descriptor, std::uint64_t offset, std::uint64_t length) {
    auto* self = static_cast<FileSliceStream*>(g_object_new(file_slice_stream_get_type(), nullptr));
    self->fd = descriptor;
    self->start = offset;
    self->position = offset;
    self->end = offset + length;
    return G_INPUT_STREAM(self);
}

}  // namespace linux_host
