// SPDX-License-Identifier: Apache-2.0
// Windows: saveToPath and saveToWidePath, the plan (Plan.h) carried
// out, one function a way.
//
//   Rename   the temporary is created beside the target with CREATE_NEW and
//            the old file's attributes, written, given the old file's DACL,
//            flushed (FlushFileBuffers), closed and moved over the target with
//            MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH). A failed save
//            leaves the old file as it was and removes the temporary.
//   InPlace  a file with several hard links, one another user owns, or one
//            whose folder refuses the temporary or the rename: the document
//            goes whole into a temporary in %TEMP% first; then, with the
//            file locked (LockFileEx, exclusive: a second saver waits), its
//            new size is reserved while the old content is still there, the
//            old content is copied into a backup beside it (or in %TEMP%),
//            the new content written and flushed, and the backup removed. A
//            failure after the file was touched puts the backup back; should
//            that fail too, the message names the backup.
//   Device   NUL, CON, a \\.\ path (a pipe): the document goes whole into a
//            temporary in %TEMP% first, then is copied into the device.
// A sharing violation is retried for kSharingRetry (File.h).

#include "File.h"
#include "Metadata.h"
#include "Plan.h"
#include "Save.h"
#include "Serialize.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::save {
namespace {

// Errors by which a folder or a rename refuses what a write in place may
// still do.
bool refused(DWORD err) { return err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT; }

std::wstring directoryOf(const std::wstring& full)
{
    const std::size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}

// A named file removed at destruction unless kept.
struct NamedFile {
    std::wstring name;
    bool keep = false;
    NamedFile() = default;
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    ~NamedFile()
    {
        if (!name.empty() && !keep)
            (void)ZORV_WIN32_OP("delete", FALSE, ::DeleteFileW(name.c_str()));
    }
};

void serializeInto(const Document& document, HANDLE h, const std::wstring& given)
{
    HandleSink sink(h);
    serialize(document, sink, utf8Of(given));
    if (!ZORV_WIN32_OP("flush", FALSE, ::FlushFileBuffers(h)))
        fail(XMLExcepts::File_CouldNotWriteToFile, "cannot flush the new file for", given, ::GetLastError());
}

// The document, whole, in a temporary of %TEMP% that goes when closed.
void writeSystemTemporary(const Document& document, const std::wstring& given, Handle& temp)
{
    const std::wstring dir = systemTemporaryDirectory();
    if (dir.empty() || createTemporary(dir, FILE_ATTRIBUTE_TEMPORARY, FILE_FLAG_DELETE_ON_CLOSE, temp).empty())
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file for", given,
             dir.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError());
    serializeInto(document, temp.get(), given);
}

