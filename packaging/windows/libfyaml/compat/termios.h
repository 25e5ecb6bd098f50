/* No terminal control here: every call fails, so libfyaml never colours or queries a console. */
#pragma once
typedef unsigned int tcflag_t;
typedef unsigned char cc_t;
struct termios { tcflag_t c_iflag, c_oflag, c_cflag, c_lflag; cc_t c_cc[32]; };
#define TCSANOW 0
#define TCSAFLUSH 2
#define ICANON 2
#define ECHO 8
#define VMIN 6
#define VTIME 5
#ifdef __cplusplus
extern "C" {
#endif
int fy_compat_tcgetattr(int fd, struct termios* t);
int fy_compat_tcsetattr(int fd, int action, const struct termios* t);
#ifdef __cplusplus
}
#endif
#define tcgetattr fy_compat_tcgetattr
#define tcsetattr fy_compat_tcsetattr
#ifdef __cplusplus
extern "C" {
#endif
void fy_compat_cfmakeraw(struct termios* t);
#ifdef __cplusplus
}
#endif
#define cfmakeraw fy_compat_cfmakeraw
