// SPDX-License-Identifier: Apache-2.0
#include "File.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "FileFaults.h"
#include "SaveError.h"

// Carries a save's bytes to descriptors and reports failures as values. The low-level steps return
// 0 or an errno value, which throwIo turns into an exception and FdSink into an error_code.
// FdSink::write and a copyFile without an offset both go through writeAll, and so share its
// retries and waiting. Separately, runOnStackOf runs a callback on a thread with a stack of the
// requested size and waits for it to end.
XERCES_CPP_NAMESPACE_USE

namespace zorv::save::posix {

void throwIo(XMLExcepts::Codes code, const char* text, const std::string& path, int err)
{
    throwSaveError(code, text, path, errnoCode(err));
}

int closeFd(const char* name, int fd)
{
    // The seam's failure comes after the real close.
    const int closed = ::close(fd);
    // EINTR is not retried: the number is already free, and a second close could hit a file
    // another thread has just opened.
    if (ZORV_FILE_OP(name, closed) != 0 && errno != EINTR)
        return errno;
    return 0;
}

void Fd::reset(int fd)
{
    // Move assignment releases its source before calling this, so an Fd moved onto itself finds -1
    // here and closes nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int writeAll(const char* name, int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ZORV_FILE_OP_ON(name, fd, ::write(fd, p, n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            // The wait has no time limit. When a pipe's reader goes away poll returns too, and the
            // next write reports the error.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor (a pipe the reader empties
                // slowly): wait until it takes more.
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                    return errno;
                continue;
            }
            return errno;
        }
        // No progress and no error would otherwise loop forever.
        if (w == 0)
            return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int copyFile(const char* readName, const char* writeName, int from, int to, off_t at, bool& readFailed)
{
    unsigned char buffer[64 * 1024];
    readFailed = false;
    for (off_t offset = 0;;) {
        // pread leaves the position of `from` alone, so the copy starts at byte 0 wherever that
        // descriptor stands.
        const ssize_t n = ZORV_FILE_OP_ON(readName, from, ::pread(from, buffer, sizeof buffer, offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            readFailed = true;
            return errno;
        }
        if (n == 0)
            return 0;
        if (at >= 0) {
            for (ssize_t done = 0; done < n;) {
                // With `at` 100, in the second full buffer (offset 65536) after a short write of
                // 1000 bytes, the next write goes to 100 + 65536 + 1000 = 66636.
                const ssize_t w = ZORV_FILE_OP_ON(
                    writeName, to, ::pwrite(to, buffer + done, static_cast<std::size_t>(n - done), at + offset + done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return errno;
                if (w == 0)
                    return EIO;
                done += w;
            }
        } else if (const int err = writeAll(writeName, to, buffer, static_cast<std::size_t>(n))) {
            return err;
        }
        offset += n;
    }
}

int FileLock::lock(int fd)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kLockWaitSeconds);
    long delayNs = 1000000;
    for (;;) {
        // The zeroed fields matter: start 0 and length 0 cover the whole file however far it
        // grows, and the F_OFD commands demand a zero l_pid.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (ZORV_FILE_OP_ON("lock", fd, ::fcntl(fd, F_OFD_SETLK, &lock)) == 0) {
            m_fd = fd;
            return 0;
        }
        if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)
            return ENOLCK; // a kernel or file system without these locks
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return errno;
        // Held. A lock of this very process (a classic one: an open file
        // description lock reports no process) would never end.
        struct flock holder {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid == ::getpid())
            return EDEADLK;
        // Checked only after an attempt, so the lock is tried at least once.
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        // A signal cuts a pause short; the deadline holds either way.
        const long leftNs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count());
        const timespec pause{0, delayNs < leftNs ? delayNs : leftNs};
        ::nanosleep(&pause, nullptr);
        // Pauses run 1, 2, 4, 8, 16, 32, then 64 ms and stay there, each cut to the time left.
        if (delayNs < 50000000)
            delayNs *= 2;
    }
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    (void)::fcntl(m_fd, F_OFD_SETLK, &lock);
    m_fd = -1;
}

std::error_code FdSink::write(const unsigned char* bytes, std::size_t count)
{
    if (const int err = writeAll("write", m_fd, bytes, count))
        return errnoCode(err);
    m_written += count;
#if defined(SYNC_FILE_RANGE_WRITE)
    // Two writes of 600000 bytes give one hint, after the second, for bytes 0 to 1200000; the next
    // range starts there. A refused hint stops later ones but does not fail the write.
    constexpr std::size_t kChunk = 1 << 20;
    if (m_writeback && m_written - m_writebackFrom >= kChunk) {
        if (ZORV_FILE_OP("write-back", ::sync_file_range(m_fd, static_cast<off_t>(m_writebackFrom),
                                                         static_cast<off_t>(m_written - m_writebackFrom),
                                                         SYNC_FILE_RANGE_WRITE)) != 0)
            m_writeback = false; // only a hint
        m_writebackFrom = m_written;
    }
#endif
    return {};
}

std::error_code FdSink::restart()
{
    if (ZORV_FILE_OP("empty", ::ftruncate(m_fd, 0)) != 0)
        return errnoCode(errno);
    // Truncating does not move the position: without the rewind the next write would land at the
    // old offset and leave a hole of zeros before it.
    if (ZORV_FILE_OP("rewind", ::lseek(m_fd, 0, SEEK_SET)) != 0)
        return errnoCode(errno);
    m_written = m_writebackFrom = 0;
    return {};
}

} // namespace zorv::save::posix

namespace zorv::save {
namespace {

struct Job {
    void (*work)(void*);
    void* context;
};

void* runJob(void* p)
{
    const Job* job = static_cast<const Job*>(p);
    job->work(job->context);
    return nullptr;
}

} // namespace

bool runOnStackOf(std::size_t bytes, void (*work)(void*), void* context)
{
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
        return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // Rounded up to whole pages, since some systems refuse other stack sizes: 10000 bytes with
    // 4096-byte pages become 12288.
    bytes = (bytes + unit - 1) / unit * unit;
    Job job{work, context};
    pthread_t thread;
    const bool started = ::pthread_attr_setstacksize(&attr, bytes) == 0 &&
                         ::pthread_create(&thread, &attr, runJob, &job) == 0;
    ::pthread_attr_destroy(&attr);
    // `job` lives on this stack and the new thread reads it, so the join must come before the
    // return. False means that `work` never ran.
    if (started)
        ::pthread_join(thread, nullptr);
    return started;
}

} // namespace zorv::save
