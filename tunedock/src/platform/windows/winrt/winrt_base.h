#pragma once
// The C++ side of winrt_base.idl: the system's own declarations of the base types, and the
// two type maps the generated header's generic interfaces use to tell a runtime class
// (its logical type) from the interface that stands for it in calls (its ABI type).

#include <windows.h>
// After windows.h, which these need.
#include <asyncinfo.h>
#include <eventtoken.h>
#include <inspectable.h>

namespace ABI::Windows::Foundation::Internal {

template <class Logical, class Abi>
struct AggregateType {};

template <class T>
struct GetAbiType {
  using type = T;
};
template <class Logical, class Abi>
struct GetAbiType<AggregateType<Logical, Abi>> {
  using type = Abi;
};

template <class T>
struct GetLogicalType {
  using type = T;
};
template <class Logical, class Abi>
struct GetLogicalType<AggregateType<Logical, Abi>> {
  using type = Logical;
};

}  // namespace ABI::Windows::Foundation::Internal
