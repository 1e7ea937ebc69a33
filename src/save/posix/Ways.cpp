// SPDX-License-Identifier: Apache-2.0
// The POSIX save: the plan carried out, one function a way.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "File.h"
#include "FileFaults.h"
#include "Metadata.h"
#include "Plan.h"
#include "SaveError.h"
#include "Serialize.h"
#include "Temporary.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::save::posix {
namespace {

// Errors by which a directory or a rename refuses what a write in place
// would still be allowed to do.
bool refused(int err) { return err == EACCES || err == EPERM || err == EROFS || err == EBUSY; }

// The files of one save beside the target: the temporary, and the system's
// temporary directory where it went there.
struct Scratch {
    Fd systemDir;
    std::string systemDirPath;
    Temporary temp;

    // Opens $TMPDIR (else /tmp) once; 0 or an errno value.
    int openSystemDir()
    {
        if (systemDir.valid())
            return 0;
        return openSystemTemporaryDirectory(systemDir, systemDirPath);
    }
};

// The temporary goes beside the target where its directory takes it (a
// rename needs it there), else, for the ways in place, into $TMPDIR. A
// directory that refuses it turns a rename over an existing file into a
// write in place.
void createTemporary(Plan& plan, Scratch& scratch, const std::string& given)
{
    const Destination& d = plan.destination;
    int err = EACCES;
    if (plan.way != Way::Descriptor) {
        err = scratch.temp.create(d.dir.get(), d.dirPath);
        if (err != 0 && d.exists() && refused(err) && plan.way == Way::Rename)
            plan.way = Way::InPlace;
    }
    if (err != 0 && plan.way != Way::Rename && (plan.way == Way::Descriptor || refused(err))) {
        err = scratch.openSystemDir();
        if (err == 0)
            err = scratch.temp.create(scratch.systemDir.get(), scratch.systemDirPath);
    }
    if (err != 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file for", given, err);
}

// Takes `lock` on the file open as `fd`, or throws, the file unchanged.
void lockOrThrow(FileLock& lock, int fd, const std::string& given)
{
    const int failed = lock.lock(fd);
    if (failed == 0 || failed == ENOLCK)
        return;
    if (failed == EWOULDBLOCK) {
        const std::string text = "the file is locked by another process; gave up after waiting " +
                                 std::to_string(kLockWaitSeconds) + " seconds to lock";
        throwIo(XMLExcepts::File_CouldNotOpenFile, text.c_str(), given, failed);
    }
    if (failed == EDEADLK)
        throwIo(XMLExcepts::File_CouldNotOpenFile,
                "this program itself holds a lock (fcntl or lockf) on the file, which the save cannot wait for; "
                "cannot lock",
                given, failed);
    throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot lock", given, failed);
}

// Makes a rename durable. The file is in place by then, so a failure is not
// reported: the save did replace it.
void syncDirectory(const Destination& d)
{
    (void)ZORV_FILE_OP_ON("fsync directory", d.dir.get(), ::fsync(d.dir.get()));
}

// Names the temporary at random, closes it and renames it over the target.
// 0, or the errno value of a refused rename (the temporary then reopened for
// reading); throws on any other failure.
int renameOver(const Destination& d, Temporary& temp, const std::string& given)
{
    if (const int failed = temp.link())
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot name the new file for", given, failed);
    if (const int failed = temp.close())
        throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close the new file for", given, failed);
    if (ZORV_FILE_OP_ON("rename", d.dir.get(),
                        ::renameat(d.dir.get(), temp.name().c_str(), d.dir.get(), d.name.c_str())) == 0) {
        temp.keep();
        syncDirectory(d);
        return 0;
    }
    const int err = errno;
    // A directory that lets a file be created but not this one be replaced
    // (a sticky directory, a file mounted over): in place.
    if (!refused(err))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot rename the new file over", given, err);
    if (const int failed = temp.reopen())
        throwIo(XMLExcepts::File_CouldNotReadFromFile, "cannot read the new file for", given, failed);
    return err;
}

// Way::Rename. The temporary gets what the replaced file had (its owner was
// given before it was written), and its final mode, only now; a new file is
// linked where nothing may be (O_EXCL), so that nothing another user plants
// meanwhile is replaced or followed. False where the rename is refused: the
// file is then written in place.
bool saveByRename(Plan& plan, Temporary& temp, const std::string& given)
{
    const Destination& d = plan.destination;
    if (d.exists()) {
        if (const int failed = copyAttributes(d.file.get(), d.dir.get(), d.name.c_str(), temp.fd()))
            throwIo(XMLExcepts::File_CouldNotWriteToFile,
                    "cannot give the file's extended attributes to the new file for", given, failed);
        copyInodeFlags(d.file.get(), temp.fd());
        if (const int failed = giveMode(temp.fd(), d.status.st_mode & 07777))
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot give the file's permissions to the new file for",
                    given, failed);
        return renameOver(d, temp, given) == 0;
    }
    if (const int failed = giveMode(temp.fd(), temp.creationMode()))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot give the permissions to the new file for", given, failed);
    const int err = temp.linkAs(d.name);
    if (err == 0) {
        syncDirectory(d);
        return true;
    }
    if (err != EEXIST)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot name the new file for", given, err);
    // A file was made at the name meanwhile (another save of it, most
    // likely). Replaced only where it is a regular file that may be.
    struct stat st;
    if (::fstatat(d.dir.get(), d.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        !d.trusts(st.st_uid) || st.st_nlink != 1)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "another file was made meanwhile at", given, EEXIST);
    if (renameOver(d, temp, given) != 0)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "another file was made meanwhile at", given, EEXIST);
    return true;
}

