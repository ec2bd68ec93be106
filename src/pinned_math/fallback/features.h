/* musl's data headers include <features.h> for what libm.h gives them
 * (libm.h is included first). glibc has its own, found before this one;
 * MinGW-w64 has none, and gets this empty one. */
