// Validation data (the /DSS store and everything it holds) draws nothing: any change along its
// paths is taken, in place or new, with or without /VRI, and gives the update its purpose.
#include "JudgeRules.h"

namespace judge {

void JudgeValidationData(Context& c, const Change&) { c.data = true; }

} // namespace judge
