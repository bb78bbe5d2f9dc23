// Which revision of the PDF engine's behaviour a document gets: the plug-ins' or the PDF time-stamp
// library's. A profile names one of the two rule tables of PDFEngineRules.h, which list every
// behaviour in which they differ.
#ifndef COMMON_PDF_PDFENGINEPROFILE_H
#define COMMON_PDF_PDFENGINEPROFILE_H

enum class PDFEngineProfile { PlugIn = 0, Library = 1 };

#endif
