// The MAPI interface identifiers the table tests use, defined once from the toolchain's mapiguid.h.
#include <windows.h>

#include <initguid.h>
#define USES_IID_IMAPITable
#define USES_IID_IMAPIProp
#define USES_IID_IMAPIAdviseSink
#include <mapiguid.h>
