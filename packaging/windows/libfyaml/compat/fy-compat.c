/* The few POSIX calls libfyaml makes that Windows lacks. None of them is on the path of parsing
 * text held in memory; each fails the way libfyaml handles already (mmap -> read the file,
 * terminal queries -> no terminal). */
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>

#include "fy-compat.h"
#include "sys/ioctl.h"
#include "sys/mman.h"
#include "sys/select.h"
#include "termios.h"

long fy_compat_sysconf(int name) { return name == _SC_PAGESIZE ? 4096 : -1; }
void* fy_compat_mmap(void* addr, size_t length, int prot, int flags, int fd, long long offset) {
  (void)addr; (void)length; (void)prot; (void)flags; (void)fd; (void)offset;
  errno = ENOSYS;
  return MAP_FAILED;
}
int fy_compat_munmap(void* addr, size_t length) { (void)addr; (void)length; errno = ENOSYS; return -1; }
int fy_compat_tcgetattr(int fd, struct termios* t) { (void)fd; (void)t; errno = ENOTTY; return -1; }
int fy_compat_tcsetattr(int fd, int action, const struct termios* t) { (void)fd; (void)action; (void)t; errno = ENOTTY; return -1; }
int fy_compat_ioctl(int fd, unsigned long request, ...) { (void)fd; (void)request; errno = ENOTTY; return -1; }
int fy_compat_select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) {
  (void)n; (void)r; (void)w; (void)e; (void)t; errno = ENOSYS; return -1;
}
void fy_compat_cfmakeraw(struct termios* t) { (void)t; }
