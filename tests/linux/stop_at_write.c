/* A test shim, preloaded into the program under test: it lets a set number
 * of bytes be written to one file, then stops the whole process with
 * SIGSTOP: inside the write that goes past that number, the bytes before it
 * written and the rest not, or before the next write or the file's close
 * when the number falls between writes. A test then finds the run held at
 * a point it chose, however fast or slow the machine, and acts (a signal, a
 * kill, a display taken away) before it sends SIGCONT. A write cut short is
 * also what a kill during a busy disk leaves behind.
 *
 *   MORVANE_STOP_FILE   the file whose writes count
 *   MORVANE_STOP_AFTER  how many of its bytes are written before the stop
 *
 * Only the first crossing stops; writes to any other file pass untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static dev_t stop_dev;
static ino_t stop_ino;
static long long stop_after = -1;
static long long written;
/* The descriptor the counted writes went through, whose close may stop. */
static int writer = -1;

static void resolve(void);

__attribute__((constructor)) static void read_settings(void)
{
    resolve();
    const char* file = getenv("MORVANE_STOP_FILE");
    const char* after = getenv("MORVANE_STOP_AFTER");
    struct stat st;
    if (file == NULL || after == NULL || stat(file, &st) != 0)
        return;
    stop_dev = st.st_dev;
    stop_ino = st.st_ino;
    stop_after = atoll(after);
}

static int counts(int fd)
{
    struct stat st;
    return stop_after >= 0 && written <= stop_after && fstat(fd, &st) == 0 && st.st_dev == stop_dev &&
           st.st_ino == stop_ino;
}

/* How many of the next count bytes may go before the stop; count when the
 * stop is not within them. */
static size_t before_stop(size_t count)
{
    const long long left = stop_after - written;
    return left < (long long)count ? (size_t)left : count;
}

static void stop_here(void)
{
    const int saved = errno;
    stop_after = -1;
    raise(SIGSTOP);
    errno = saved;
}

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef int (*close_fn)(int);

static write_fn next_write;
static pwrite_fn next_pwrite;
static pwrite_fn next_pwrite64;
static close_fn next_close;

/* The C library's own calls behind the wrappers, looked up together. The
 * constructor does it, and so does the first wrapper called before it:
 * another library's constructor may write or close first. */
static void resolve(void)
{
    if (next_close != NULL)
        return;
    next_write = (write_fn)dlsym(RTLD_NEXT, "write");
    next_pwrite = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite");
    next_pwrite64 = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite64");
    next_close = (close_fn)dlsym(RTLD_NEXT, "close");
}

/* One write of the program's, through the call it made: next is NULL for a
 * plain write, which takes no offset. */
static ssize_t pass_on(pwrite_fn next, int fd, const void* buf, size_t count, off_t offset)
{
    return next == NULL ? next_write(fd, buf, count) : next(fd, buf, count, offset);
}

static ssize_t gated(pwrite_fn next, int fd, const void* buf, size_t count, off_t offset)
{
    if (!counts(fd))
        return pass_on(next, fd, buf, count, offset);
    writer = fd;
    const size_t first = before_stop(count);
    ssize_t done = 0;
    if (first > 0) {
        done = pass_on(next, fd, buf, first, offset);
        if (done > 0)
            written += done;
        if (first == count || done < (ssize_t)first)
            return done;
    }
    stop_here();
    const ssize_t rest = pass_on(next, fd, (const char*)buf + first, count - first, offset + (off_t)first);
    if (rest > 0)
        written += rest;
    return rest < 0 ? (done > 0 ? done : rest) : done + rest;
}

/* A stop at the very end of the file's writes comes when the file is
 * closed: the run has written everything but not yet said it is done. */
static void stop_at_close(int fd)
{
    if (fd >= 0 && fd == writer && counts(fd) && written == stop_after)
        stop_here();
}

int close(int fd)
{
    resolve();
    stop_at_close(fd);
    return next_close(fd);
}

ssize_t write(int fd, const void* buf, size_t count)
{
    resolve();
    return gated(NULL, fd, buf, count, 0);
}

/* The runs write at offsets, through pwrite or its other name, pwrite64,
 * whichever the C library's headers pick. */
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    resolve();
    return gated(next_pwrite, fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
{
    resolve();
    return gated(next_pwrite64, fd, buf, count, offset);
}
