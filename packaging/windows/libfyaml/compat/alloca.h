/* alloca for mingw-w64 (libfyaml includes <alloca.h>). */
#pragma once
#include <malloc.h>
