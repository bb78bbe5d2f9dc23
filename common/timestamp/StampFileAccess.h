// Reading a signature's text straight from the saved file of a document open in the host.
//
// Positions stored in a PDF count from its "%PDF-" header. Where that header lies is known to the
// document code, which opens the saved file with the PDF engine: the caller asks it and passes the
// answer in. A negative (unknown) offset reads nothing: guessing 0 would hand back the wrong bytes
// of a file that has bytes before its header.
#ifndef COMMON_TIMESTAMP_STAMPFILEACCESS_H
#define COMMON_TIMESTAMP_STAMPFILEACCESS_H

#include "HostCos.h"

#include <cstdint>
#include <string>

namespace lvts {

// Reads exactly `count` bytes at `position` (counted from the header, which lies `header` bytes
// into the file) of the document's file, through the host's file operations. False, with `out`
// empty, when `header` is negative, when the range does not lie wholly inside the file, or when
// the host raises. Never a partial answer, and nothing is allocated for a range the file cannot
// hold.
bool ReadDocumentBytes(host::PDDoc doc, std::int64_t header, std::int64_t position, std::int64_t count,
                       std::string& out);

} // namespace lvts

#endif
