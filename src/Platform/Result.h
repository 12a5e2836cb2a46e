#pragma once

#include <utility>
#include <variant>

// A value or an error, for operations whose failures are values.
template <typename T, typename E>
class Result {
public:
    Result(T value) : storage(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : storage(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return storage.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(storage); }
    T& value() { return std::get<0>(storage); }
    const E& error() const { return std::get<1>(storage); }

private:
    std::variant<T, E> storage;
};
