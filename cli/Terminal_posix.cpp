#include "cli/Terminal.h"

#include "cipher/Wipe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A terminal that hung up or a closed pipe: the run goes on
        // without its messages.
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The controlling terminal, open while a question is asked.
class Tty {
public:
    Tty()
        : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~Tty()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    int Fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

void Say(std::string_view text)
{
    WriteAll(STDERR_FILENO, text);
}

std::size_t ErrorColumns()
{
    if (isatty(STDERR_FILENO) != 1)
        return 0;
    winsize size{};
    // A terminal that does not tell its width gets the customary 80.
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

bool HaveTerminal()
{
    return Tty().Fd() >= 0;
}

std::optional<std::string> AskTerminal(std::string_view prompt, bool echo)
{
    const Tty tty;
    if (tty.Fd() < 0)
        return std::nullopt;
    termios saved{};
    const bool quiet = !echo && tcgetattr(tty.Fd(), &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(tty.Fd(), TCSAFLUSH, &silent);
    }
    WriteAll(tty.Fd(), prompt);

    std::string line;
    // Room for any password the rule accepts, so that no reallocation
    // leaves a partial copy behind in freed memory.
    line.reserve(1024);
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(tty.Fd(), &c, 1);
        // EINTR is a stop request: the question is over unanswered.
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n')
            break;
        line.push_back(c);
    }

    if (quiet) {
        tcsetattr(tty.Fd(), TCSAFLUSH, &saved);
        // The Enter the user typed was not echoed either.
        WriteAll(tty.Fd(), "\n");
    }
    if (ended) {
        // What was typed before the end is not an answer, and may be half a
        // password.
        cipher::SecureWipe(line);
        return std::nullopt;
    }
    return line;
}

} // namespace cli
