// The result marks a plug-in lays over a seal when it shows a verification (a form made from one
// of the image library's result-mark pages), recognised in a saved document by what they draw.
#ifndef COMMON_TIMESTAMP_RESULTMARKFORMS_H
#define COMMON_TIMESTAMP_RESULTMARKFORMS_H

#include <cstddef>
#include <functional>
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

// The object (number, generation) when the update under judgement adds it, else null.
using NewObjectReader = std::function<PDBaseObj*(int objNum, int generation)>;

// True when stored (a layer entry of a seal's form that an update writes) names a form that the
// update adds and whose content, resources, group and box are those of one of the marks, with
// every object it reaches also added by the update.
bool IsNewResultMarkForm(PDBaseObj* stored, const NewObjectReader& readNew);

// What a mark's page looks like as a form, in the comparable text the check uses; empty when the
// picture cannot be read.
std::string ResultMarkFormText(const ResultMarkPicture& picture);

#endif
