// The blocks of standard input for the filters that read it whole and work
// on each block in place (statistiques, decalage).
//
// A regular file of more than one buffer is read through a mapping of it,
// a window of a few mebibytes at a time: its bytes are read where the page
// cache holds them, never first copied into the input buffer, which is what
// most of a plain read(2) loop's time goes to (1 GiB in the page cache:
// about 90 ms of system time for the copy, against 5 ms for the mappings).
// Anything else (a pipe, a terminal, a small file, a system without
// mappings), and a file's bytes past the size it had when it was first
// mapped, come from the stream's buffer (console::Input), from the offset
// the mapping stopped at.
//
// A file may be cut short while it is mapped (truncated by another
// process): reading a page past its new end then raises SIGBUS, which would
// end the program. While a window is mapped, a handler takes a SIGBUS at an
// address of that window: it puts zero pages in its place from there to the
// window's end, so that the work on the block goes on, and notes the cut.
// take() then answers false: the caller drops what it did with the block,
// and the next block shows the same bytes again as read(2) finds them now,
// from the same offset. A SIGBUS elsewhere gets the disposition it had
// before. (Bytes a truncation zeroes at the end of the page that keeps the
// file's new end are read as zeros without a fault, as a concurrent read(2)
// may read them too.)
#pragma once

#include "console/buffer.hpp"
#include "console/input.hpp"
#include "console/platform.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace filters {

class InputBlocks {
public:
    // Mapped bytes are handed out in blocks of a buffer's size, from windows
    // of this size (a whole number of pages on any system).
    static constexpr std::size_t block_size = console::buffer_size;
    static constexpr std::size_t window_size = std::size_t{8} << 20;

    // Reads what in reads, from its descriptor's offset; made before
    // anything has been read from in. The mapping ends with the input: at the
    // end of the file as it was mapped, or where it was cut. (No destructor:
    // one would make every call of the program's main that may throw run it
    // on unwinding, and so load the C++ library's unwinder at start-up.)
    explicit InputBlocks(console::Input& in) : in_(in) { start_mapping(); }
    InputBlocks(const InputBlocks&) = delete;
    InputBlocks& operator=(const InputBlocks&) = delete;

    // The next bytes, at most block_size of them from a mapping; empty only
    // at end of input. take() takes bytes from its front.
    std::span<const unsigned char> block()
    {
#if defined(CONSOLE_HAVE_FILE_MAPPING)
        if (window_ != nullptr && next_ == window_bytes_)
            next_window();
        if (window_ != nullptr)
            return {window_ + next_, std::min(block_size, window_bytes_ - next_)};
#endif
        return in_.block();
    }

    // Takes count bytes of the last block; false, taking none, when the file
    // was cut short under that block: the next block shows its bytes again.
    [[nodiscard]] bool take(std::size_t count)
    {
#if defined(CONSOLE_HAVE_FILE_MAPPING)
        if (window_ != nullptr) {
            if (console::platform::window_was_cut()) {
                stop_mapping();
                return false;
            }
            next_ += count;
            return true;
        }
#endif
        in_.consume(count);
        return true;
    }

    // Whether the bytes come from a mapping now (for the tests).
    bool mapped() const
    {
        return window_ != nullptr;
    }

private:
#if defined(CONSOLE_HAVE_FILE_MAPPING)
    using file_offset = console::platform::file_offset;

    void start_mapping()
    {
        file_offset size = console::platform::regular_file_size(in_.fd());
        file_offset at = console::platform::seek_by(in_.fd(), 0);
        if (size < 0 || at < 0 || size - at <= static_cast<file_offset>(block_size))
            return;
        std::size_t page = console::platform::page_size();
        if (page == 0 || window_size % page != 0)
            return;
        if (!console::platform::guard_windows(page))
            return;
        end_ = size;
        map_window(at - static_cast<file_offset>(console::platform::offset_in_page(at)), at);
    }

    // Maps the window that starts at from, a page's start, and hands out
    // its bytes from the offset at; where the mapping fails, the stream
    // reads on from at.
    void map_window(file_offset from, file_offset at)
    {
        auto bytes =
            static_cast<std::size_t>(std::min<file_offset>(static_cast<file_offset>(window_size), end_ - from));
        const unsigned char* window = console::platform::map_window(in_.fd(), from, bytes);
        if (window == nullptr) {
            console::platform::seek_to(in_.fd(), at);
            console::platform::unguard_windows();
            return;
        }
        window_ = window;
        window_bytes_ = bytes;
        window_offset_ = from;
        next_ = static_cast<std::size_t>(at - from);
    }

    void unmap_window()
    {
        console::platform::unmap_window(window_, window_bytes_);
        window_ = nullptr;
    }

    void next_window()
    {
        file_offset from = window_offset_ + static_cast<file_offset>(window_bytes_);
        if (from >= end_) {
            stop_mapping();
            return;
        }
        unmap_window();
        map_window(from, from);
    }

    // The stream reads on from the first byte not taken.
    void stop_mapping()
    {
        if (window_ == nullptr)
            return;
        file_offset at = window_offset_ + static_cast<file_offset>(next_);
        unmap_window();
        console::platform::unguard_windows();
        console::platform::seek_to(in_.fd(), at);
    }

    const unsigned char* window_ = nullptr;
    std::size_t window_bytes_ = 0;
    file_offset window_offset_ = 0; // the file's offset of the window's first byte
    std::size_t next_ = 0;          // the first byte of the window not taken
    file_offset end_ = 0;           // the file's size when it was first mapped
#else
    void start_mapping()
    {
    }
    static constexpr const unsigned char* window_ = nullptr;
#endif
    console::Input& in_;
};

} // namespace filters
