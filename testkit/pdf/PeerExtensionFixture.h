// Extension-of-validity layouts of other writers, built on top of a stamped-PDF maker's document.
//
// AddStoreAgain writes a second document security store after the maker's stamps and stores, as a
// writer does that stores, stamps and stores again: new /DSS, /VRI and entry objects under new
// numbers (the maker's store objects stay as they were), one /VRI entry per signature of the file
// so far (key: upper-case hex SHA-1 of the decoded /Contents, padding included, as verifiers
// compute it), each naming all the given certificates and CRLs, and the catalog's /DSS pointing
// at the new store. One update; the maker can go on adding updates after it.
#ifndef TESTKIT_PDF_PEEREXTENSIONFIXTURE_H
#define TESTKIT_PDF_PEEREXTENSIONFIXTURE_H

#include "StampedPdfMaker.h"

#include <vector>

namespace lvtest {

// Answers the new /DSS object's number.
int AddStoreAgain(StampedPdfMaker& maker, const std::vector<Bytes>& certificates, const std::vector<Bytes>& crls);

// The /VRI keys of every signature of pdf in file order (SHA-1 over each decoded /Contents).
std::vector<std::string> ContentsKeys(const std::string& pdf);

} // namespace lvtest

#endif
