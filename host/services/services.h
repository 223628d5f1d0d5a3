// What our host-service libraries offer beyond the filter's needs.
#ifndef VUDIR_HOST_SERVICES_SERVICES_H
#define VUDIR_HOST_SERVICES_SERVICES_H

#include "frame/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Blocks allocated through SYSNativeAlloc and not yet freed.
uint32_t SYSNativeLiveBlocks(void);

// Sets option 112 (size 4: a 32-bit KiB count) for this process, or forgets
// it with a null value. Returns 0 when taken. Without it, the environment
// variable VUDIR_BUFFER_KB supplies the option.
int32_t UTSetGlobalOption(uint32_t option, const void* value, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
