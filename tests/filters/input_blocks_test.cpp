// The blocks of standard input as statistiques and decalage take them: a
// large file through its mapping, from its offset, and the same bytes when
// the file is cut short under the mapping.
#include "console/input.hpp"
#include "console/output.hpp"
#include "filters/input_blocks.hpp"
#include "streaming.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using filters::InputBlocks;

// Whether this build maps files; without, the same bytes come through the
// stream, and the cuts are those a read(2) sees.
#if defined(CONSOLE_HAVE_FILE_MAPPING)
constexpr bool maps = true;
#else
constexpr bool maps = false;
#endif

constexpr std::size_t window = InputBlocks::window_size;
constexpr std::size_t block = InputBlocks::block_size;

std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// An input stream on a descriptor of the test's own, with its buffers.
class Stream {
public:
    explicit Stream(int fd)
        : null_(::open("/dev/null", O_WRONLY)), out_(null_, *out_buffer_), in_(fd, out_, *in_buffer_)
    {
    }
    ~Stream() { ::close(null_); }
    console::Input& in() { return in_; }

private:
    std::unique_ptr<console::Buffer> out_buffer_ = std::make_unique<console::Buffer>();
    std::unique_ptr<console::Buffer> in_buffer_ = std::make_unique<console::Buffer>();
    int null_;
    console::Output out_;
    console::Input in_;
};

// Every block's bytes read (as the filters read them all) and taken, at
// most most bytes at a time; before_each(offset) runs before each block,
// offset the input's bytes taken so far. The bytes taken, in order.
template <class BeforeEach>
std::string take_all(InputBlocks& input, std::size_t most, BeforeEach before_each)
{
    std::string taken;
    for (;;) {
        before_each(taken.size());
        auto bytes = input.block();
        if (bytes.empty())
            return taken;
        bytes = bytes.first(std::min(bytes.size(), most));
        std::string copy(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (input.take(bytes.size()))
            taken += copy;
    }
}

std::string take_all(InputBlocks& input, std::size_t most = block)
{
    return take_all(input, most, [](std::size_t) {});
}

// The ways a window can be read: as its probe finds the pages, or forced
// to be mapped whole, or mapped for its probe and read for the rest.
struct Way {
    InputBlocks::Pages pages;
    const char* name;
};
constexpr Way ways[] = {
    {InputBlocks::Pages::measured, "measured"},
    {InputBlocks::Pages::large, "mapped whole"},
    {InputBlocks::Pages::small, "probe mapped, the rest read"},
};

TEST(InputBlocks, ALargeFileIsMappedFromItsOffsetAndLeftAtItsEnd)
{
    // Two windows and part of a third, from an offset inside a page, taken
    // whole or in pieces that straddle the blocks, the probes and the
    // windows, each way.
    std::string text = random_bytes(2 * window + 5000, 1);
    streaming::TemporaryFile file(text);
    for (const Way& way : ways) {
        for (std::size_t most : {block, std::size_t{100000}, std::size_t{4097}}) {
            int fd = ::open(file.path().c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            ::lseek(fd, 1001, SEEK_SET);
            Stream stream(fd);
            InputBlocks input(stream.in(), way.pages);
            EXPECT_EQ(input.mapped(), maps) << way.name;
            std::string taken = take_all(input, most);
            EXPECT_FALSE(input.mapped());
            EXPECT_TRUE(taken == text.substr(1001)) << way.name << ", in pieces of " << most;
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size())) << way.name;
            ::close(fd);
        }
    }
}

TEST(InputBlocks, EveryWayGivesTheSameBytesAroundItsEdges)
{
    // Sizes and offsets on each side of a block, a probe and a window, each
    // way, whole blocks at a time and in odd pieces.
    constexpr std::size_t probe = InputBlocks::probe_size;
    const std::size_t sizes[] = {block + 1, probe - 1,  probe,          probe + 1,          window - 1,
                                 window,    window + 1, window + probe, window + probe + 1, 2 * window - 1};
    const std::size_t starts[] = {0, 1, 4096, probe - 1, probe + 1};
    std::string text = random_bytes(2 * window + probe, 5);
    for (std::size_t size : sizes) {
        streaming::TemporaryFile file(text.substr(0, size));
        for (std::size_t start : starts) {
            if (start >= size)
                continue;
            for (const Way& way : ways) {
                for (std::size_t most : {block, std::size_t{65537}}) {
                    int fd = ::open(file.path().c_str(), O_RDONLY);
                    ASSERT_GE(fd, 0);
                    ::lseek(fd, static_cast<off_t>(start), SEEK_SET);
                    Stream stream(fd);
                    InputBlocks input(stream.in(), way.pages);
                    std::string taken = take_all(input, most);
                    EXPECT_TRUE(taken == text.substr(start, size - start))
                        << way.name << ": " << size << " bytes from " << start << " in pieces of " << most << ", "
                        << taken.size() << " taken";
                    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(size));
                    ::close(fd);
                }
            }
        }
    }
}

TEST(InputBlocks, AWindowInSmallPagesIsReadPastItsProbeAndTheNextIsMappedAgain)
{
    if (!maps)
        GTEST_SKIP() << "no mapping in this build";
    // Where each block came from, taking the file whole blocks at a time:
    // the probe's bytes mapped, the rest of the window read, the next
    // window mapped again.
    std::string text = random_bytes(window + InputBlocks::probe_size + 3 * block, 6);
    streaming::TemporaryFile file(text);
    int fd = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Stream stream(fd);
    InputBlocks input(stream.in(), InputBlocks::Pages::small);
    std::string taken;
    for (auto bytes = input.block(); !bytes.empty(); bytes = input.block()) {
        std::size_t at = taken.size();
        bool in_probe = at % window < InputBlocks::probe_size;
        EXPECT_EQ(input.mapped(), in_probe) << "at " << at;
        EXPECT_LE(at % window + bytes.size(), in_probe ? InputBlocks::probe_size : window) << "at " << at;
        taken.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ASSERT_TRUE(input.take(bytes.size()));
    }
    EXPECT_TRUE(taken == text);
    ::close(fd);
}

