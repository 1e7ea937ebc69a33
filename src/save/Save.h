// SPDX-License-Identifier: Apache-2.0
// What the pieces of a save share, on every platform (see Save.cpp for how
// they fit).
#pragma once

#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>

namespace zorv::save {

// How a save reaches its target, chosen once the target has been looked at.
enum class Way {
    Rename,     // a new file, or a file that a rename keeps what it was: a temporary renamed over it
    InPlace,    // a file that a rename would split or give away: copied into it, with a backup
    Descriptor, // a path naming an open descriptor: written to it at its position
    Device,     // any other existing target (a FIFO, a device): written into it
};

class ContentWriter;

// The document to save and the implementation that made it; or, where
// `content` is set, what writes the file's bytes itself (no DOM at all).
struct Document {
    XERCES_CPP_NAMESPACE::DOMImplementation* implementation;
    const XERCES_CPP_NAMESPACE::DOMDocument* document;
    const ContentWriter* content = nullptr;
};

// Provided by the platform's ways: saves `document` to `path`, a path the
// caller checked is neither empty nor holds a NUL, in the file system's
// bytes. Throws SaveError, DOMLSException, or the depth error.
void saveToPath(const Document& document, const std::string& path);

// Saves the bytes that `content` writes to the UTF-8 `path` as
// ZORVMiXMLWriter::Save saves a document: the same checks of the path, ways
// and errors, the messages naming `operation` (a literal).
void saveContent(const ContentWriter& content, const std::string& path, const char* operation);

#if defined(_WIN32)
// Windows: saves `document` to a UTF-16 path, which goes to the wide file
// APIs as it is (saveToPath converts its UTF-8 to this). Checks the path
// itself (empty, a NUL).
void saveToWidePath(const Document& document, const std::wstring& path);
// UTF-8 of a UTF-16 path, for messages (windows/File.cpp).
std::string utf8Of(const std::wstring& path);
#endif

} // namespace zorv::save
