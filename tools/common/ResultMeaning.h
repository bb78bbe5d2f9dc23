// What a code of the shared result space means, in the words the tools print after it
// ("2508 the token does not match the data").
#ifndef TOOLS_COMMON_RESULTMEANING_H
#define TOOLS_COMMON_RESULTMEANING_H

namespace lvtool {

// Never null; "unknown result" for a code the table does not hold.
const char* ResultMeaning(int code);

} // namespace lvtool

#endif
