/* No terminal queries here: ioctl always fails. */
#pragma once
struct winsize { unsigned short ws_row, ws_col, ws_xpixel, ws_ypixel; };
#define TIOCGWINSZ 0x5413
#ifdef __cplusplus
extern "C" {
#endif
int fy_compat_ioctl(int fd, unsigned long request, ...);
#ifdef __cplusplus
}
#endif
#define ioctl fy_compat_ioctl