void saveToDevice(const Document& document, const WindowsPlan& plan)
{
    Handle temp;
    writeSystemTemporary(document, plan.given, temp);
    Handle out;
    if (!retryingSharing([&] {
            out.reset(
                ZORV_WIN32_OP("open", INVALID_HANDLE_VALUE,
                              ::CreateFileW(plan.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
            return out.valid();
        }))
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", plan.given, ::GetLastError());
    if (const DWORD err = copyWhole(temp.get(), out.get()))
        fail(XMLExcepts::File_CouldNotWriteToFile, "cannot write", plan.given, err, Left::PartWritten);
}

// Sets the end of `h` at `size`.
bool setSize(HANDLE h, LONGLONG size)
{
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return ZORV_WIN32_OP("set size", FALSE, ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h)) != 0;
}

bool rewind(HANDLE h)
{
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0;
}

void saveInPlace(const Document& document, const WindowsPlan& plan)
{
    Handle temp;
    writeSystemTemporary(document, plan.given, temp);
    LARGE_INTEGER newSize{};
    if (!::GetFileSizeEx(temp.get(), &newSize))
        fail(XMLExcepts::File_CouldNotReadFromFile, "cannot read the new file for", plan.given, ::GetLastError());

    // Others may go on reading; a second saver opens it too and waits at the
    // lock.
    Handle out;
    if (!retryingSharing([&] {
            out.reset(ZORV_WIN32_OP("open", INVALID_HANDLE_VALUE,
                                    ::CreateFileW(plan.target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr)));
            return out.valid();
        }))
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", plan.given, ::GetLastError());
    OVERLAPPED whole{};
    if (!ZORV_WIN32_OP("lock", FALSE, ::LockFileEx(out.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)))
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot lock", plan.given, ::GetLastError());
    struct Unlock {
        HANDLE h;
        ~Unlock()
        {
            OVERLAPPED o{};
            ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &o);
        }
    } unlock{out.get()};

    LARGE_INTEGER oldSize{};
    if (!::GetFileSizeEx(out.get(), &oldSize))
        fail(XMLExcepts::File_CouldNotReadFromFile, "cannot read", plan.given, ::GetLastError());
    // The room the new content needs, taken while the old one is whole: a
    // full disk is found here.
    if (newSize.QuadPart > oldSize.QuadPart && !setSize(out.get(), newSize.QuadPart)) {
        const DWORD err = ::GetLastError();
        setSize(out.get(), oldSize.QuadPart);
        fail(XMLExcepts::File_CouldNotWriteToFile, "cannot make room for the new content in", plan.given, err);
    }
    // The old content, in a backup beside the file or else in %TEMP%.
    NamedFile backup;
    Handle backupHandle;
    backup.name = createTemporary(directoryOf(plan.target), FILE_ATTRIBUTE_NORMAL, 0, backupHandle);
    if (backup.name.empty() && refused(::GetLastError()))
        backup.name = createTemporary(systemTemporaryDirectory(), FILE_ATTRIBUTE_NORMAL, 0, backupHandle);
    DWORD err = backup.name.empty() ? ::GetLastError() : 0;
    if (err == 0 && (err = copyWhole(out.get(), backupHandle.get())) == 0 &&
        !setSize(backupHandle.get(), oldSize.QuadPart))
        err = ::GetLastError();
    if (err == 0 && !ZORV_WIN32_OP("flush backup", FALSE, ::FlushFileBuffers(backupHandle.get())))
        err = ::GetLastError();
    if (err != 0) {
        setSize(out.get(), oldSize.QuadPart);
        fail(XMLExcepts::File_CouldNotWriteToFile, "cannot keep a backup of", plan.given, err);
    }

    // The new content.
    if (!rewind(out.get()))
        err = ::GetLastError();
    if (err == 0)
        err = copyWhole(temp.get(), out.get());
    if (err == 0 && !setSize(out.get(), newSize.QuadPart))
        err = ::GetLastError();
    if (err == 0 && !ZORV_WIN32_OP("flush target", FALSE, ::FlushFileBuffers(out.get())))
        err = ::GetLastError();
    if (err == 0)
        return; // the backup goes with `backup`
    // Put the old content back.
    const bool restored = rewind(out.get()) && copyWhole(backupHandle.get(), out.get()) == 0 &&
                          setSize(out.get(), oldSize.QuadPart) && ::FlushFileBuffers(out.get());
    if (restored)
        fail(XMLExcepts::File_CouldNotWriteToFile, "cannot write", plan.given, err, Left::Unchanged);
    backup.keep = true;
    fail(XMLExcepts::File_CouldNotWriteToFile, "cannot write", plan.given, err, Left::Backup, backup.name);
}

void saveByRename(const Document& document, WindowsPlan plan)
{
    const WindowsMetadata metadata = plan.exists ? readMetadata(plan.target, plan.attributes) : WindowsMetadata{};
    // A file that another user owns would become the caller's.
    if (plan.exists && ownedByAnother(metadata)) {
        saveInPlace(document, plan);
        return;
    }
    // The name goes after the handle is closed (declared first, destroyed last).
    NamedFile temp;
    Handle h;
    // Owner-only until it takes the old file's DACL; a new file starts with
    // what a plain create gives.
    temp.name = createTemporary(directoryOf(plan.target),
                                metadata.attributes != 0 ? metadata.attributes : FILE_ATTRIBUTE_NORMAL, 0, h,
                                metadata.security.empty() ? Access::Inherited : Access::OwnerOnly);
    if (temp.name.empty()) {
        const DWORD err = ::GetLastError();
        if (plan.exists && refused(err)) {
            saveInPlace(document, plan);
            return;
        }
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file for", plan.given, err,
             plan.exists ? Left::Unchanged : Left::NothingCreated);
    }
    const Left left = plan.exists ? Left::Unchanged : Left::NothingCreated;
    try {
        serializeInto(document, h.get(), plan.given);
    } catch (const SaveError& e) {
        throw e.leaving(left);
    }
    if (const DWORD err = applyDacl(h.get(), metadata))
        fail(XMLExcepts::File_CouldNotWriteToFile, "cannot give the file's permissions to the new file for", plan.given,
             err, left);
    if (!h.close())
        fail(XMLExcepts::File_CouldNotCloseFile, "cannot close the new file for", plan.given, ::GetLastError(), left);
    if (retryingSharing([&] {
            return ZORV_WIN32_OP("rename", FALSE,
                                 ::MoveFileExW(temp.name.c_str(), plan.target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0;
        })) {
        temp.keep = true;
        return;
    }
    const DWORD err = ::GetLastError();
    // A file the folder will not let be replaced (but the caller may
    // write): in place.
    if (plan.exists && refused(err)) {
        saveInPlace(document, plan);
        return;
    }
    fail(XMLExcepts::File_CouldNotWriteToFile, "cannot rename the new file over", plan.given, err, left);
}

} // namespace

void saveToWidePath(const Document& document, const std::wstring& path)
{
    if (path.empty())
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, ERROR_PATH_NOT_FOUND, Left::NothingCreated);
    if (const std::size_t nul = path.find(L'\0'); nul != std::wstring::npos)
        fail(XMLExcepts::File_CouldNotOpenFile, "cannot open", path.substr(0, nul), ERROR_INVALID_NAME,
             Left::NothingCreated);
    const WindowsPlan plan = planWindowsSave(path);
    switch (plan.way) {
    case Way::Device:
    case Way::Descriptor: saveToDevice(document, plan); return;
    case Way::InPlace: saveInPlace(document, plan); return;
    case Way::Rename: saveByRename(document, plan); return;
    }
}

void saveToPath(const Document& document, const std::string& path)
{
    // The std::string form of Save takes UTF-8.
    const int n = path.empty() ? 0
                               : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                                       static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0)
        throwSaveError(XMLExcepts::File_CouldNotOpenFile, "cannot open a path that is not UTF-8:", path,
                       windowsError(path.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError()));
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), n);
    saveToWidePath(document, wide);
}

} // namespace zorv::save
