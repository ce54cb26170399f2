// The streams: output flushed before each wait for input and only then,
// reads and writes retried when a signal interrupts them. (The failures of
// either stream, seen from whole programs, are in tests/faults.)
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

int pending(int fd)
{
    int bytes = 0;
    ioctl(fd, FIONREAD, &bytes);
    return bytes;
}

TEST(Streams, FlushBeforeWaitingAndOnlyThen)
{
    int answers[2], shown[2];
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(shown), 0);
    ASSERT_EQ(write(answers[1], "1 2\n", 4), 4);
    close(answers[1]);
    auto out_buffer = std::make_unique<console::Buffer>();
    auto out = std::make_unique<console::Output>(shown[1], *out_buffer);
    auto in_buffer = std::make_unique<console::Buffer>();
    auto in = std::make_unique<console::Input>(answers[0], *out, *in_buffer);
    std::int32_t x = 0, y = 0, z = 0;

    out->print("first");
    EXPECT_EQ(pending(shown[0]), 0);
    EXPECT_TRUE(in->read(x)); // must wait for the descriptor: flushes first
    EXPECT_EQ(pending(shown[0]), 5);

    out->print("second");
    EXPECT_TRUE(in->read(y)); // served by the buffer: no flush
    EXPECT_EQ(pending(shown[0]), 5);

    EXPECT_FALSE(in->read(z)); // the buffer is empty again
    EXPECT_EQ(pending(shown[0]), 11);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 0);
    close(answers[0]);
    close(shown[0]);
    close(shown[1]);
}

TEST(Streams, TellEndOfInputApartFromTheByte0xFF)
{
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(write(answers[1], "\xff\x00", 2), 2);
    close(answers[1]);
    auto out_buffer = std::make_unique<console::Buffer>();
    auto out = std::make_unique<console::Output>(-1, *out_buffer);
    auto in_buffer = std::make_unique<console::Buffer>();
    auto in = std::make_unique<console::Input>(answers[0], *out, *in_buffer);
    EXPECT_EQ(in->read_byte(), std::optional<unsigned char>(0xFF));
    EXPECT_EQ(in->read_byte(), std::optional<unsigned char>(0x00));
    EXPECT_EQ(in->read_byte(), std::nullopt);
    EXPECT_EQ(in->read_byte(), std::nullopt);
    EXPECT_EQ(in->error(), 0);
    close(answers[0]);
}

void ignore_signal(int)
{
}

// Delivers SIGALRM every millisecond to this thread, with a handler
// installed without SA_RESTART, so that a blocked read or write returns
// EINTR instead of being restarted by the kernel.
class Interruptions {
public:
    Interruptions()
    {
        struct sigaction action {};
        action.sa_handler = ignore_signal;
        sigaction(SIGALRM, &action, &previous_);
        itimerval every{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions()
    {
        itimerval never{};
        setitimer(ITIMER_REAL, &never, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    Interruptions(const Interruptions&) = delete;
    Interruptions& operator=(const Interruptions&) = delete;

private:
    struct sigaction previous_ {};
};

// Starts a thread that does not take SIGALRM, so that the signal always
// interrupts the test's own thread.
template <class Work>
std::thread quiet_thread(Work work)
{
    sigset_t alarm, previous;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &previous);
    std::thread thread(work);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

TEST(Streams, RetryReadsAndWritesInterruptedBySignals)
{
    int answers[2], shown[2];
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(shown), 0);
    std::string seen;
    std::thread user = quiet_thread([&] {
        // Takes the output slowly, a few bytes at a time, then answers.
        char piece[7];
        usleep(20000);
        for (ssize_t n; seen.size() < (1U << 20) + 1 && (n = read(shown[0], piece, sizeof piece)) > 0;)
            seen.append(piece, static_cast<std::size_t>(n));
        usleep(20000);
        EXPECT_EQ(write(answers[1], "12 34\n", 6), 6);
        close(answers[1]);
    });
    std::int32_t a = 0, b = 0;
    {
        Interruptions interruptions;
        auto out_buffer = std::make_unique<console::Buffer>();
        auto out = std::make_unique<console::Output>(shown[1], *out_buffer);
        auto in_buffer = std::make_unique<console::Buffer>();
        auto in = std::make_unique<console::Input>(answers[0], *out, *in_buffer);
        out->put_run('x', 1U << 20);
        out->print("?");
        EXPECT_TRUE(in->read(a));
        EXPECT_TRUE(in->read(b));
        EXPECT_EQ(in->error(), 0);
    }
    user.join();
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    EXPECT_TRUE(seen == std::string(1U << 20, 'x') + "?") << seen.size() << " bytes seen";
    close(answers[0]);
    close(shown[0]);
    close(shown[1]);
}

} // namespace
