/*
 * Carries either a value or an error out of a function. A failing function returns err(...), whose
 * Err wrapper converts to whatever Result the function declares, while a plain value converts
 * directly. Callers test the result before they touch value() or error().
 */
#pragma once
// A small result type: a value or an error, never both. No exceptions cross module borders.
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kavri {

template <class E>
struct Err {
    E value;
};

// Decays the argument, so the error is stored by value even when an lvalue or a const is passed.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    // The alternative is picked by index, not by type, so T and E may be the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.value)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // Moving the value out does not change the index: ok() stays true afterwards.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// With no value to hold, an empty optional means success. Unlike the general form, error() here
// does not check: calling it on a success is undefined.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Err<F> e) : e_(std::move(e.value)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    E& error() & { return *e_; }
    const E& error() const& { return *e_; }
    E&& error() && { return std::move(*e_); }

private:
    std::optional<E> e_;
};

template <class E>
Result<void, E> success() {
    return Result<void, E>();
}

}  // namespace kavri
