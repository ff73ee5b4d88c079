// Runs a command and writes its peak resident memory (KiB) to a file:
//
//   peak_memory OUTPUT PROGRAM [ARGS...]
//
// The benchmark cannot take that figure from its own children: a process
// keeps the largest resident size it ever had, across exec, and a child the
// benchmark spawns starts out sharing or copying the benchmark's large
// memory. This small program's fork starts from its own few pages instead.
// It links nothing beyond the C library for the same reason.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 125;
    const pid_t pid = fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 125;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr)
        return 125;
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    if (std::fclose(out) != 0)
        return 125;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
