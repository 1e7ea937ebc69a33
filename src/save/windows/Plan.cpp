// SPDX-License-Identifier: Apache-2.0
#include "Plan.h"

#include <cwchar>

XERCES_CPP_NAMESPACE_USE

namespace zorv::save {
namespace {

std::wstring fullPath(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, ::GetLastError(), Left::Unchanged);
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(got < n ? got : 0);
    return full;
}

bool startsWith(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, std::wcslen(prefix), prefix) == 0; }

} // namespace

std::wstring longPathForm(const std::wstring& full)
{
    // MAX_PATH counts the terminating NUL; a folder's path must also leave
    // room for an 8.3 name (CreateDirectory's rule), hence the margin.
    if (full.size() < MAX_PATH - 12 || startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\"))
        return full;
    if (startsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A \\.\ path that names a drive's file system (\\.\C:\dir\f.xml)
// rather than a device of its own: its files are files.
bool namesADrive(const std::wstring& rest)
{
    return rest.size() >= 3 && ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
           rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'/');
}

bool isDeviceName(const std::wstring& path)
{
    // In the \\?\ form every name is taken as it is: NUL there is a file
    // called NUL.
    if (startsWith(path, L"\\\\?\\") || startsWith(path, L"//?/"))
        return false;
    if (startsWith(path, L"\\\\.\\") || startsWith(path, L"//./"))
        return !namesADrive(path.substr(4));
    const std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    if (name == L"NUL" || name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"CONIN$" || name == L"CONOUT$")
        return true;
    return name.size() == 4 && (startsWith(name, L"COM") || startsWith(name, L"LPT")) && name[3] >= L'1' &&
           name[3] <= L'9';
}

WindowsPlan planWindowsSave(const std::wstring& given)
{
    WindowsPlan plan;
    plan.given = given;
    if (isDeviceName(given)) {
        plan.way = Way::Device;
        plan.target = given;
        plan.exists = true;
        return plan;
    }
    plan.target = longPathForm(fullPath(given));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!ZORV_WIN32_OP("look", FALSE, ::GetFileAttributesExW(plan.target.c_str(), GetFileExInfoStandard, &data))) {
        const DWORD err = ::GetLastError();
        // Not looked at, so not touched either, whatever is there.
        if (err != ERROR_FILE_NOT_FOUND)
            fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, err, Left::Unchanged);
        return plan;
    }
    plan.exists = true;
    plan.attributes = data.dwFileAttributes;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, ERROR_DIRECTORY);
    // The rule of a plain save: a read-only file is not written.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, ERROR_ACCESS_DENIED);
    Handle info;
    info.reset(::CreateFileW(plan.target.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION about{};
    if (info.valid() && ::GetFileInformationByHandle(info.get(), &about))
        plan.links = about.nNumberOfLinks;
    if (plan.links > 1)
        plan.way = Way::InPlace;
    return plan;
}

} // namespace zorv::save
