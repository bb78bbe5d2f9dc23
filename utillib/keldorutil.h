// Certificate and token utility library: exported functions (KELDORU...).
//
// Every export switches to the library's module state, checks its arguments in a fixed order (the
// first failing check answers at once and nothing has changed), does its work behind an exception
// barrier and answers an int result code (1 success; 1001 bad argument; 1004 an unexpected
// exception; the shared result space otherwise). Lists and buffers it hands out are released only
// through its matching Free export. Calls come from one thread at a time.
#ifndef UTILLIB_KELDORUTIL_H
#define UTILLIB_KELDORUTIL_H

#include "KeldorUtilRecords.h"

#if defined(KELDORU_BUILDING)
#define KELDORU_API __attribute__((visibility("default")))
#else
#define KELDORU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Writes the library version 5, 21, 105 into whichever pointers are not null; answers 1.
KELDORU_API int KELDORUGetLibVer(int* major, int* minor, int* build);

#ifdef __cplusplus
}
#endif

#endif
