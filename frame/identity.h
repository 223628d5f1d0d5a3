// Private to the filter: the identity record under a name that binds inside
// the library, for the filter's own reads of it.
#ifndef VUDIR_FRAME_IDENTITY_H
#define VUDIR_FRAME_IDENTITY_H

#include "frame/vudir_ev.h"

extern "C" __attribute__((visibility("hidden"))) const VwOverlayIdRecord VwOverlayIdOwn;

#endif
