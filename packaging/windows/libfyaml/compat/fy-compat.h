/* Included before every libfyaml source on Windows: what its POSIX code expects of unistd.h. */
#pragma once
#define _SC_PAGESIZE 30
#ifdef __cplusplus
extern "C" {
#endif
long fy_compat_sysconf(int name);
#ifdef __cplusplus
}
#endif
#define sysconf fy_compat_sysconf
