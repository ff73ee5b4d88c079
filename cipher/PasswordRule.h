// How long an RC4 password may be, in bytes, and what a user is told when it
// is not. The window and the command line judge a password alike.
#pragma once

#include <cstddef>

namespace cipher {

inline constexpr std::size_t MinPasswordBytes = 8;
inline constexpr std::size_t MaxPasswordBytes = 256;
inline constexpr const char* MsgPasswordTooShort = "Password has to be at least 8 characters long";
inline constexpr const char* MsgPasswordTooLong = "Password can be 256 characters maximum";
// Windows keys RC4 with the password's bytes in the ANSI code page; a
// character it has no byte for would turn into '?' or a look-alike, and two
// passwords into one key.
inline constexpr const char* MsgPasswordNotInCodePage =
    "The password has characters this system's code page cannot hold; use other characters.";

// Null for a password of an acceptable length, else the message.
constexpr const char* PasswordRefusal(std::size_t bytes)
{
    if (bytes < MinPasswordBytes)
        return MsgPasswordTooShort;
    if (bytes > MaxPasswordBytes)
        return MsgPasswordTooLong;
    return nullptr;
}

} // namespace cipher
