// Paths that name something other than a file with bytes at offsets.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace test;

namespace {

// A bound socket leaves its name in the folder; the descriptor can go.
void MakeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

class OddFilesTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        fifo = dir("pipe");
        socket = dir("sock");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        MakeSocket(socket);
        WriteFile(target, original);
        WriteFile(key, Pattern(5000, 2));
    }

    std::string fifo, socket;
    std::string target = dir("target.bin");
    std::string key = dir("key.bin");
    Bytes original = Pattern(5000);
};

} // namespace

// Opening a FIFO waits for a writer that never comes; the window would be
// frozen for good. Both are refused at once, as any file that cannot be
// opened is.
TEST_F(OddFilesTest, AFifoOrASocketIsRefusedWithoutWaiting)
{
    struct Row {
        forms::TButton* command;
        std::string target, key;
        const char* message;
    };
    const Row rows[] = {
        {form->Button2, fifo, "", cipher::MsgCannotLoad},
        {form->Button5, socket, "", cipher::MsgCannotLoad},
        {form->Button3, fifo, key, cipher::MsgCannotLoadTarget},
        {form->Button3, socket, key, cipher::MsgCannotLoadTarget},
        {form->Button3, target, fifo, cipher::MsgCannotLoadKey},
        {form->Button3, target, socket, cipher::MsgCannotLoadKey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("target \"" + row.target + "\", key \"" + row.key + "\"");
        form->TargetPath = row.target;
        form->KeyPath = row.key;
        RunToRefusal(row.command, row.message);
    }
    EXPECT_EQ(ReadFile(target), original);
}

// A character device opens at once and measures 0 bytes: the run has nothing
// to do and says it is done.
TEST_F(OddFilesTest, ACharacterDeviceIsAnEmptyFile)
{
    form->TargetPath = "/dev/null";
    RunToCompletion(form->Button2, 0);
}
