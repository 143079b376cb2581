#pragma once
// The platform's errors: one hierarchy with a wide message, caught by the
// application's default error handler.
#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(std::wstring message) : message_(std::move(message)) {}
    const std::wstring& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return "Exception"; }

private:
    std::wstring message_;
};

// The silent error: ends a handler without showing anything.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};
