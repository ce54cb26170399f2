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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(CONSOLE_HAVE_FILE_MAPPING)
#include <csignal>
#include <sys/mman.h>
#endif

namespace filters {

#if defined(CONSOLE_HAVE_FILE_MAPPING)

namespace detail {

// The window mapped now, as the handler sees it: its addresses, from start
// to end, the mask of an address's offset in its page, and whether a page of
// it was found cut off the file.
inline volatile std::uintptr_t window_start = 0;
inline volatile std::uintptr_t window_end = 0;
inline volatile std::uintptr_t page_offset_mask = 0;
inline volatile std::sig_atomic_t window_cut = 0;
inline struct sigaction earlier_bus_action = {};

// The handler makes system calls only: sigaction, which POSIX allows in a
// handler, and mmap, a plain system call wherever files are mapped.
inline void on_bus_fault(int, siginfo_t* info, void*)
{
    auto* fault = static_cast<unsigned char*>(info->si_addr);
    auto at = reinterpret_cast<std::uintptr_t>(fault);
    if (at >= window_start && at < window_end) {
        std::uintptr_t into_page = at & page_offset_mask;
        void* zeros = ::mmap(fault - into_page, window_end - (at - into_page), PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            window_cut = 1;
            return;
        }
    }
    // Not a page of the window (or no zero pages for it): the fault happens
    // again on return, under the disposition it would have had.
    ::sigaction(SIGBUS, &earlier_bus_action, nullptr);
}

} // namespace detail

#endif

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
            if (detail::window_cut != 0) {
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
    void start_mapping()
    {
        struct stat file;
        if (::fstat(in_.fd(), &file) != 0 || !S_ISREG(file.st_mode))
            return;
        off_t at = ::lseek(in_.fd(), 0, SEEK_CUR);
        if (at < 0 || file.st_size - at <= static_cast<off_t>(block_size))
            return;
        long page = ::sysconf(_SC_PAGESIZE);
        if (page <= 0 || window_size % static_cast<std::size_t>(page) != 0)
            return;
        detail::page_offset_mask = static_cast<std::uintptr_t>(page) - 1;
        struct sigaction action = {};
        action.sa_sigaction = detail::on_bus_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &detail::earlier_bus_action) != 0)
            return;
        end_ = file.st_size;
        map_window(at - static_cast<off_t>(static_cast<std::uintptr_t>(at) & detail::page_offset_mask), at);
    }

    // Maps the window that starts at from, a page's start, and hands out
    // its bytes from the offset at; where the mapping fails, the stream
    // reads on from at.
    void map_window(off_t from, off_t at)
    {
        auto bytes = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(window_size), end_ - from));
        void* window = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, in_.fd(), from);
        if (window == MAP_FAILED) {
            ::lseek(in_.fd(), at, SEEK_SET);
            ::sigaction(SIGBUS, &detail::earlier_bus_action, nullptr);
            return;
        }
        window_ = static_cast<const unsigned char*>(window);
        window_bytes_ = bytes;
        window_offset_ = from;
        next_ = static_cast<std::size_t>(at - from);
        detail::window_cut = 0;
        detail::window_start = reinterpret_cast<std::uintptr_t>(window_);
        detail::window_end = detail::window_start + bytes;
    }

    void unmap_window()
    {
        detail::window_start = 0;
        detail::window_end = 0;
        ::munmap(const_cast<unsigned char*>(window_), window_bytes_);
        window_ = nullptr;
    }

    void next_window()
    {
        off_t from = window_offset_ + static_cast<off_t>(window_bytes_);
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
        off_t at = window_offset_ + static_cast<off_t>(next_);
        unmap_window();
        ::sigaction(SIGBUS, &detail::earlier_bus_action, nullptr);
        ::lseek(in_.fd(), at, SEEK_SET);
    }

    const unsigned char* window_ = nullptr;
    std::size_t window_bytes_ = 0;
    off_t window_offset_ = 0; // the file's offset of the window's first byte
    std::size_t next_ = 0;    // the first byte of the window not taken
    off_t end_ = 0;           // the file's size when it was first mapped
#else
    void start_mapping()
    {
    }
    static constexpr const unsigned char* window_ = nullptr;
#endif
    console::Input& in_;
};

} // namespace filters
