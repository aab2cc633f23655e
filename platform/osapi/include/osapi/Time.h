/* NTP time: signed 64-bit seconds and an unsigned 32-bit fraction of 2^-32 s. Seconds above
 * 0xFFFFFFFE mean infinite; arithmetic saturates instead of wrapping. */
#ifndef osapi_Time_h
#define osapi_Time_h

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QELNtpTime {
    int64_t sec;
    uint32_t frac;
};
typedef struct QELNtpTime QELNtpTime;

#define QEL_NTP_TIME_SEC_MAX 4294967295LL          /* 0xFFFFFFFF */
#define QEL_NTP_TIME_SEC_INFINITE_MIN 4294967295LL /* seconds above 0xFFFFFFFE are infinite */
#define QEL_NTP_TIME_FRAC_MAX 0xFFFFFFFFu
#define QEL_NTP_TIME_ZERO                                                                          \
    { 0, 0 }
#define QEL_NTP_TIME_MAX                                                                           \
    { QEL_NTP_TIME_SEC_MAX, QEL_NTP_TIME_FRAC_MAX }

int QELNtpTime_isInfinite(const QELNtpTime *time);
/* -1, 0 or 1; every infinite time compares equal to every other. */
int QELNtpTime_compare(const QELNtpTime *left, const QELNtpTime *right);
/* out = a + b, saturating: an infinite operand gives the canonical infinite time, seconds are
 * clamped to +-0xFFFFFFFF, and a carry into clamped seconds sets the fraction to its maximum. */
void QELNtpTime_add(QELNtpTime *out, const QELNtpTime *a, const QELNtpTime *b);
/* out = a - b, saturating the same way; an infinite a stays infinite, an infinite b (with a
 * finite a) gives the smallest time {-0xFFFFFFFF, 0}. */
void QELNtpTime_subtract(QELNtpTime *out, const QELNtpTime *a, const QELNtpTime *b);

/* sec + millisec (or nanosec), which may be negative or exceed a second; the result saturates
 * like the arithmetic. */
void QELNtpTime_packFromMillisec(QELNtpTime *out, int64_t sec, int64_t millisec);
void QELNtpTime_packFromNanosec(QELNtpTime *out, int64_t sec, int64_t nanosec);
/* Seconds and the fraction as nanoseconds (0..999999999), rounded to the nearest. */
void QELNtpTime_unpackToNanosec(int64_t *sec, uint32_t *nanosec, const QELNtpTime *time);
/* Whole milliseconds (the fraction truncated); an infinite time gives INT64_MAX. */
int64_t QELNtpTime_toMillisec(const QELNtpTime *time);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Time_h */
