// Work the GUI thread hands to a thread of its own and collects later (file reads and writes).
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

namespace voskel {

// Starts a copy of `work` on a thread of its own; when no thread can be started, runs it here,
// so that its result comes all the same. `work` reports its failures in what it returns.
template <class Work>
std::future<std::invoke_result_t<const Work&>> start_off_thread(const Work& work) {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        std::promise<std::invoke_result_t<const Work&>> done;
        done.set_value(work());
        return done.get_future();
    }
}

}  // namespace voskel
