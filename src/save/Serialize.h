// SPDX-License-Identifier: Apache-2.0
// The document into bytes, on every platform: the library's own serializer,
// else Xerces' on a stack sized for the document's depth.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "CheckedTarget.h"
#include "Save.h"

namespace zorv::save {

// The temporary file that a save writes first.
class TemporarySink : public ByteSink {
public:
    // Throws away what was written and goes back to the start; the error of
    // the failure, or none.
    virtual std::error_code restart() = 0;

protected:
    ~TemporarySink() = default;
};

// What writes a save's bytes without a DOM (Document::content): into
// `sink`, empty and at its start, throwing on any failure as serialize does
// (SaveError for the sink's, naming `path`).
class ContentWriter {
public:
    virtual void write(TemporarySink& sink, const std::string& path) const = 0;

protected:
    ~ContentWriter() = default;
};

// Serializes the document, pretty-printed, into `sink`, empty and at its
// start; throws on any failure (SaveError for the sink's, DOMLSException for
// the document's, the depth error included). `path` is the one the caller
// gave, for messages.
void serialize(const Document& document, TemporarySink& sink, const std::string& path);

// Provided by the platform: runs `work(context)` on a thread of its own
// whose stack holds at least `bytes`, and waits for it to end. False, having
// run nothing, where no such thread can be started.
bool runOnStackOf(std::size_t bytes, void (*work)(void*), void* context);

} // namespace zorv::save
