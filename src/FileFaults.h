// A seam for tests of saving: every file operation of ZORVMiXMLWriter::Save
// (create, chown, chmod, write, write-back, fsync, close, rename, unlink, and
// the directory's open, fsync and close) asks this hook first, so that a test
// can fail any one of them and check what the save leaves behind. Not
// installed; the hook is null, and costs one load per operation, otherwise.
#pragma once

#include "ZORVMiXMLWriter.h"

namespace zorv {
namespace detail {

// Called with the operation's name before it runs. A non-zero result fails
// the operation with that errno value, without running it; zero runs it.
using FileFaultHook = int (*)(const char* operation);

// Installs `hook` for every save of the process (null removes it). For tests,
// which install it while no save runs.
ZORV_XERCESUTILS_API void setFileFaultHook(FileFaultHook hook) noexcept;

} // namespace detail
} // namespace zorv