// Before the file is touched, the room for its new content: blocks reserved
// past its end (fallocate, keeping its size), or, where the file system
// cannot, a look at its free space. 0, or the errno value (ENOSPC).
int reserve(int fd, const struct stat& st, off_t newSize)
{
    if (newSize <= 0)
        return 0;
    if (ZORV_FILE_OP_ON("reserve", fd, ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize)) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct statvfs vfs;
    if (::fstatvfs(fd, &vfs) != 0)
        return 0; // nothing to go by: the copy finds out, and the backup is there
    const unsigned long long held = static_cast<unsigned long long>(st.st_blocks) * 512u;
    const unsigned long long needed = static_cast<unsigned long long>(newSize) > held ? newSize - held : 0;
    const unsigned long long free = static_cast<unsigned long long>(::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) *
                                    vfs.f_frsize;
    return needed > free ? ENOSPC : 0;
}

// The stem of the names of a file's backups: the file's name, cut at a
// character where it leaves no room for ".zorv-" and the ten letters, so
// that every backup is named "NAME.zorv-XXXXXXXXXX" beside the file. In
// $TMPDIR, where files of other directories may have the same name, the
// file's device and inode follow the name: "NAME.DEV-INO.zorv-XXXXXXXXXX".
std::string backupStem(const std::string& name, const struct stat* identity)
{
    std::string id;
    if (identity != nullptr) {
        char text[48];
        std::snprintf(text, sizeof text, ".%llx-%llx", static_cast<unsigned long long>(identity->st_dev),
                      static_cast<unsigned long long>(identity->st_ino));
        id = text;
    }
    std::size_t keep = NAME_MAX - 16 - id.size();
    if (name.size() <= keep)
        return name + id;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 sequence
    return name.substr(0, keep) + id;
}

// The backups that earlier saves of the file, killed while they wrote it in
// place, left: "STEM.zorv-" and ten letters or digits, a regular file of the
// caller's with one link.
struct Leftovers {
    struct Found {
        int dirFd;
        std::string name;
        std::string path;
        struct timespec modified;
    };
    std::vector<Found> found;

    void look(int dirFd, const std::string& dirPath, const std::string& stem)
    {
        const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listed < 0)
            return; // a directory the caller may not list: none found there
        DIR* entries = ::fdopendir(listed);
        if (entries == nullptr) {
            ::close(listed);
            return;
        }
        const std::string prefix = stem + ".zorv-";
        while (const dirent* e = ::readdir(entries)) {
            const std::string name = e->d_name;
            if (name.size() != prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0 ||
                name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", prefix.size()) != std::string::npos)
                continue;
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                st.st_nlink != 1 || st.st_uid != ::geteuid())
                continue;
            std::string path = dirPath;
            path += '/';
            path += name;
            found.push_back({dirFd, name, std::move(path), st.st_mtim});
        }
        ::closedir(entries);
    }

    // The newest: the last document known whole.
    const Found* newest() const
    {
        const Found* best = nullptr;
        for (const Found& f : found)
            if (best == nullptr || f.modified.tv_sec > best->modified.tv_sec ||
                (f.modified.tv_sec == best->modified.tv_sec && f.modified.tv_nsec > best->modified.tv_nsec))
                best = &f;
        return best;
    }

    void remove() const
    {
        for (const Found& f : found)
            (void)ZORV_FILE_OP("unlink old backup", ::unlinkat(f.dirFd, f.name.c_str(), 0));
    }
};

