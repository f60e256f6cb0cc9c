/* The interface between the engine and an extension library: what the library exports, the
   record it registers each expression function with, and how the engine calls those functions.
   Plain C, so that a library may be written in C or C++. */
#ifndef ZEL_ZELEXT_H
#define ZEL_ZELEXT_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One expression function. The engine copies the two texts when the record is registered.
   Return letters: 'n' number, 'c' text. Argument letters, repeated from the first when a call
   has more arguments than letters: 'c' text, 'n' number, 'C' text variable and 'N' float
   variable passed by reference. */
typedef struct UserFunc {
  const char* name;      /* as programs write it (lower case) */
  char rettype;
  char unused;
  int16_t argcount;      /* 0: any number */
  const char* argtypes;
  void (*func)(void);    /* a ZelNumFunc or ZelTextFunc, by rettype */
} UserFunc;

/* A function of return letter 'n' leaves its result in *result (0 on entry). One of letter 'c'
   writes a NUL-terminated text of at most room bytes (terminator included) into result.
   argv holds one pointer per argument: a char* for 'c' and 'C' (a NUL-terminated text in the
   run's default byte encoding; for an array(...) argument a ZelArrayText or double vector), a
   double* for 'n' and 'N'. By reference, a function may change the double, write into the text
   in place within the variable's capacity, or replace the pointer in argv by its own text, which
   must stay valid until the function's next call. */
typedef void (*ZelNumFunc)(int argc, void** argv, double* result);
typedef void (*ZelTextFunc)(int argc, void** argv, char* result, int room);

/* One element of a text array field passed with array(name, field). */
typedef struct ZelArrayText {
  char* text;
  uint16_t len;
} ZelArrayText;

typedef void (*ZelRegisterFunc)(const UserFunc* rec);
typedef void (*ZelPrintfFunc)(const char* fmt, ...);

/* Exports, all optional, looked up by these names. */
typedef void (*ZelInitExtension)(void* instance, ZelRegisterFunc reg, ZelPrintfFunc logprintf,
                                 ZelPrintfFunc errprintf);           /* InitZELExtension */
typedef void (*ZelSetEncoding)(const uint16_t* name);                /* SetEncoding */
/* UserCall: (routine, command text, text buffer of 512 bytes, source number, destination
   number, parameter); CALL and the console pass their values through it. */
typedef void (*ZelUserCall)(const char* routine, const char* command, char* text,
                            double* source, double* dest, const char* param);

#ifdef __cplusplus
}
#endif
#endif
