// cutcube: a cut cube in parallel projection, worked from the keyboard.
// Arguments are ignored.
#include "viewer/viewer.h"

int main() { viewer(); }
