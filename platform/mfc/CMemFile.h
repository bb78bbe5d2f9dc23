// CMemFile lives beside CFile; this header is kept for code that includes it by its own name.
#ifndef PLATFORM_MFC_CMEMFILE_H
#define PLATFORM_MFC_CMEMFILE_H

#include "CFile.h"

#endif
