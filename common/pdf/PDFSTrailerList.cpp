#include "PDFSTrailerList.h"

#include "PDBDict.h"

PDFSTrailerList::~PDFSTrailerList() {
    for (PDBDict* d : m_trailers)
        delete d;
}

void PDFSTrailerList::Append(PDBDict* trailer) { m_trailers.push_back(trailer); }
