// The signature field a time stamp is signed into: its name, its widget on a page and its place
// in the catalogue's /AcroForm /Fields.
#ifndef LVSTAMPEREX_STAMPFIELD_H
#define LVSTAMPEREX_STAMPFIELD_H

#include "HostAbi.h"
#include "HostCos.h"

#include <string>

// The first "lumivane KAVELMOR3161_<n>" (n = 1, 2, ...) that no top-level field of /AcroForm
// /Fields carries as /T (compared case-sensitively on at most 49 bytes of each /T).
std::string MakeStampFieldName(host::PDDoc doc);

// Adds a widget that is also the signature field (/FT /Sig, /F 4, /T the new name, /MK /R the
// page's rotation when it is not 0, /P the page) first on the page with the rectangle, and
// appends it to /AcroForm /Fields (made when missing). The name is kept in the document's record.
// False, with nothing added, when /AcroForm /Fields is there but not an array. Host errors pass
// through as HostRaise.
bool CreateStampField(host::PDDoc doc, host::PDPage page, const host::FixedRect& rect, host::CosObj* widget,
                      host::CosObj* fields, host::PDAnnot* annot);

#endif
