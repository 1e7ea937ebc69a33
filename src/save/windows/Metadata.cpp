// SPDX-License-Identifier: Apache-2.0
#include "Metadata.h"

namespace zorv::save {

// Reads a file's attributes and its security descriptor, kept as one block of bytes that the other
// two functions work from without going back to the file. The owner in it is compared with the
// caller's token, and of the rest only the DACL goes onto the new file. An empty block means it
// could not be read: the owner then counts as the caller, and no DACL is set.
WindowsMetadata readMetadata(const std::wstring& target, DWORD attributes)
{
    WindowsMetadata m;
    m.attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                      DACL_SECURITY_INFORMATION;
    // This call has no buffer and is expected to fail; only the size it leaves in `needed`
    // matters.
    DWORD needed = 0;
    ::GetFileSecurityW(target.c_str(), what, nullptr, 0, &needed);
    if (needed == 0)
        return m;
    m.security.resize(needed);
    // A descriptor that grew since the size was asked fails here; clearing keeps the zeroed bytes
    // from passing for one.
    if (!::GetFileSecurityW(target.c_str(), what, m.security.data(), needed, &needed))
        m.security.clear();
    return m;
}

bool ownedByAnother(const WindowsMetadata& metadata)
{
    if (metadata.security.empty())
        return false;
    auto* sd = const_cast<unsigned char*>(metadata.security.data());
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // `owner` points into `metadata.security`, so it is not freed.
    if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr)
        return false;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // The caller's own file is one owned by its user or by the token's
    // default owner: an elevated process creates its files owned by the
    // Administrators group, and those are as much its own.
    alignas(8) unsigned char user[256];
    alignas(8) unsigned char defaultOwner[256];
    DWORD size = 0;
    bool another = false;
    if (::GetTokenInformation(token, TokenUser, user, sizeof user, &size)) {
        another = !::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        // If this query fails, the mismatch with the user stands and the answer stays true.
        if (another && ::GetTokenInformation(token, TokenOwner, defaultOwner, sizeof defaultOwner, &size))
            another = !::EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(defaultOwner)->Owner);
    }
    ::CloseHandle(token);
    return another;
}

DWORD applyDacl(HANDLE file, const WindowsMetadata& metadata)
{
    if (metadata.security.empty())
        return 0;
    auto* sd = const_cast<unsigned char*>(metadata.security.data());
    if (ZORV_WIN32_OP("set security", FALSE, ::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, sd)))
        return 0;
    const DWORD err = ::GetLastError();
    return err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ? 0 : err;
}

} // namespace zorv::save
