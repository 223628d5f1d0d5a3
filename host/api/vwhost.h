/* vwhost.h: converting OfficeWriter documents from C.
 *
 * The whole contract of libvwhost. (Work in progress: the conversion
 * functions follow.) */
#ifndef VWHOST_H
#define VWHOST_H

#if defined(VWHOST_BUILDING) && defined(__GNUC__)
#define VWHOST_API __attribute__((visibility("default")))
#else
#define VWHOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, "MAJOR.MINOR.PATCH"; a static string. Any thread. */
VWHOST_API const char* vwhost_version(void);

#ifdef __cplusplus
}
#endif

#endif
