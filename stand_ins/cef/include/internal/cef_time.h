// The runtime's time structure (UTC).
#ifndef CEF_INCLUDE_INTERNAL_CEF_TIME_H_
#define CEF_INCLUDE_INTERNAL_CEF_TIME_H_

#include <time.h>

#include "include/internal/cef_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cef_time_t {
    int year;          // four digits, e.g. 2007
    int month;         // 1 (January) to 12
    int day_of_week;   // 0 (Sunday) to 6
    int day_of_month;  // 1 to 31
    int hour;
    int minute;
    int second;
    int millisecond;
} cef_time_t;

CEF_EXPORT int cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
CEF_EXPORT int cef_time_from_timet(time_t time, cef_time_t* cef_time);
CEF_EXPORT int cef_time_now(cef_time_t* cef_time);

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_INTERNAL_CEF_TIME_H_
