/*
 * Tests CLineReader, which reads a file descriptor in the background, splits the bytes into lines,
 * and calls a callback once for each queued line and once more when the input ends. A pipe stands
 * in for standard input: the fixture writes to one end and hands the other end to the reader.
 * Notifications arrive from outside the test's thread, so they are counted in an atomic and
 * awaited by polling. TakeLine never waits, WaitLine blocks for a line, and HasEnded turns true
 * only after the input is closed and every line has been taken.
 */
#include "app/LineReader.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

class LineReaderTest : public testing::Test
{
protected:
    // A failed pipe is reported, but construction goes on with both ends still at -1.
    LineReaderTest() { EXPECT_EQ(pipe(m_pipe), 0); }

    ~LineReaderTest() override
    {
        // CloseWriteEnd skips an end that a test has already closed, which it marks with -1.
        CloseWriteEnd();
        close(m_pipe[0]);
    }

    void Write(const std::string& text)
    {
        ASSERT_EQ(write(m_pipe[1], text.data(), text.size()), ssize_t(text.size()));
    }

    void CloseWriteEnd()
    {
        if (m_pipe[1] >= 0)
        {
            close(m_pipe[1]);
            m_pipe[1] = -1;
        }
    }

    // Polls every millisecond for at most five seconds, because the notifications come
    // asynchronously; false means too few arrived in time.
    bool WaitForNotifications(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (m_notified.load() < count)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    int m_pipe[2] = {-1, -1};
    std::atomic<int> m_notified{0};
};

TEST_F(LineReaderTest, SplitsLinesDropsCarriageReturnsAndNotifiesEachOne)
{
    CLineReader reader(m_pipe[0], [this] { ++m_notified; });
    EXPECT_FALSE(reader.IsTerminal());
    EXPECT_FALSE(reader.TakeLine());

    Write("y\r\nsecond li");
    Write("ne\n\n");
    // Three notifications: "y" with its carriage return dropped, "second line" joined across two
    // writes, and an empty line.
    ASSERT_TRUE(WaitForNotifications(3));

    EXPECT_EQ(reader.TakeLine(), "y");
    EXPECT_EQ(reader.TakeLine(), "second line");
    EXPECT_EQ(reader.TakeLine(), "");
    EXPECT_FALSE(reader.TakeLine());
    // The write end is still open, so an empty queue is not the end of the input.
    EXPECT_FALSE(reader.HasEnded());
}

TEST_F(LineReaderTest, ALastLineWithoutLineEndCountsAndTheEndIsToldOnce)
{
    CLineReader reader(m_pipe[0], [this] { ++m_notified; });

    Write("no");
    CloseWriteEnd();
    // Two notifications: one for the line without a line end, and one for the end of the input.
    ASSERT_TRUE(WaitForNotifications(2));

    EXPECT_FALSE(reader.HasEnded()) << "a line is still waiting";
    EXPECT_EQ(reader.TakeLine(), "no");
    EXPECT_TRUE(reader.HasEnded());
    EXPECT_FALSE(reader.WaitLine());
    // Waiting a little shows that the end is not reported a second time.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_notified.load(), 2);
}

TEST_F(LineReaderTest, WaitLineBlocksUntilALineArrives)
{
    CLineReader reader(m_pipe[0], [] {});
    std::thread writer(
        [this]
        {
            std::this_thread::sleep_for(50ms);
            Write("yes\n");
        });

    EXPECT_EQ(reader.WaitLine(), "yes");
    writer.join();
}

TEST_F(LineReaderTest, DestructionStopsAReaderThatWaitsForInput)
{
    {
        CLineReader reader(m_pipe[0], [this] { ++m_notified; });
        std::this_thread::sleep_for(20ms);
    }
    // Destroying the reader while it waits stops it without calling the callback.
    EXPECT_EQ(m_notified.load(), 0) << "stopping is not the end of the input";
}

// A flood (`yes |`) fills the pipe instead of the program's memory: the reader keeps a few lines
// and reads on only when one is taken.
TEST_F(LineReaderTest, AFloodStaysInThePipeUntilLinesAreTaken)
{
    CLineReader reader(m_pipe[0], [this] { ++m_notified; });
    // Non-blocking writes let the loop stop with EAGAIN once the pipe is full, instead of hanging
    // there.
    ASSERT_EQ(fcntl(m_pipe[1], F_SETFL, O_NONBLOCK), 0);
    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string chunk;
    // Each write is 4096 bytes holding 2048 lines of "y".
    for (int i = 0; i < 2048; ++i)
    {
        chunk += "y\n";
    }
    // The deadline and the 64 MiB cap bound the loop if the reader kept draining the pipe.
    while (std::chrono::steady_clock::now() < deadline && written < (64u << 20))
    {
        const ssize_t count = write(m_pipe[1], chunk.data(), chunk.size());
        if (count < 0 && errno == EAGAIN)
        {
            break;
        }
        written += count > 0 ? std::size_t(count) : 0;
    }
    // Writing had to stop at EAGAIN below 1 MiB, which shows the reader stopped taking input once
    // its queue was full.
    ASSERT_LT(written, 1u << 20) << "the reader keeps reading lines that nobody takes";
    ASSERT_TRUE(WaitForNotifications(int(CLineReader::MaxQueuedLines)));

    for (std::size_t i = 0; i < CLineReader::MaxQueuedLines; ++i)
    {
        EXPECT_EQ(reader.TakeLine(), "y");
    }
    // One more notification after the queue was emptied shows that the reader read on.
    EXPECT_TRUE(WaitForNotifications(int(CLineReader::MaxQueuedLines) + 1))
        << "taking a line lets it read on";
    EXPECT_EQ(reader.WaitLine(), "y");
}

// Cut into lines of the longest length: every byte arrives, and the line after is whole. A line of
// exactly that length is one line, not one and an empty one.
TEST_F(LineReaderTest, AnOverlongLineIsCutIntoLinesOfTheLongestLength)
{
    CLineReader reader(m_pipe[0], [] {});
    std::thread writer(
        [this]
        {
            // 100000 bytes of 'a' with no line end, then a short line, then a line of exactly the
            // longest length.
            Write(std::string(100000, 'a') + "\nb\n" + std::string(CLineReader::MaxLineLength, 'c') +
                  "\nd\n");
            CloseWriteEnd();
        });

    std::size_t pieces = 0;
    std::size_t length = 0;
    std::optional<std::string> line;
    while ((line = reader.WaitLine()) && line->starts_with('a'))
    {
        EXPECT_LE(line->size(), CLineReader::MaxLineLength);
        EXPECT_EQ(line->find_first_not_of('a'), std::string::npos);
        ++pieces;
        length += line->size();
    }
    EXPECT_EQ(length, 100000u);
    // Ceiling division: the number of pieces of at most MaxLineLength bytes that hold all 100000
    // bytes.
    EXPECT_EQ(pieces, (100000u + CLineReader::MaxLineLength - 1) / CLineReader::MaxLineLength);
    EXPECT_EQ(line, "b");
    EXPECT_EQ(reader.WaitLine(), std::string(CLineReader::MaxLineLength, 'c'));
    EXPECT_EQ(reader.WaitLine(), "d");
    EXPECT_FALSE(reader.WaitLine());
    writer.join();
}

// Input without any line end (/dev/zero) fills the pipe like a flood of lines: the reader takes
// no more than its few lines hold, so it stops reading and costs no CPU until a line is taken.
TEST_F(LineReaderTest, InputWithoutLineEndsStaysInThePipeUntilLinesAreTaken)
{
    CLineReader reader(m_pipe[0], [this] { ++m_notified; });
    ASSERT_EQ(fcntl(m_pipe[1], F_SETFL, O_NONBLOCK), 0);
    // Zero bytes contain no newline, so only the length limit can cut them into lines.
    const std::string zeros(4096, '\0');
    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && written < (64u << 20))
    {
        const ssize_t count = write(m_pipe[1], zeros.data(), zeros.size());
        if (count < 0 && errno == EAGAIN)
        {
            break;
        }
        written += count > 0 ? std::size_t(count) : 0;
    }
    ASSERT_LT(written, 1u << 20) << "the reader keeps reading input that nobody asks for";
    ASSERT_TRUE(WaitForNotifications(int(CLineReader::MaxQueuedLines)));
    // The first queued line is a run of zero bytes cut at exactly MaxLineLength.
    EXPECT_EQ(reader.TakeLine(), std::string(CLineReader::MaxLineLength, '\0'));
}

TEST(LineReaderWithoutInput, AClosedDescriptorIsTheEndOfTheInput)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    std::atomic<int> notified{0};
    CLineReader reader(ends[0], [&notified] { ++notified; });

    // The write end was closed before the reader started, so WaitLine returns nothing at once
    // instead of blocking.
    EXPECT_FALSE(reader.WaitLine());
    EXPECT_TRUE(reader.HasEnded());
    close(ends[0]);
}

} // namespace
