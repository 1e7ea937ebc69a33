// SPDX-License-Identifier: Apache-2.0
// The error of a failed save, on every platform.
#pragma once

#include <string>
#include <system_error>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

namespace zorv::save {

// What a failed save left at the path. Every message says it.
enum class Left {
    Unchanged,      // the file is as it was (put back, where writing it had begun)
    NothingCreated, // there was no file at the path, and there is none
    PartWritten,    // a stream or a device may have received part of the document
    Backup,         // the file may be cut; its previous content is kept in the backup named
};

// A failed file operation of a save. It is the XML library's I/O exception,
// as callers of a Xerces-based writer expect, and also a std::system_error
// whose code() is the system's error (errno values in generic_category on
// POSIX, Windows error codes in system_category) and whose what() says which
// operation failed on which path, why, and what the file at the path is now.
class SaveError final : public XERCES_CPP_NAMESPACE::XMLPlatformUtilsException, public std::system_error {
public:
    SaveError(XERCES_CPP_NAMESPACE::XMLExcepts::Codes code, const std::string& text, const std::string& path,
              std::error_code error, Left left = Left::Unchanged, const std::string& backup = {});

    const char* what() const noexcept override { return m_what.c_str(); }
    Left left() const { return m_left; }

    // The same failure, having left `left` (and the backup named) at the path.
    SaveError leaving(Left left, const std::string& backup = {}) const;

private:
    XERCES_CPP_NAMESPACE::XMLExcepts::Codes m_xercesCode;
    std::string m_text;
    std::string m_path;
    Left m_left;
    std::string m_backup;
    std::string m_what;
};

[[noreturn]] void throwSaveError(XERCES_CPP_NAMESPACE::XMLExcepts::Codes code, const char* text,
                                 const std::string& path, std::error_code error);

} // namespace zorv::save
