// The result marks a plug-in lays over a seal when it shows a verification (a form made from one
// of the image library's result-mark pages), recognised in a saved document by what they draw.
#ifndef COMMON_TIMESTAMP_RESULTMARKFORMS_H
#define COMMON_TIMESTAMP_RESULTMARKFORMS_H

#include "RevisionChangeTable.h"

#include <cstddef>
#include <string>

class PDBaseObj;
class PDDocEx;

struct ResultMarkPicture {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};
// The one-page PDF of each mark, as the image resource library carries it (generated at build).
extern const ResultMarkPicture kResultMarkPictures[];
extern const std::size_t kResultMarkPictureCount;

// True when stored (a layer entry of a seal's form written by revision r) names a form that
// revision r adds and whose content, resources, group and box are those of one of the marks, with
// every object it reaches also added by r.
bool IsNewResultMarkForm(PDDocEx* doc, PDBaseObj* stored, const RevisionChangeTable* table, int r);

// What a mark's page looks like as a form, in the comparable text the check uses; empty when the
// picture cannot be read.
std::string ResultMarkFormText(const ResultMarkPicture& picture);

#endif
