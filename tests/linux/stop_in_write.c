/* Preloaded into morvane-cli by the kill tests: stops the process inside
 * one write to a regular file, after part of its bytes, so that the test
 * can kill it there. A kill on its own lands between system calls, and a
 * write cut short is what a kill during a busy disk leaves.
 *
 * MORVANE_STOP_AT="K B": the K-th write to a regular file (counting from
 * 1) writes its first B bytes (at most all of them) and the process then
 * stops itself with SIGSTOP. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static long writes_seen;

/* The number of bytes to let through, or -1 to pass the write on whole. */
static long cut_for(int fd, size_t len)
{
    struct stat st;
    const char *spec = getenv("MORVANE_STOP_AT");
    long k, b;
    if (!spec || sscanf(spec, "%ld %ld", &k, &b) != 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (++writes_seen != k)
        return -1;
    return b < (long)len ? b : (long)len;
}

static ssize_t real_write(int fd, const void *buf, size_t len)
{
    static ssize_t (*next)(int, const void *, size_t);
    if (!next)
        next = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    return next(fd, buf, len);
}

ssize_t write(int fd, const void *buf, size_t len)
{
    const long cut = cut_for(fd, len);
    if (cut < 0)
        return real_write(fd, buf, len);
    if (cut > 0)
        real_write(fd, buf, (size_t)cut);
    raise(SIGSTOP);
    /* Only a test that forgot its SIGKILL gets here. */
    _exit(99);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    static ssize_t (*next)(int, const struct iovec *, int);
    size_t len = 0;
    int k;
    for (k = 0; k < count; ++k)
        len += iov[k].iov_len;
    const long cut = cut_for(fd, len);
    if (cut < 0) {
        if (!next)
            next = (ssize_t(*)(int, const struct iovec *, int))dlsym(RTLD_NEXT, "writev");
        return next(fd, iov, count);
    }
    long left = cut;
    for (k = 0; k < count && left > 0; ++k) {
        const size_t n = iov[k].iov_len < (size_t)left ? iov[k].iov_len : (size_t)left;
        real_write(fd, iov[k].iov_base, n);
        left -= (long)n;
    }
    raise(SIGSTOP);
    _exit(99);
}
