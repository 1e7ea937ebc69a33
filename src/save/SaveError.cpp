// SPDX-License-Identifier: Apache-2.0
#include "SaveError.h"

#include "Errors.h"

// Builds the exception for a failed save, composing its whole message at construction.
// throwSaveError raises it with the default outcome, and leaving derives one with another outcome
// from the parts the constructor stored.
XERCES_CPP_NAMESPACE_USE

namespace zorv::save {
namespace {

std::string leftText(Left left, const std::string& backup)
{
    switch (left) {
    case Left::Unchanged: return "the file at the path is unchanged";
    case Left::NothingCreated: return "nothing was created at the path";
    case Left::PartWritten: return "part of the document may have been written to it";
    // Leaves the switch, because this text needs the backup's name and so cannot be a fixed
    // literal.
    case Left::Backup: break;
    }
    return "the file at the path may be cut; its previous content is kept in '" + backup + "'";
}

} // namespace

// With text "cannot open", path "a.xml" and ENOENT, what() reads: ZORVMiXMLWriter::Save: cannot
// open 'a.xml': No such file or directory; the file at the path is unchanged.
SaveError::SaveError(XMLExcepts::Codes code, const std::string& text, const std::string& path, std::error_code error,
                     Left left, const std::string& backup)
    // Xerces' own message for most file errors has no room for more than a
    // path: it gets the path and the reason.
    : XMLPlatformUtilsException(__FILE__, __LINE__, code, (path + " (" + error.message() + ")").c_str(), nullptr,
                                nullptr, nullptr, zorv::detail::lastingMemory()),
      std::system_error(error, text),
      m_xercesCode(code),
      m_text(text),
      m_path(path),
      m_left(left),
      m_backup(backup),
      m_what("ZORVMiXMLWriter::Save: " + text + " '" + path + "': " + error.message() + "; " + leftText(left, backup))
{
}

SaveError SaveError::leaving(Left left, const std::string& backup) const
{
    // Passes the bare m_text, not what(), which would nest the old message and its outdated
    // outcome in the new one.
    return SaveError(m_xercesCode, m_text, m_path, code(), left, backup);
}

void throwSaveError(XMLExcepts::Codes code, const char* text, const std::string& path, std::error_code error)
{
    // Left defaults to Unchanged here, so any other outcome has to be set through leaving.
    throw SaveError(code, text, path, error);
}

} // namespace zorv::save
