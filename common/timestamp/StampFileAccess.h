// Reading a signature's text straight from the saved file of a document open in the host.
//
// Positions stored in a PDF count from its "%PDF-" header. Where that header lies is known to the
// document code, which opens the saved file with the PDF engine: it installs its query here when
// the plug-in starts (SetHeaderOffsetQuery). Until a query is installed nothing is read: guessing
// 0 would hand back the wrong bytes of a file that has bytes before its header.
//
// The query is process-wide state of this module (one per plug-in, as every plug-in compiles the
// module in); set it on the host's thread before any stamp reads its file.
#ifndef COMMON_TIMESTAMP_STAMPFILEACCESS_H
#define COMMON_TIMESTAMP_STAMPFILEACCESS_H

#include "HostCos.h"

#include <cstdint>
#include <functional>
#include <string>

namespace lvts {

// The position of "%PDF-" in the document's saved file (0 when absent); negative: unknown.
using HeaderOffsetQuery = std::function<std::int64_t(host::PDDoc)>;

// Installs (or, with an empty function, removes) the query.
void SetHeaderOffsetQuery(HeaderOffsetQuery query);
bool HasHeaderOffsetQuery();

// Reads exactly `count` bytes at `position` (counted from the header) of the document's file,
// through the host's file operations. False, with `out` empty, when no query is installed or it
// answers a negative offset, when the range does not lie wholly inside the file, or when the host
// raises. Never a partial answer, and nothing is allocated for a range the file cannot hold.
bool ReadDocumentBytes(host::PDDoc doc, std::int64_t position, std::int64_t count, std::string& out);

} // namespace lvts

#endif
