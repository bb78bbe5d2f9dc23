// The framework pieces in one include: strings, collections, files, archives, exceptions.
#ifndef PLATFORM_MFC_AFX_H
#define PLATFORM_MFC_AFX_H

#include "CArchive.h"
#include "CFile.h"
#include "CString.h"
#include "Collections.h"
#include "MfcExceptions.h"
#include "Win32Api.h"

#endif
