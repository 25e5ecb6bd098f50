/* No memory mapping here: mmap always fails, and libfyaml then reads files the ordinary way. */
#pragma once
#include <stddef.h>
#include <sys/types.h>
#define PROT_READ 1
#define PROT_WRITE 2
#define MAP_PRIVATE 2
#define MAP_SHARED 1
#define MAP_FAILED ((void*)-1)
#ifdef __cplusplus
extern "C" {
#endif
void* fy_compat_mmap(void* addr, size_t length, int prot, int flags, int fd, long long offset);
int fy_compat_munmap(void* addr, size_t length);
#ifdef __cplusplus
}
#endif
#define mmap fy_compat_mmap
#define munmap fy_compat_munmap
