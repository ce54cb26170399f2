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
// Whether a mapping wins depends on the pages that hold the file in the
// page cache, which depend on how the file came there: each window is
// mapped first, and where a probe of its first bytes finds it in small
// pages, the rest of it is read through the stream's buffer, from where
// the mapping stopped up to the next window, which is probed in turn.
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

    // The first bytes of each window are mapped in before they are read,
    // and the page faults that takes tell the size of the pages that hold
    // the file in the page cache there: one fault for each folio, and one
    // for each 64 KiB of folios smaller than that. More faults than
    // most_probe_faults for a probe's bytes, and the rest of the window is
    // read through the stream's buffer instead. A mapping costs the kernel
    // work for each page it maps, where read(2) copies the same bytes at
    // the same cost in any pages: on pages of 4 KiB the mapping loses, on
    // folios of 256 KiB and more it wins. 256 MiB in the cache, each way
    // forced, side by side: written 4 KiB a write (as tr and the C
    // library's streams write a file), statistiques took 52 ms mapped, 43
    // read; written 4 MiB a write (folios of 2 MiB), 15 ms mapped, 18 read.
    // A probe of 512 KiB costs little where the rest is read.
    static constexpr std::size_t probe_size = std::size_t{512} << 10;
    static constexpr long most_probe_faults = 2;

    // Which way the windows are read: as their probes find (measured), or
    // every one as if it sat in large pages (all mapped) or in small ones
    // (the probe's bytes mapped, the rest read), for the tests.
    enum class Pages { measured, large, small };

    // Reads what in reads, from its descriptor's offset; made before
    // anything has been read from in. The mapping ends with the input: at the
    // end of the file as it was mapped, or where it was cut. (No destructor:
    // one would make every call of the program's main that may throw run it
    // on unwinding, and so load the C++ library's unwinder at start-up.)
    explicit InputBlocks(console::Input& in, Pages pages = Pages::measured) : in_(in) { start_mapping(pages); }
    InputBlocks(const InputBlocks&) = delete;
    InputBlocks& operator=(const InputBlocks&) = delete;

    // The next bytes, at most block_size of them from a mapping; empty only
    // at end of input. take() takes bytes from its front.
    std::span<const unsigned char> block()
    {
#if defined(CONSOLE_HAVE_FILE_MAPPING)
        if (window_ != nullptr && next_ == usable_)
            leave_window();
        if (window_ != nullptr)
            return {window_ + next_, std::min(block_size, usable_ - next_)};
        if (read_until_ != 0) {
            if (read_at_ == read_until_)
                end_reading();
            if (window_ != nullptr)
                return {window_ + next_, std::min(block_size, usable_ - next_)};
            if (read_until_ != 0) {
                auto bytes = in_.block();
                return bytes.first(
                    std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(read_until_ - read_at_)));
            }
        }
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
        read_at_ += static_cast<file_offset>(count);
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

    void start_mapping(Pages pages)
    {
        file_offset size = console::platform::regular_file_size(in_.fd());
        file_offset at = console::platform::seek_by(in_.fd(), 0);
        if (size < 0 || at < 0 || size - at <= static_cast<file_offset>(block_size))
            return;
        std::size_t page = console::platform::page_size();
        if (page == 0 || window_size % page != 0 || probe_size % page != 0)
            return;
        if (!console::platform::guard_windows(page))
            return;
        pages_ = pages;
        page_ = page;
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
        usable_ = in_small_pages(window, bytes) ? std::max(next_, std::min(probe_size, bytes)) : bytes;
    }

    // Whether the window's first bytes, mapped in now, sit in small pages.
    // A system that cannot tell maps the whole window, as on large pages.
    bool in_small_pages(const unsigned char* window, std::size_t bytes) const
    {
        if (pages_ == Pages::large)
            return false;
        std::size_t probed = std::min(probe_size, bytes);
        long faults = console::platform::populate_window(window, probed);
        if (pages_ == Pages::small)
            return true;
        return faults >= 0 &&
               static_cast<unsigned long>(faults) * probe_size > static_cast<unsigned long>(most_probe_faults) * probed;
    }

    void unmap_window()
    {
        console::platform::unmap_window(window_, window_bytes_);
        window_ = nullptr;
    }

    // Past the bytes of the window it hands out: the next window, or the
    // rest of this one through the stream, or the stream to the end.
    void leave_window()
    {
        file_offset at = window_offset_ + static_cast<file_offset>(next_);
        file_offset after = window_offset_ + static_cast<file_offset>(window_bytes_);
        if (at < after) {
            unmap_window();
            console::platform::unguard_windows();
            console::platform::seek_to(in_.fd(), at);
            read_at_ = at;
            read_until_ = after;
            return;
        }
        if (after >= end_) {
            stop_mapping();
            return;
        }
        unmap_window();
        map_window(after, after);
    }

    // The stream has read up to the next window: the bytes it read ahead
    // go back to the file, which is mapped again from there, and watched
    // again (a window is watched only while it is mapped).
    void end_reading()
    {
        file_offset at = read_at_;
        read_until_ = 0;
        in_.give_back();
        if (at < end_ && console::platform::guard_windows(page_))
            map_window(at, at);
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
    std::size_t usable_ = 0;        // the window's bytes handed out from the mapping
    file_offset read_at_ = 0;       // while the stream reads part of the file: its next byte's offset,
    file_offset read_until_ = 0;    // and the offset of the next window (0 otherwise)
    file_offset end_ = 0;           // the file's size when it was first mapped
    Pages pages_ = Pages::measured;
    std::size_t page_ = 0;
#else
    void start_mapping(Pages)
    {
    }
    static constexpr const unsigned char* window_ = nullptr;
#endif
    console::Input& in_;
};

} // namespace filters
