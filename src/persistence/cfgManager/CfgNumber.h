/* Arithmetic on numbers that come from a configuration. Each operation gives false, leaving
 * `*result` unchanged, when the exact result does not fit its type: a large setting is then
 * refused with an error instead of wrapping into a small one. C++ only. */
#ifndef persistence_cfgManager_CfgNumber_h
#define persistence_cfgManager_CfgNumber_h

#include <type_traits>

/* `value` rounded up to the next multiple of `step` (above 0). */
template <typename T> bool PERSISTENCECfgNumber_roundUp(T value, T step, T *result) {
    static_assert(std::is_unsigned_v<T>);
    T sum;
    if (step == 0 || __builtin_add_overflow(value, step - 1, &sum)) {
        return false;
    }
    *result = sum / step * step;
    return true;
}

/* `left` times `right`. */
template <typename T> bool PERSISTENCECfgNumber_multiply(T left, T right, T *result) {
    static_assert(std::is_integral_v<T>);
    return !__builtin_mul_overflow(left, right, result);
}

#endif /* persistence_cfgManager_CfgNumber_h */
