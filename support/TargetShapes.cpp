// SPDX-License-Identifier: Apache-2.0
#include "TargetShapes.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {
namespace support {
namespace {

// Builds what a save will meet at out.xml and reports the path, the file behind it and the names
// then present. makeTarget picks the steps by shape, and the small helpers make one file or link
// or set its mode and owner. Failures end in fail, which puts errno into the exception; whatever
// was made before that stays in the directory.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), "cannot make " + what);
}

void link(const std::string& to, const std::string& at)
{
    if (::symlink(to.c_str(), at.c_str()) != 0)
        fail("the link " + at);
}

void own(const std::string& path, mode_t mode, uid_t owner)
{
    // chmod sets the mode exactly, whereas the umask would cut a mode passed to open or mkfifo.
    // The owner's number serves as the group's too.
    if (::chmod(path.c_str(), mode) != 0)
        fail("the mode of " + path);
    if (owner != static_cast<uid_t>(-1) && ::chown(path.c_str(), owner, owner) != 0)
        fail("the owner of " + path);
}

void writePrevious(const std::string& path, std::string_view content, mode_t mode, uid_t owner)
{
    // O_EXCL turns a leftover name, even a dangling link, into an error. The file starts as 0600
    // because the final mode is set only after the content is in.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path);
    const ssize_t n = ::write(fd, content.data(), content.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(content.size()))
        fail("the content of " + path);
    own(path, mode, owner);
}

} // namespace

MadeTarget makeTarget(TargetShape shape, const std::string& dir, std::string_view previous, mode_t mode, uid_t owner)
{
    MadeTarget m;
    m.path = dir + "/out.xml";
    const std::string target = dir + "/target.xml";
    switch (shape) {
    case TargetShape::Nothing: m.file = m.path; break;
    case TargetShape::Previous:
        m.file = m.path;
        writePrevious(m.file, previous, mode, owner);
        m.names = {"out.xml"};
        break;
    case TargetShape::Link:
        m.file = target;
        writePrevious(m.file, previous, mode, owner);
        link("target.xml", m.path);
        m.names = {"out.xml", "target.xml"};
        break;
    case TargetShape::LinkChain:
        m.file = target;
        writePrevious(m.file, previous, mode, owner);
        link("target.xml", dir + "/link.xml");
        // This link's text is built from dir, so dir must be absolute: with "tmp" the text
        // "tmp/link.xml" would be resolved inside tmp, as tmp/tmp/link.xml.
        link(dir + "/link.xml", m.path);
        m.names = {"link.xml", "out.xml", "target.xml"};
        break;
    case TargetShape::DanglingLink:
        m.file = target;
        link("target.xml", m.path);
        m.names = {"out.xml"};
        break;
    case TargetShape::Fifo:
        m.file = m.path;
        if (::mkfifo(m.path.c_str(), mode) != 0)
            fail("the FIFO " + m.path);
        own(m.path, mode, owner);
        m.names = {"out.xml"};
        break;
    case TargetShape::LinkLoop:
        m.file = m.path;
        // symlink does not look at its target, so a link to itself can be made; only following it
        // fails.
        link("out.xml", m.path);
        m.names = {"out.xml"};
        break;
    }
    return m;
}

} // namespace support
} // namespace zorv
