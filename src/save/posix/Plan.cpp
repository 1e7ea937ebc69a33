// SPDX-License-Identifier: Apache-2.0
#include "Plan.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "FileFaults.h"

// Chooses how a save reaches its target, by a chain of checks that ends at the first answer. The
// path is resolved first, and each later check uses the descriptors and status kept in the plan's
// Destination. A refusal leaves by throwIo, so a returned plan has passed the checks for its way.
XERCES_CPP_NAMESPACE_USE

namespace zorv::save::posix {

Plan planSave(const std::string& path)
{
    Plan plan;
    plan.destination = resolveDestination(path);
    const Destination& d = plan.destination;
    if (d.descriptor >= 0) {
        const int flags = ZORV_FILE_OP("check descriptor", ::fcntl(d.descriptor, F_GETFL));
        if (flags < 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, errno);
        // The access mode is a field to mask out, not a flag to test; write-only and read-write
        // both pass.
        if ((flags & O_ACCMODE) == O_RDONLY)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, EBADF);
        plan.way = Way::Descriptor;
        return plan;
    }
    if (!d.exists()) {
        plan.way = Way::Rename;
        return plan;
    }
    const mode_t type = d.status.st_mode & S_IFMT;
    if (type == S_IFDIR)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, EISDIR);
    // Comes before the access check, which root would pass.
    if ((type == S_IFREG || type == S_IFIFO) && !d.trusts(d.status.st_uid))
        throwIo(XMLExcepts::File_CouldNotOpenFile, "will not write another user's file in the shared directory of",
                path, EACCES);
    // The plain save's rule: a file the user may not write is not written.
    if (ZORV_FILE_OP("access", ::faccessat(d.dir.get(), d.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW)) != 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, errno);
    // A rename puts a new file at this one name; with a link count of 2, the other name would keep
    // the old contents.
    if (type == S_IFREG)
        plan.way = d.status.st_nlink == 1 ? Way::Rename : Way::InPlace;
    else
        plan.way = Way::Device;
    return plan;
}

} // namespace zorv::save::posix
