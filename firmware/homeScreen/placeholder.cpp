// PLACEHOLDER
#include "homeScreen/homeScreen.h"
// Draws nothing, adds no buttons and leaves the screen code unchanged.
void homeScreen() {}
