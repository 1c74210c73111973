// A slice of an open file read as a stream: exactly its bytes, whether read
// at once or from GIO's worker threads, and the descriptor closed with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/webkit/file_slice_stream.h"
#include "tests/support/temporary_directory.h"

namespace {

using linux_host::GObjectPtr;

class FileSliceStream : public ::testing::Test {
protected:
    void SetUp() override {
        // Past the stream's first burst, so that paced reads are read too.
        content.resize(linux_host::fileSliceBurstBytes + 300000);
        // Each byte depends on its position, so a slice read from the wrong offset does not match.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) % 251);
        test_support::writeFile(file, content);
    }

    // Every call opens a new descriptor, which goes to newFileSliceStream. The last test shows the
    // stream closes it.
    int open() const { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }

    // Reads the whole stream as WebKit does: asynchronously, 8 KiB at a time.
    static std::string readAsynchronously(GInputStream* stream) {
        // The buffer is reused by every read. This state lives on the stack, and that holds
        // because g_main_loop_run blocks until the chain ends.
        struct Reading {
            GMainLoop* loop;
            std::string bytes;
            char buffer[8192];
            bool failed = false;
        } reading{g_main_loop_new(nullptr, FALSE), {}, {}, false};
        struct Next {
            static void read(GInputStream* stream, Reading* reading) {
                g_input_stream_read_async(stream, reading->buffer, sizeof reading->buffer, G_PRIORITY_DEFAULT,
                                          nullptr, done, reading);
            }
            // A result of 0 is end of stream and a negative result is an error. Either one quits
            // the loop. Otherwise the bytes are appended and the next read starts, so only one
            // read is ever pending on the stream.
            static void done(GObject* source, GAsyncResult* result, gpointer data) {
                auto* reading = static_cast<Reading*>(data);
                // The error itself is discarded; only its sign is kept, in failed.
                const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
                if (got <= 0) {
                    reading->failed = got < 0;
                    g_main_loop_quit(reading->loop);
                    return;
                }
                reading->bytes.append(reading->buffer, static_cast<std::size_t>(got));
                read(G_INPUT_STREAM(source), reading);
            }
        };
        Next::read(stream, &reading);
        g_main_loop_run(reading.loop);
        g_main_loop_unref(reading.loop);
        EXPECT_FALSE(reading.failed);
        return reading.bytes;
    }

    test_support::TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "file.bin";
    std::string content;
};

TEST_F(FileSliceStream, GivesExactlyTheBytesOfItsSlice) {
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
    };
    const std::uint64_t size = content.size();
    // The cases are: the whole file, an empty slice, one byte, and 8194 bytes from 8191. That last
    // slice needs one full 8192-byte read and then a 2-byte read.
    const std::vector<Case> cases = {{0, size}, {0, 0}, {10, 1}, {8191, 8194}, {size - 5, 5},
                                     // A slice past the file's end, as of a file cut short since it was opened.
                                     {size - 5, 100}};
    for (const auto& c : cases) {
        // substr stops at the end of the content, so {size - 5, 100} expects only 5 bytes.
        const std::string expected = content.substr(c.offset, c.length);
        const auto stream = GObjectPtr<GInputStream>::adopt(linux_host::newFileSliceStream(open(), c.offset, c.length));
        EXPECT_EQ(readAsynchronously(stream.get()), expected) << c.offset << "+" << c.length;

        const auto again = GObjectPtr<GInputStream>::adopt(linux_host::newFileSliceStream(open(), c.offset, c.length));
        // The buffer is 16 bytes longer than the slice, so a stream that read past its slice would
        // show extra bytes. It is then cut to the count actually read.
        std::string bytes(c.length + 16, '\0');
        gsize got = 0;
        ASSERT_TRUE(g_input_stream_read_all(again.get(), bytes.data(), bytes.size(), &got, nullptr, nullptr));
        bytes.resize(got);
        EXPECT_EQ(bytes, expected) << c.offset << "+" << c.length;
    }
}

TEST_F(FileSliceStream, ClosesItsDescriptorWhenClosedOrReleased) {
    const int closed = open();
    auto stream = GObjectPtr<GInputStream>::adopt(linux_host::newFileSliceStream(closed, 0, 4));
    ASSERT_TRUE(g_input_stream_close(stream.get(), nullptr, nullptr));
    // fcntl(F_GETFD) returns -1 once the descriptor is no longer open.
    EXPECT_EQ(::fcntl(closed, F_GETFD), -1);

    const int released = open();
    stream = GObjectPtr<GInputStream>::adopt(linux_host::newFileSliceStream(released, 0, 4));
    // Dropping the last reference without closing must also close the descriptor.
    stream.reset();
    EXPECT_EQ(::fcntl(released, F_GETFD), -1);
}

}  // namespace
