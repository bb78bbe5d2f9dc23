// /Info and the document's XMP stream draw nothing and may take any value, but give an update no
// purpose of their own: refreshed beside a stamp or validation data they pass, alone they are an
// edit.
#include "JudgeRules.h"

namespace judge {

void JudgeRefresh(Context&, const Change&) {}

} // namespace judge
