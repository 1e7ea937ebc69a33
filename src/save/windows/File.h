// SPDX-License-Identifier: Apache-2.0
// Windows: handles, errors and paths of a save, the temporary's sink, the
// bounded wait on a sharing violation, and the fault seam for the Win32 calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>
#include <thread>

#include "FileFaults.h"
#include "SaveError.h"
#include "Serialize.h"
#include "Win32.h"

// The seam for Win32 calls, which report a failure by their result and
// GetLastError(): with ZORV_FILE_FAULTS, an operation the test fails sets
// the last error to the test's code and gives `failure` without running.
#if defined(ZORV_FILE_FAULTS)
namespace zorv::save {
inline bool failedWin32(const char* operation)
{
    if (const int err = ::zorv::faults::fileFault(operation, -1)) {
        ::SetLastError(static_cast<DWORD>(err));
        return true;
    }
    return false;
}
} // namespace zorv::save
#define ZORV_WIN32_OP(name, failure, call) (::zorv::save::failedWin32(name) ? (failure) : (call))
#else
#define ZORV_WIN32_OP(name, failure, call) ((void)(name), (call))
#endif

namespace zorv::save {

// How long a sharing violation (a virus scanner, an indexer, a backup
// program holding the file for a moment) is retried before it is reported.
constexpr std::chrono::milliseconds kSharingRetry{2000};
constexpr std::chrono::milliseconds kSharingPause{50};

inline std::error_code windowsError(DWORD code)
{
    return std::error_code(static_cast<int>(code), std::system_category());
}

// UTF-8 of a UTF-16 path, for messages.
std::string utf8Of(const std::wstring& path);

// A failed operation: SaveError with the Windows error code.
[[noreturn]] void fail(XERCES_CPP_NAMESPACE::XMLExcepts::Codes code, const char* text, const std::wstring& path,
                       DWORD err, Left left = Left::Unchanged, const std::wstring& backup = {});

class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void reset(HANDLE h)
    {
        close();
        m_h = h;
    }
    // CloseHandle; false (GetLastError() says why) when it failed.
    bool close();

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// Calls `attempt` until it succeeds, or fails with anything but a sharing
// or lock violation, or kSharingRetry has passed; the last error stays in
// GetLastError().
template <class Attempt>
bool retryingSharing(Attempt&& attempt)
{
    const auto until = std::chrono::steady_clock::now() + kSharingRetry;
    for (;;) {
        if (attempt())
            return true;
        const DWORD err = ::GetLastError();
        if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) ||
            std::chrono::steady_clock::now() >= until) {
            ::SetLastError(err);
            return false;
        }
        std::this_thread::sleep_for(kSharingPause);
    }
}

// Bytes into a file handle at its position.
class HandleSink final : public TemporarySink {
public:
    explicit HandleSink(HANDLE h) : m_h(h) {}
    std::error_code write(const unsigned char* bytes, std::size_t count) override;
    std::error_code restart() override;

private:
    HANDLE m_h;
};

// How a temporary's DACL starts.
enum class Access {
    OwnerOnly, // the caller's account alone, inheriting nothing from the folder
    Inherited, // what a plain create in the folder gives (the new file it becomes)
};

// Creates a new file with a name no other save picks in `dir` (a path
// ending in a separator) with CREATE_NEW, which never opens a file that is
// there; its name, or empty (GetLastError() says why). OwnerOnly keeps
// every other account out of it until it takes the old file's DACL, as the
// POSIX temporaries are 0600.
std::wstring createTemporary(const std::wstring& dir, DWORD attributes, DWORD flags, Handle& h,
                             Access access = Access::OwnerOnly);

// %TEMP% (GetTempPathW), ending in a separator; empty where there is none.
std::wstring systemTemporaryDirectory();

// Copies all of `from`, from its start, into `to` at its position; 0 or the
// Windows error of the failure.
DWORD copyWhole(HANDLE from, HANDLE to);

} // namespace zorv::save
