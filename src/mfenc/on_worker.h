// The typed way onto the encoder worker: an export packs its arguments into
// a record on its own stack and posts one call body, so that adding an
// export is one line:
//
//   return on_worker(-1, send_nv12, encoder, data, size, timestamp_us, clean_point);
//
// The caller waits until the body has run, so the record outlives the call.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "mfenc/worker.h"

namespace quorix::mfenc {
namespace on_worker_detail {

// Results that the worker's 32-bit result carries whole; anything wider (a
// handle, a 64-bit sum) travels back through the record.
template <typename Result>
inline constexpr bool kFitsWorkerResult = std::is_integral_v<Result> &&
                                          sizeof(Result) <= sizeof(int32_t);

template <typename Result, typename... Params>
struct CallRecord {
  Result (*operation)(Params...) noexcept;
  std::tuple<std::decay_t<Params>...> arguments;
  Result result{};
};

template <typename Record>
intptr_t run(void *arg) noexcept {
  Record &record = *static_cast<Record *>(arg);
  if constexpr (kFitsWorkerResult<decltype(record.result)>) {
    return std::apply(record.operation, record.arguments);
  } else {
    record.result = std::apply(record.operation, record.arguments);
    return 0;
  }
}

}  // namespace on_worker_detail

// Runs `operation(arguments...)` on the worker and returns its result, or
// `unavailable` without running anything when the worker cannot be used.
template <typename Result, typename... Params, typename... Args>
Result on_worker(std::type_identity_t<Result> unavailable, Result (*operation)(Params...) noexcept,
                 Args &&...arguments) noexcept {
  static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
  static_assert((!(std::is_lvalue_reference_v<Params> &&
                   !std::is_const_v<std::remove_reference_t<Params>>)&&...),
                "arguments are copied into the record: no out-parameters by reference");
  using Record = on_worker_detail::CallRecord<Result, Params...>;
  Record record{operation, {std::forward<Args>(arguments)...}};
  if constexpr (on_worker_detail::kFitsWorkerResult<Result>) {
    return static_cast<Result>(mfenc_run_on_worker(on_worker_detail::run<Record>, &record,
                                                   static_cast<int32_t>(unavailable)));
  } else {
    // The body reports 0 and leaves its result in the record; any other
    // answer is the worker's unavailable value.
    if (mfenc_run_on_worker(on_worker_detail::run<Record>, &record, -1) != 0) return unavailable;
    return record.result;
  }
}

}  // namespace quorix::mfenc
