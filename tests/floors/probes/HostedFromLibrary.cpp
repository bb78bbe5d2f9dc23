// Compiled as a file of the PDF time-stamp library: the library runs in any program, so the code
// that runs only inside the host is out of its reach.
#include "PDFStampDocumentManagerV2.h"
