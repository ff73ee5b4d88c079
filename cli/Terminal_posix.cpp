#include "cli/Terminal.h"

#include "cipher/Wipe.h"

#include <cerrno>
#include <optional>
#include <csignal>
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

// While the terminal's echo is off for a password: the terminal and its
// settings, so that a signal that stops or ends the program hands the user
// a terminal that echoes again.
int quietFd = -1;
termios quietSaved{};
termios quietSilent{};

extern "C" void GiveEchoBack(int signal)
{
    // tcsetattr and raise are safe in a handler.
    tcsetattr(quietFd, TCSANOW, &quietSaved);
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    struct sigaction ours {};
    sigaction(signal, &deflt, &ours);
    // Ctrl-Z stops the program here and goes on here; Ctrl-\ ends it.
    raise(signal);
    sigaction(signal, &ours, nullptr);
    tcsetattr(quietFd, TCSANOW, &quietSilent);
}

// Holds the echo off for as long as it lives.
class EchoOff {
public:
    EchoOff(int fd, const termios& saved)
    {
        quietFd = fd;
        quietSaved = saved;
        quietSilent = saved;
        quietSilent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        struct sigaction action {};
        action.sa_handler = GiveEchoBack;
        sigemptyset(&action.sa_mask);
        // Raised again inside the handler, so not held back there. After a
        // stop and fg the handler returns into the read of the password,
        // which must go on: only a stop request ends the question.
        action.sa_flags = SA_NODEFER | SA_RESTART;
        for (int k = 0; k < 2; ++k)
            sigaction(Signals[k], &action, &before_[k]);
        tcsetattr(fd, TCSAFLUSH, &quietSilent);
    }
    ~EchoOff()
    {
        tcsetattr(quietFd, TCSAFLUSH, &quietSaved);
        for (int k = 0; k < 2; ++k)
            sigaction(Signals[k], &before_[k], nullptr);
        quietFd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int Signals[2] = {SIGQUIT, SIGTSTP};
    struct sigaction before_[2] {};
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

std::optional<std::string> AskTerminal(std::string_view prompt, bool echo, bool* unheld)
{
    // The bytes typed are the text: nothing is left out.
    if (unheld)
        *unheld = false;
    const Tty tty;
    if (tty.Fd() < 0)
        return std::nullopt;
    termios saved{};
    const bool quiet = !echo && tcgetattr(tty.Fd(), &saved) == 0;
    std::optional<EchoOff> echoOff;
    if (quiet)
        echoOff.emplace(tty.Fd(), saved);
    WriteAll(tty.Fd(), prompt);

    std::string line;
    // Room for any password the rule accepts, so that no reallocation
    // leaves a partial copy behind in freed memory.
    line.reserve(1024);
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(tty.Fd(), &c, 1);
        // EINTR is a stop request, whose handler alone does not restart
        // the read: the question is over unanswered.
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n')
            break;
        line.push_back(c);
    }

    if (quiet) {
        echoOff.reset();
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
