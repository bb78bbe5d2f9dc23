// The host's own saves: an incremental update appended to the file's bytes, and a full rewrite
// through QPDFWriter when a handler installed new Standard security (PDModel 110).
//
// Incremental: every object whose text differs from what the file holds (or that is new) is
// serialised by the host, strings and streams encrypted with the document's key (RC4 or AES
// through OpenSSL, the key derived by qpdf), a signature dictionary's /Contents left in the
// clear; then a cross-reference section of the source's kind (table, or stream) with /Prev.
// The earlier revisions stay byte for byte as they were. Offsets - in the new section and in
// the entries handed back - count from "%PDF-", whatever precedes it.
//
// Full, to install new security: QPDFWriter secures a copy in memory, whose /Encrypt, /ID and key
// the host takes over; the host then writes every object under its own number, so later saves
// append to the file as to any other (the open document stays unencrypted; SecurityOf names the
// file's security). A file that already holds a signature is never rewritten so (kErrFileWrite).
// Full, when the host cannot read every object: QPDFWriter, which numbers objects its own way
// (HostDocRec::fileNumbers); later saves stay full.
//
// Every save writes a work file beside the target and renames it over the target only when
// everything was written: a failure raises (kErrFileWrite) and leaves the target as it was. A
// signing's save leaves its work file for the handler to fill and EndSigning decides. After a
// save the document's file object reads the new bytes, and its path is the target.
#ifndef ACROHOST_HOSTSAVE_H
#define ACROHOST_HOSTSAVE_H

#include "HostState.h"

#include <string>
#include <vector>

namespace acrohost {

// Remembers the text of every object as the file holds it (after open and after each save).
void SnapshotDoc(host::HostDocRec* d);
// The object now reads as the file holds it (read back from the saved file): a later save leaves
// it out unless it changes again.
void MarkSaved(host::HostDocRec* d, QPDFObjectHandle h);
// Saves to `target` ("" = the document's own file); fills each entry's offset and length.
// With `signing`, the new file is left beside the target (HostDocRec::workPath) for the handler to
// fill; EndSigning then moves it over the target (keep) or takes it away, and the host knows the
// target as it was.
void SaveWithEntries(host::HostDocRec* d, const std::string& target, const std::vector<host::SignEntry*>& entries,
                     bool signing = false);
// Answers whether the signed file replaced the target.
bool EndSigning(host::HostDocRec* d, bool keep);
// The QPDF whose encryption the document's file has: after a full save that installed security,
// the secured copy; otherwise the document's own.
QPDF& SecurityOf(host::HostDocRec* d);
// Before a signing saves over the document's own file: keeps its bytes and what the host knows of
// them, for a rollback in the same user action (see HostDocRec::BeforeSigning).
void KeepFileBeforeSigning(host::HostDocRec* d, const std::string& target);
// The offset of "%PDF-" in the first 1024 bytes of a file's bytes (0 when absent).
std::int64_t HeaderOffset(const std::string& bytes);
// The text of a direct object as the host writes it (no encryption): what DigSigHFT 56 writes.
std::string ObjectText(host::HostDocRec* d, QPDFObjectHandle h);

} // namespace acrohost

#endif