// The copy of a file's previous content that a write in place makes first
// (as vim's backupcopy=yes): beside the file, else in $TMPDIR, named after it
// (backupStem), 0600, synced before the file is touched and removed once the
// new content is synced. A kill in between leaves it; a failed save puts it
// back. Where an earlier save killed meanwhile left a backup, the file may
// be torn and that backup holds the last whole document: the copy made now
// only serves to put the file back after a failure, and is never named.
void makeBackup(const Destination& d, int out, Scratch& scratch, Temporary& backup, bool named,
                const std::string& given)
{
    bool beside = true;
    int err = backup.create(d.dir.get(), d.dirPath);
    if (err != 0 && refused(err)) {
        beside = false;
        err = scratch.openSystemDir();
        if (err == 0)
            err = backup.create(scratch.systemDir.get(), scratch.systemDirPath);
    }
    if (err != 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot create the backup of", given, err);
    bool readFailed = false;
    if (const int failed = copyFile("read target", "backup", out, backup.fd(), 0, readFailed))
        throwIo(readFailed ? XMLExcepts::File_CouldNotReadFromFile : XMLExcepts::File_CouldNotWriteToFile,
                readFailed ? "cannot read, to back it up," : "cannot write the backup of", given, failed);
    if (!named)
        return;
    if (ZORV_FILE_OP("fsync backup", ::fsync(backup.fd())) != 0)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync the backup of", given, errno);
    if (const int failed = backup.link(backupStem(d.name, beside ? nullptr : &d.status)))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot name the backup of", given, failed);
    // Its name durable too; a directory open only as a path handle cannot
    // be synced, which leaves the name to the file system's own journal.
    (void)ZORV_FILE_OP("fsync backup directory", ::fsync(backup.dirFd()));
}

// Puts the previous content back after a failure; true once it is synced.
bool restore(int out, Temporary& backup, off_t oldSize)
{
    bool readFailed = false;
    if (backup.fd() >= 0 && copyFile("read backup", "restore", backup.fd(), out, 0, readFailed) != 0)
        return false;
    return ZORV_FILE_OP("restore size", ::ftruncate(out, oldSize)) == 0 &&
           ZORV_FILE_OP("restore fsync", ::fsync(out)) == 0;
}

// Way::InPlace. Every name of the file sees the new content and the file
// keeps its identity. Under an exclusive lock, so that two saves into one
// file end as one whole document: the room reserved, a backup made, the new
// content written over the old from the start, the file cut to its new
// size and synced, the backup removed.
void saveInPlace(Plan& plan, Scratch& scratch, const std::string& given)
{
    const Destination& d = plan.destination;
    Temporary& temp = scratch.temp;
    // The file itself, by its name in its directory, never through a link.
    bool readable = true;
    Fd out(ZORV_FILE_OP("open", ::openat(d.dir.get(), d.name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)));
    if (!out.valid() && errno == EACCES) {
        readable = false;
        out.reset(::openat(d.dir.get(), d.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    }
    if (!out.valid())
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
    FileLock lock;
    lockOrThrow(lock, out.get(), given);
    // Looked at again under the lock: the file may have been replaced, or
    // another save may have changed it, meanwhile.
    struct stat st;
    if (::fstat(out.get(), &st) != 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
    if (!S_ISREG(st.st_mode) || !d.trusts(st.st_uid))
        throwIo(XMLExcepts::File_CouldNotOpenFile, "will not write another user's file in the shared directory of",
                given, EACCES);
    struct stat next;
    if (::fstat(temp.fd(), &next) != 0)
        throwIo(XMLExcepts::File_CouldNotReadFromFile, "cannot read the new file for", given, errno);
    const off_t oldSize = st.st_size;
    const off_t newSize = next.st_size;

    // What earlier saves of the file that were killed left (under the lock:
    // no save of it is running): beside it, and in the system's temporary
    // directory where this save's temporary went there too (the directory
    // takes no file, so a backup went there as well).
    Leftovers leftovers;
    leftovers.look(d.dir.get(), d.dirPath, backupStem(d.name, nullptr));
    if (scratch.systemDir.valid())
        leftovers.look(scratch.systemDir.get(), scratch.systemDirPath, backupStem(d.name, &st));
    const Leftovers::Found* whole = leftovers.newest();

    Temporary backup(true);
    if (oldSize > 0) {
        if (!readable)
            throwIo(XMLExcepts::File_CouldNotReadFromFile, "cannot read, to back it up,", given, EACCES);
        makeBackup(d, out.get(), scratch, backup, whole == nullptr, given);
    }
    if (const int failed = reserve(out.get(), st, newSize))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot reserve the room for the new content of", given, failed);

    // From here the file changes.
    try {
        bool readFailed = false;
        if (const int failed = copyFile("read", "copy", temp.fd(), out.get(), 0, readFailed))
            throwIo(readFailed ? XMLExcepts::File_CouldNotReadFromFile : XMLExcepts::File_CouldNotWriteToFile,
                    readFailed ? "cannot read the new file for" : "cannot write", given, failed);
        if (ZORV_FILE_OP("truncate", ::ftruncate(out.get(), newSize)) != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot cut to its new size", given, errno);
        if (ZORV_FILE_OP("fsync target", ::fsync(out.get())) != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync", given, errno);
    } catch (const SaveError& e) {
        if (restore(out.get(), backup, oldSize))
            throw e.leaving(Left::Unchanged);
        if (whole != nullptr)
            throw e.leaving(Left::Backup, whole->path);
        const std::string kept = backup.path();
        backup.keep();
        throw e.leaving(oldSize > 0 ? Left::Backup : Left::PartWritten, kept);
    }
    // The new content is synced: the backup has served. A close that fails
    // now cannot undo what fsync made durable.
    backup.discard();
    leftovers.remove();
    lock.unlock();
    (void)closeFd("close target", out.release());
}

// Way::Descriptor: at the descriptor's position, after whatever the program
// has buffered for it; a regular file behind it is locked as in place.
void saveToDescriptor(const Plan& plan, Temporary& temp, const std::string& given)
{
    const int fd = plan.destination.descriptor;
    if (fd == STDOUT_FILENO)
        std::fflush(stdout);
    else if (fd == STDERR_FILENO)
        std::fflush(stderr);
    struct stat st;
    const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    Fd own;
    FileLock lock; // released before `own` is closed
    if (file) {
        // Locked through an open file description of its own, so that two
        // threads of this process writing to the one descriptor exclude
        // each other too.
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        own.reset(::open(proc, O_WRONLY | O_NOCTTY | O_CLOEXEC));
        lockOrThrow(lock, own.valid() ? own.get() : fd, given);
    }
    try {
        bool readFailed = false;
        if (const int failed = copyFile("read", "copy", temp.fd(), fd, -1, readFailed))
            throwIo(readFailed ? XMLExcepts::File_CouldNotReadFromFile : XMLExcepts::File_CouldNotWriteToFile,
                    readFailed ? "cannot read the new file for" : "cannot write", given, failed);
        if (file && ZORV_FILE_OP("fsync target", ::fsync(fd)) != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync", given, errno);
    } catch (const SaveError& e) {
        throw e.leaving(Left::PartWritten);
    }
}

// Way::Device: opened (a FIFO waits for its reader) and written.
void saveToDevice(const Plan& plan, Temporary& temp, const std::string& given)
{
    const Destination& d = plan.destination;
    Fd out(ZORV_FILE_OP("open", ::openat(d.dir.get(), d.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)));
    if (!out.valid())
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
    try {
        bool readFailed = false;
        if (const int failed = copyFile("read", "copy", temp.fd(), out.get(), -1, readFailed))
            throwIo(readFailed ? XMLExcepts::File_CouldNotReadFromFile : XMLExcepts::File_CouldNotWriteToFile,
                    readFailed ? "cannot read the new file for" : "cannot write", given, failed);
        if (const int failed = closeFd("close target", out.release()))
            throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close", given, failed);
    } catch (const SaveError& e) {
        throw e.leaving(Left::PartWritten);
    }
}

void save(Plan& plan, Scratch& scratch, const Document& document, const std::string& given)
{
    createTemporary(plan, scratch, given);
    Temporary& temp = scratch.temp;
    // Where the replaced file's owner cannot be kept (an ordinary user
    // saving another user's file), a rename would give the file away: it is
    // written in place instead.
    if (plan.way == Way::Rename && plan.destination.exists() && giveOwner(temp.fd(), plan.destination.status) != 0)
        plan.way = Way::InPlace;
    {
        FdSink sink(temp.fd());
        serialize(document, sink, given);
    }
    if (ZORV_FILE_OP("fsync", ::fsync(temp.fd())) != 0)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync the new file for", given, errno);

    switch (plan.way) {
    case Way::Rename:
        if (saveByRename(plan, temp, given))
            return;
        saveInPlace(plan, scratch, given);
        return;
    case Way::InPlace: saveInPlace(plan, scratch, given); return;
    case Way::Descriptor: saveToDescriptor(plan, temp, given); return;
    case Way::Device: saveToDevice(plan, temp, given); return;
    }
}

} // namespace
} // namespace zorv::save::posix

void zorv::save::saveToPath(const Document& document, const std::string& path)
{
    posix::Plan plan = posix::planSave(path);
    posix::Scratch scratch;
    try {
        posix::save(plan, scratch, document, path);
    } catch (const SaveError& e) {
        if (e.left() == Left::Unchanged && plan.way != Way::Descriptor && !plan.destination.exists())
            throw e.leaving(Left::NothingCreated);
        throw;
    }
}
