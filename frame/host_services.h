/* The host's memory and option services, as the filter calls them.
 *
 * The filter leaves these symbols undefined and binds to them when it is
 * loaded, so whichever library of the host exports them serves the filter.
 *
 *  - SYSNativeAlloc:  memory of `size` bytes by handle; 0 means failure.
 *  - SYSNativeLock:   the address behind a handle, valid until unlocked;
 *                     null if the handle is not one of the host's.
 *  - SYSNativeUnlock, SYSNativeFree: results are not looked at.
 *  - UTGetGlobalOption: result 0 means `value` holds the option; for option
 *                     112 its first 32 bits are the reader's buffer size in
 *                     KiB. `size` holds the buffer's size, 16, on entry.
 */
#ifndef VUDIR_FRAME_HOST_SERVICES_H
#define VUDIR_FRAME_HOST_SERVICES_H

#include <stdint.h>

#include "frame/vudir_ev.h" /* VW_OPTION_BUFFER_KB */

#ifdef __cplusplus
extern "C" {
#endif

uint64_t SYSNativeAlloc(uint32_t size);
void* SYSNativeLock(uint64_t handle);
int32_t SYSNativeUnlock(uint64_t handle);
int32_t SYSNativeFree(uint64_t handle);

int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size);

#ifdef __cplusplus
}
#endif

#endif