TEST(InputBlocks, SmallFilesAndPipesAreRead)
{
    std::string small = random_bytes(block, 2);
    streaming::TemporaryFile file(small);
    int fd = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        Stream stream(fd);
        InputBlocks input(stream.in());
        EXPECT_FALSE(input.mapped());
        EXPECT_TRUE(take_all(input) == small);
    }
    ::close(fd);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], small.data(), 1000), 1000);
    ::close(ends[1]);
    {
        Stream stream(ends[0]);
        InputBlocks input(stream.in());
        EXPECT_FALSE(input.mapped());
        EXPECT_TRUE(take_all(input) == small.substr(0, 1000));
    }
    ::close(ends[0]);
}

TEST(InputBlocks, AFileCutShortWhileMappedGivesWhatIsLeftOfIt)
{
    // The file is truncated once at cut, when taken bytes have been taken
    // (before the block that starts there is shown): the bytes taken are
    // the file's as they were up to the block being read, then the rest of
    // it as it is, and nothing faults, whichever way each window is read.
    struct Cut {
        std::size_t taken;
        std::size_t cut;
    };
    const Cut cuts[] = {
        {block, 3 * block + 100},               // inside a later block, inside a page
        {block, 3 * block},                     // at a block's edge
        {0, 100},                               // inside the first block
        {2 * block, block},                     // behind the bytes taken
        {2 * block, 0},                         // to nothing
        {block, window + std::size_t{7} * 512}, // inside the next window
        {window, window + block},               // at a block's edge in the next window
        // Where a window in small pages is read past its probe (the probe
        // is two blocks): behind, inside and ahead of the bytes read, and
        // just inside the next window.
        {3 * block, 2 * block + 100},
        {3 * block, 5 * block + 7},
        {window - block, window + 100},
    };
    std::string text = random_bytes(2 * window, 3);
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
    for (const Way& way : ways) {
        for (const Cut& c : cuts) {
            streaming::TemporaryFile file(text);
            int fd = ::open(file.path().c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            Stream stream(fd);
            InputBlocks input(stream.in(), way.pages);
            ASSERT_EQ(input.mapped(), maps);
            std::string taken = take_all(input, block, [&](std::size_t offset) {
                if (offset == c.taken) {
                    ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(c.cut)), 0);
                }
            });
            std::size_t kept = std::max(c.cut, c.taken);
            EXPECT_TRUE(taken == text.substr(0, kept))
                << way.name << ": cut at " << c.cut << " after " << c.taken << ": " << taken.size() << " bytes taken";
            EXPECT_FALSE(input.mapped());
            ::close(fd);
        }
    }
    // The handler is gone with the mapping.
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &now), 0);
    EXPECT_TRUE(now.sa_sigaction == before.sa_sigaction);
}

TEST(InputBlocks, AProbeCountsTheFaultsOfPagesNotYetMapped)
{
#if !defined(CONSOLE_HAVE_FILE_MAPPING)
    GTEST_SKIP() << "no mapping in this build";
#elif defined(TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "an emulator takes the populate call without mapping the pages in";
#else
    // A mebibyte mapped in: at least one fault and at most one a page, or
    // -1 where the system refuses; once mapped, no fault again.
    constexpr std::size_t size = std::size_t{1} << 20;
    std::size_t page = console::platform::page_size();
    ASSERT_GT(page, 0u);
    streaming::TemporaryFile file(random_bytes(size, 7));
    int fd = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(console::platform::guard_windows(page));
    const unsigned char* window = console::platform::map_window(fd, 0, size);
    ASSERT_NE(window, nullptr);
    long first = console::platform::populate_window(window, size);
    long again = console::platform::populate_window(window, size);
    if (first == -1) {
        EXPECT_EQ(again, -1);
    } else {
        EXPECT_GE(first, 1);
        EXPECT_LE(first, static_cast<long>(size / page));
        EXPECT_EQ(again, 0);
    }
    console::platform::unmap_window(window, size);
    console::platform::unguard_windows();
    ::close(fd);
#endif
}

TEST(InputBlocks, AFaultOutsideTheWindowStillEndsTheProgram)
{
    if (!maps)
        GTEST_SKIP() << "no mapping in this build";
    std::string text = random_bytes(window, 4);
    streaming::TemporaryFile file(text);
    streaming::TemporaryFile other(text);
    // The fault is left to the disposition SIGBUS had before the mapping:
    // here the default one (a sanitizer's runtime sets its own).
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, SIG_DFL);
            int fd = ::open(file.path().c_str(), O_RDONLY);
            Stream stream(fd);
            InputBlocks input(stream.in());
            if (!input.mapped())
                std::_Exit(3);
            int other_fd = ::open(other.path().c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const unsigned char*>(
                ::mmap(nullptr, text.size(), PROT_READ, MAP_PRIVATE, other_fd, 0));
            if (::ftruncate(::open(other.path().c_str(), O_WRONLY), 0) != 0)
                std::_Exit(4);
            std::_Exit(bytes[5000]);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

} // namespace
