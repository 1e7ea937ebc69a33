// SPDX-License-Identifier: Apache-2.0
#include "Serialize.h"

#include <exception>
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DocumentDepth.h"
#include "SaveError.h"
#include "prettyxml/PrettyXml.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::save {
namespace {

// Xerces' serializer, as Save has always called it: pretty-print on, every
// other parameter at its default.
void xercesWrite(const Document& document, TemporarySink& sink, const std::string& path)
{
    CheckedTarget out(sink, path, OnWriteError::Throw);
    auto* ls = static_cast<DOMImplementationLS*>(document.implementation);
    const std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> serializer(
        ls->createLSSerializer(XMLPlatformUtils::fgMemoryManager), [](DOMLSSerializer* s) { s->release(); });
    DOMConfiguration* config = serializer->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    const std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
        ls->createLSOutput(XMLPlatformUtils::fgMemoryManager), [](DOMLSOutput* o) { o->release(); });
    output->setByteStream(&out);
    const bool ok = serializer->write(document.document, output.get());
    out.check();
    out.flush();
    if (!ok)
        throw DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::Writer_NotRepresentChar,
                             XMLPlatformUtils::fgMemoryManager);
}

struct XercesJob {
    const Document* document;
    TemporarySink* sink;
    const std::string* path;
    std::exception_ptr failure;
};

void runXercesJob(void* context)
{
    auto* job = static_cast<XercesJob*>(context);
    try {
        xercesWrite(*job->document, *job->sink, *job->path);
    } catch (...) {
        job->failure = std::current_exception();
    }
}

// Up to this depth Xerces' serializer fits any thread's stack of 256 KiB
// with room to spare, and runs on the caller's.
constexpr std::size_t kDepthOnCallersStack = 200;

// Measured with Debian's Xerces 3.2, its pretty printer on a thread of its
// own writing a chain of elements with a text at the end: 20 KiB at 100
// levels, 135 KiB at 1,000, 520 KiB at 4,000, 1,256 KiB at 10,000, so about
// 130 bytes a level. Twice that, and a base that holds the target's 64 KiB
// buffer with room to spare: 2.8 MiB at the depth limit.
constexpr std::size_t kStackPerLevel = 256;
constexpr std::size_t kStackBase = std::size_t{256} * 1024;
// Sanitizers make every frame larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kSanitizerFactor = 4;
#else
constexpr std::size_t kSanitizerFactor = 1;
#endif
#else
constexpr std::size_t kSanitizerFactor = 1;
#endif

// The stack on which Xerces' serializer writes a document `depth` levels
// deep, with a margin.
std::size_t serializerStackFor(std::size_t depth) { return (kStackBase + depth * kStackPerLevel) * kSanitizerFactor; }

} // namespace

void serialize(const Document& document, TemporarySink& sink, const std::string& path)
{
    if (document.content != nullptr) {
        document.content->write(sink, path);
        return;
    }
    // The library's own serializer writes the same bytes several times
    // faster, refuses a document deeper than the limit as its walk reaches
    // that depth, and declines, part-way, any document it cannot write
    // exactly: all that document gets is then Xerces' serializer's, bytes,
    // exceptions and the write errors alike.
    {
        CheckedTarget out(sink, path, OnWriteError::Keep);
        bool written = false;
        try {
            written = zorv::detail::writePrettyXml(document.document, out);
        } catch (const DOMLSException&) {
            out.check(); // a write that failed before the character was met comes first
            throw;
        }
        if (written) {
            out.flush();
            out.check();
            return;
        }
    }
    // What it wrote before declining, and any error in writing it, goes.
    if (const std::error_code failed = sink.restart())
        throwSaveError(XMLExcepts::File_CouldNotWriteToFile, "cannot empty the new file for", path, failed);

    // Xerces' serializer calls itself once a level: it runs on a stack that
    // holds the document's depth, whatever the caller's thread has.
    const std::size_t depth = zorv::detail::requireSavableDepth(document.document);
    if (depth <= kDepthOnCallersStack) {
        xercesWrite(document, sink, path);
        return;
    }
    XercesJob job{&document, &sink, &path, nullptr};
    if (!runOnStackOf(serializerStackFor(depth), runXercesJob, &job))
        zorv::detail::refuseWithoutStack(depth);
    if (job.failure)
        std::rethrow_exception(job.failure);
}

} // namespace zorv::save
