#pragma once
// Typed call-through to an entry point resolved at run time. Each binding module keeps one
// slot per entry point and a resolver that loads the library when needed and returns the
// slot's address or throws; the wrapper then calls it with the library's own argument list.
#include <cstddef>

namespace tarvik::dynentry {

using Resolver = void* (*)(std::size_t index);

template <Resolver Resolve, std::size_t Index, class Fn>
struct Entry;

template <Resolver Resolve, std::size_t Index, class R, class... A>
struct Entry<Resolve, Index, R (*)(A...)> {
    static R Call(A... args) { return reinterpret_cast<R (*)(A...)>(Resolve(Index))(args...); }
};

template <Resolver Resolve, std::size_t Index, class R, class... A>
struct Entry<Resolve, Index, R (*)(A...) noexcept> {
    static R Call(A... args) {
        return reinterpret_cast<R (*)(A...) noexcept>(Resolve(Index))(args...);
    }
};

}  // namespace tarvik::dynentry
