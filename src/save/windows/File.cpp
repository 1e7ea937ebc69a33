// SPDX-License-Identifier: Apache-2.0
#include "File.h"

#include <atomic>

// Win32 groundwork for a save: it creates uniquely named temporaries, writes and copies through
// raw handles, and runs work on a thread with a chosen stack size. Failures travel in different
// forms: HandleSink returns a std::error_code, copyWhole a Win32 code with 0 for success,
// createTemporary an empty name with the cause in GetLastError, and fail throws a SaveError.
// copyWhole writes through a HandleSink, so both share its handling of short writes.
XERCES_CPP_NAMESPACE_USE

namespace zorv::save {

std::string utf8Of(const std::wstring& path)
{
    if (path.empty())
        return std::string();
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminator is counted: a lone U+00E9 gives n = 2. A failed conversion yields an empty
    // string.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void fail(XMLExcepts::Codes code, const char* text, const std::wstring& path, DWORD err, Left left,
          const std::wstring& backup)
{
    // A zero err becomes ERROR_GEN_FAILURE, so that the exception never carries a code that means
    // success.
    throw SaveError(code, text, utf8Of(path), windowsError(err != 0 ? err : ERROR_GEN_FAILURE), left, utf8Of(backup));
}

bool Handle::close()
{
    bool ok = true;
    // CloseHandle releases the handle even when it reports an error, so the
    // seam's failure comes after the real close.
    if (valid()) {
        const BOOL closed = ::CloseHandle(m_h);
        ok = ZORV_WIN32_OP("close", FALSE, closed) != 0;
    }
    // Cleared even after a failed close, so a second call finds nothing to close and returns true.
    m_h = INVALID_HANDLE_VALUE;
    return ok;
}

std::error_code HandleSink::write(const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5
        // GiB takes at least three calls.
        const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD done = 0;
        if (!ZORV_WIN32_OP("write", FALSE, ::WriteFile(m_h, bytes, chunk, &done, nullptr)))
            return windowsError(::GetLastError());
        // A write that succeeds with no progress would otherwise loop forever.
        if (done == 0)
            return windowsError(ERROR_WRITE_FAULT);
        bytes += done;
        count -= done;
    }
    return {};
}

std::error_code HandleSink::restart()
{
    LARGE_INTEGER zero{};
    // SetEndOfFile cuts at the current position, so the pointer has to reach the start first.
    if (!ZORV_WIN32_OP("empty", FALSE, ::SetFilePointerEx(m_h, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(m_h)))
        return windowsError(::GetLastError());
    return {};
}

namespace {

// A security descriptor whose protected DACL grants the process's user all
// access and nobody else anything.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        const bool user = ::GetTokenInformation(token, TokenUser, m_user, sizeof m_user, &size) != 0;
        ::CloseHandle(token);
        if (!user)
            return;
        // The SID lies inside m_user, which therefore has to stay intact until the ACE is built.
        PSID sid = reinterpret_cast<TOKEN_USER*>(m_user)->User.Sid;
        // The descriptor keeps a pointer to m_acl, and m_attributes one to m_sd, so the object
        // must stay in place and outlive the CreateFileW call that uses it. Any step that fails
        // leaves m_ready false.
        m_ready = ::InitializeAcl(reinterpret_cast<PACL>(m_acl), sizeof m_acl, ACL_REVISION) &&
                  ::AddAccessAllowedAce(reinterpret_cast<PACL>(m_acl), ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                  ::InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) &&
                  ::SetSecurityDescriptorDacl(&m_sd, TRUE, reinterpret_cast<PACL>(m_acl), FALSE) &&
                  ::SetSecurityDescriptorControl(&m_sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_sd;
        m_attributes.bInheritHandle = FALSE;
    }

    // Null where it could not be built: the folder's inherited DACL then.
    SECURITY_ATTRIBUTES* get() { return m_ready ? &m_attributes : nullptr; }

private:
    alignas(8) unsigned char m_user[256] = {};
    alignas(8) unsigned char m_acl[256] = {};
    SECURITY_DESCRIPTOR m_sd{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ready = false;
};

} // namespace

// The name is appended to `dir` as it stands, so `dir` must end with a separator.
std::wstring createTemporary(const std::wstring& dir, DWORD attributes, DWORD flags, Handle& h, Access access)
{
    OwnerOnlySecurity ownerOnly;
    SECURITY_ATTRIBUTES* security = access == Access::OwnerOnly ? ownerOnly.get() : nullptr;
    // The process, a count of its temporaries and the clock make clashes
    // rare; CREATE_NEW refuses the ones that happen.
    static std::atomic<unsigned long> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        // Only the counter's low 24 bits are used: 0x12345678 contributes 3430008.
        const std::wstring name = dir + L".zorv-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(made.fetch_add(1)) + L"-" +
                                  std::to_wstring(static_cast<unsigned long long>(now.QuadPart) & 0xFFFFFF) + L".tmp";
        // Share mode 0 keeps the file from being opened again while this handle is open.
        h.reset(ZORV_WIN32_OP("create", INVALID_HANDLE_VALUE,
                              ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0,
                                            security, CREATE_NEW, attributes | flags, nullptr)));
        if (h.valid())
            return name;
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            ::SetLastError(err);
            return std::wstring();
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return std::wstring();
}

std::wstring systemTemporaryDirectory()
{
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    // For a buffer too small, GetTempPathW returns the size it needs, not a length. On success the
    // path ends with a backslash, as createTemporary needs.
    if (n == 0 || n > MAX_PATH)
        return std::wstring();
    return std::wstring(base, n);
}

// Only `from` is rewound; `to` is written from its current position and not cut afterwards.
DWORD copyWhole(HANDLE from, HANDLE to)
{
    LARGE_INTEGER zero{};
    if (!ZORV_WIN32_OP("rewind", FALSE, ::SetFilePointerEx(from, zero, nullptr, FILE_BEGIN)))
        return ::GetLastError();
    HandleSink sink(to);
    unsigned char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ZORV_WIN32_OP("read", FALSE, ::ReadFile(from, buffer, sizeof buffer, &got, nullptr)))
            return ::GetLastError();
        // A successful read of zero bytes marks the end of the file.
        if (got == 0)
            return 0;
        if (const std::error_code e = sink.write(buffer, got))
            return static_cast<DWORD>(e.value());
    }
}

namespace {

struct ThreadJob {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI runThreadJob(LPVOID p)
{
    const ThreadJob* job = static_cast<const ThreadJob*>(p);
    job->work(job->context);
    return 0;
}

} // namespace

// False means that `work` never ran. An exception must not leave `work`, since nothing on the new
// thread catches it.
bool runOnStackOf(std::size_t bytes, void (*work)(void*), void* context)
{
    ThreadJob job{work, context};
    // With this flag `bytes` sets the reserved stack, not the part committed at the start. `job`
    // lives in this frame, which the unlimited wait below keeps alive until the thread ends.
    HANDLE thread = ::CreateThread(nullptr, bytes, runThreadJob, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return true;
}

} // namespace zorv::save
