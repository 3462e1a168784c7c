/*
 * Each function tries the exact operation through the compiler's overflow built-ins and, only when
 * the result does not fit, picks a limit from the operands' signs.
 */
#pragma once
// Saturating arithmetic: results stop at the type's limits instead of wrapping.

#include <algorithm>
#include <concepts>
#include <limits>

namespace velmora {

template <std::integral T>
constexpr T sat_add(T a, T b) {
  T r{};
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A signed sum can overflow only toward b's sign: int8 100 + 50 gives 127, -100 + -50 gives
  // -128.
  if constexpr (std::is_signed_v<T>)
    return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  else
    return std::numeric_limits<T>::max();
}

template <std::integral T>
constexpr T sat_sub(T a, T b) {
  T r{};
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  // Subtracting a negative b overflows upward, e.g. int8 100 - (-50) gives 127; unsigned results
  // only fall below zero.
  if constexpr (std::is_signed_v<T>)
    return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  else
    return T{0};
}

template <std::integral T>
constexpr T sat_mul(T a, T b) {
  T r{};
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // Differing signs make the true product negative: int8 -16 * 16 gives -128.
  if constexpr (std::is_signed_v<T>)
    return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  else
    return std::numeric_limits<T>::max();
}

// Converts with clamping to the target type's range.
template <std::integral To, std::integral From>
constexpr To sat_cast(From v) {
  // std::cmp_less compares mixed signedness by value, so sat_cast<unsigned>(-1) gives 0 rather
  // than wrapping.
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

}  // namespace velmora
