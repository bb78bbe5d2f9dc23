/*
 * Gives the exception classes their out-of-line destructors, so their virtual tables are emitted
 * in one place.
 */
#include "KELDORException.h"

KELDORException::~KELDORException() = default;
KELDORPDFException::~KELDORPDFException() = default;
KELDORPDFNoMemoryException::~KELDORPDFNoMemoryException() = default;
KELDORTimeStampCreationException::~KELDORTimeStampCreationException() = default;
KAVELMORFormatException::~KAVELMORFormatException() = default;
