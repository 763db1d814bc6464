/* Stands in front of libjpeg's own jpeglib.h (installed in libjpeg-turbo/ beside this file) for the
 * MinGW build. The framework includes jpeglib.h inside a namespace of its own and then names that
 * namespace's `boolean`. Once windows.h has been read, libjpeg takes the Windows `boolean`
 * (unsigned char) and declares none of its own, so the same type is declared here, where the
 * framework looks for it. */
#if defined(_WIN32) && defined(__RPCNDR_H__)
typedef unsigned char boolean;
#endif
#include "libjpeg-turbo/jpeglib.h"
