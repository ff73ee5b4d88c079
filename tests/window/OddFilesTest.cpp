// Paths that name something other than a file with bytes at offsets.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// A disk as the target: no note can be kept for a device, so a run cut
// short there could never be finished. The window says so in a box of its
// own before "Proceed?", and the run then goes as on any file. The disk is
// a loop device over an image, which takes the administrator, as the
// tests' machines are; elsewhere the test fails and says why.
TEST_F(OddFilesTest, ADiskIsRunAfterAWarningThatARunCutShortCannotBeFinished)
{
    const std::string image = dir("disk.img");
    const Bytes bytes = Pattern(64 * 1024, 6);
    WriteFile(image, bytes);
    std::string device;
    if (FILE* out = ::popen(("losetup --find --show '" + image + "' 2>&1").c_str(), "r")) {
        char line[256] = {};
        while (std::fgets(line, sizeof line, out))
            device += line;
        ::pclose(out);
    }
    while (!device.empty() && device.back() == '\n')
        device.pop_back();
    ASSERT_EQ(device.rfind("/dev/loop", 0), 0u) << "no loop device for the test's disk: " << device;
    struct Detach {
        std::string device;
        ~Detach() { (void)std::system(("losetup -d " + device).c_str()); }
    } detach{device};

    form->TargetPath = device;
    answerer.Expect("Morvane", cipher::MsgNoNoteHere, Press::Ok);
    RunToCompletion(form->Button2, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(ReadFile(device), RefInvert(bytes));
}
