// The control: the same tool reaches the face.
#include "keldorutil.h"
int main() { return 0; }
