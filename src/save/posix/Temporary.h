// SPDX-License-Identifier: Apache-2.0
// The files a POSIX save makes: the temporary that the document is written
// into first, and the backup of a file written in place.
#pragma once

#include <string>

#include <sys/types.h>

#include "File.h"

namespace zorv::save::posix {

// Opens the directory for temporaries of the whole system, walked as the
// target's directory is (Destination.h): $TMPDIR, where it is absolute, else
// /tmp, each only where the caller or root owns it and no other user may
// write in it but under the sticky bit, so that no other user can remove or
// replace what a save leaves there. 0, its path in `path`, or the errno value
// of the failure (EACCES where neither is such a directory).
int openSystemTemporaryDirectory(Fd& out, std::string& path);

// A file of a save. Unnamed (O_TMPFILE) where the file system allows it, so
// that a process killed while it writes leaves nothing; it is given a name
// only when it is to replace the target or to be kept. Where a name is
// needed from the start it is created with O_EXCL, so that no file that is
// already there is ever opened. Either way it is 0600 until it is given its
// final mode (giveMode), only just before it replaces the target: no other
// user can read it meanwhile, whatever the umask. Removed, when named, and
// closed at destruction unless kept.
class Temporary {
public:
    // A backup's operations have names of their own for the test seam.
    explicit Temporary(bool backup = false) : m_backup(backup) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { discard(); }

    // Creates it in the directory `dirFd`, whose path for messages is
    // `dirPath`; 0, or the errno value of the failure.
    int create(int dirFd, const std::string& dirPath);

    // The mode that a plain create of a file in that directory would have
    // given: the umask's, or the directory's default ACL's.
    mode_t creationMode() const { return m_creationMode; }

    // Gives it a name in its directory: a random one, or `stem` followed by
    // random letters where `stem` is given and fits; 0, or the errno value of
    // the failure.
    int link(const std::string& stem = {});

    // Gives it the name `name` in its directory, which must not exist yet
    // (an unnamed file is linked there, a named one renamed without
    // replacing anything); 0, or the errno value of the failure (EEXIST when
    // something is there).
    int linkAs(const std::string& name);

    // Closes the descriptor; 0, or the errno value of the failure.
    int close();

    // Opens the named temporary again, for reading; 0 or an errno value.
    int reopen();

    // Its name has become the target's, or it is to stay where it is.
    void keep() { m_name.clear(); }

    void discard();

    int fd() const { return m_fd; }
    int dirFd() const { return m_dirFd; }
    const std::string& name() const { return m_name; }
    // Its path, for messages.
    std::string path() const { return m_dirPath + "/" + m_name; }

private:
    int m_fd = -1;
    int m_dirFd = -1;
    std::string m_dirPath;
    std::string m_name;
    mode_t m_creationMode = 0644;
    bool m_backup = false;
};

} // namespace zorv::save::posix
