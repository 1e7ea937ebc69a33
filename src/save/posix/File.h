// SPDX-License-Identifier: Apache-2.0
// Descriptors for the POSIX ways: ownership, complete writes, the
// temporary's sink, the lock of a file written in place.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include <sys/types.h>

#include "Serialize.h"

namespace zorv::save::posix {

inline std::error_code errnoCode(int err) { return {err, std::generic_category()}; }

// Throws SaveError for the errno value `err`.
[[noreturn]] void throwIo(XERCES_CPP_NAMESPACE::XMLExcepts::Codes code, const char* text, const std::string& path,
                          int err);

// close() releases the descriptor even when it reports an error; 0, or the
// errno value of the failure (EINTR is none).
int closeFd(const char* name, int fd);

// An owned descriptor, closed at destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Writes all `n` bytes to `fd`, waiting (poll) where a non-blocking
// descriptor is full; 0, or the errno value of the failure.
int writeAll(const char* name, int fd, const unsigned char* p, std::size_t n);

// Copies `from` from its start into `to` at `to`'s position (or at `at`,
// when not negative); 0, or the errno value of the failure, with `readFailed`
// telling which side failed.
int copyFile(const char* readName, const char* writeName, int from, int to, off_t at, bool& readFailed);

// How long a save waits for a lock that another process holds on the file it
// writes, before it gives up with the file unchanged.
constexpr int kLockWaitSeconds = 5;

// The exclusive open file description lock (F_OFD_SETLK) on all of a file
// written in place or through a descriptor: such locks exclude one another
// between processes and between threads, so that two saves into one file
// end as one whole document. Released (F_UNLCK) at destruction, before the
// descriptor is closed, so that a process forked meanwhile, which shares the
// open file description, keeps nothing.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { unlock(); }

    // Takes it on the file open as `fd`, waiting for another's lock at most
    // kLockWaitSeconds, signals or not. 0, the lock held; EWOULDBLOCK when
    // another process still holds one; EDEADLK when this process holds a
    // lock of its own (fcntl, lockf) on the file, found at once, which no
    // wait would end; ENOLCK for a file system that keeps no such locks; or
    // the errno value of another failure.
    int lock(int fd);
    void unlock();

private:
    int m_fd = -1;
};

// The temporary's sink: complete writes, and every megabyte a hint to the
// kernel to start writing the pages to the disk, so that the disk works
// while the serializer does and the fsync that ends the writing finds
// little left to do.
class FdSink final : public TemporarySink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    std::error_code write(const unsigned char* bytes, std::size_t count) override;
    std::error_code restart() override;

private:
    int m_fd;
    std::size_t m_written = 0;
    std::size_t m_writebackFrom = 0;
    bool m_writeback = true;
};

} // namespace zorv::save::posix
