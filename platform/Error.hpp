#pragma once
// The base of every error type the system throws. Each area declares its own
// error class with an enumeration of cases; callers catch TarnwickError where
// they only need the message.

#include <stdexcept>
#include <string>

namespace tarnwick {

class TarnwickError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error that carries one case of an enumeration. Areas derive from it:
//   class NoiseError : public CodedError<NoiseErrorCode> { using CodedError::CodedError; };
template <class Code>
class CodedError : public TarnwickError {
public:
    CodedError(Code code, const std::string& message) : TarnwickError(message), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

}  // namespace tarnwick
