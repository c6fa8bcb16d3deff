#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velotrand::devcloud {

// Upper-case letters without I and O, digits without 0 and 1.
inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kCodeLength = 8;

// The stored form of a code a person typed: trimmed, without "-" and spaces,
// upper case; empty when the result is not 8 characters of the alphabet.
std::string NormalizeCode(std::string_view text);

// "ABCD2345" shown as "ABCD-2345".
std::string DisplayCode(std::string_view code);

// A fresh code of 8 characters of the alphabet.
std::string RandomCode();

// An identifier such as "pc_k3m9x2q7hw4t": the prefix, "_" and 12 random characters.
std::string RandomId(std::string_view prefix);

// An unguessable device token (64 hexadecimal digits).
std::string RandomToken();

}  // namespace velotrand::devcloud
