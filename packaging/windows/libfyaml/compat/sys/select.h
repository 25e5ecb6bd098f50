/* select() on a console is not used on Windows (terminal queries fail before it). */
#pragma once
#include <sys/time.h>
#ifndef FD_SETSIZE
#define FD_SETSIZE 64
typedef struct fd_set { unsigned int fd_count; int fd_array[FD_SETSIZE]; } fd_set;
#define FD_ZERO(s) ((s)->fd_count = 0)
#define FD_SET(fd, s) ((void)((s)->fd_array[(s)->fd_count++] = (fd)))
#define FD_ISSET(fd, s) ((void)(fd), (void)(s), 0)
#endif
#ifdef __cplusplus
extern "C" {
#endif
int fy_compat_select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t);
#ifdef __cplusplus
}
#endif
#define select fy_compat_select
