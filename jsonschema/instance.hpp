#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace quorvex::jsonschema::internal {

// JSON equality as "enum", "const" and "uniqueItems" need it: numbers by
// value (1 equals 1.0), objects regardless of member order.
bool JsonEqual(const json::Value& a, const json::Value& b);

// A hash that agrees with JsonEqual: equal values hash alike.
std::size_t JsonHash(const json::Value& v);

// "null", "boolean", "object", "array", "number", "string", or "integer"
// for a number with an integral value.
std::string_view TypeOf(const json::Value& v);
bool IsIntegral(const json::Number& n);

// Number of Unicode code points of UTF-8 text.
std::size_t CodePointCount(std::string_view utf8);

// Where Describe and Quote cut their texts, in bytes.
inline constexpr std::size_t kDescribeLimit = 60;

// A short JSON text of `v` for messages, cut after a few dozen characters.
std::string Describe(const json::Value& v);
// `text` as a quoted JSON string for messages, cut likewise.
std::string Quote(std::string_view text);
// Append Describe(v) and Quote(text) to `out`.
void AppendDescribed(std::string& out, const json::Value& v);
void AppendQuoted(std::string& out, std::string_view text);

// Writes "/" and `token` escaped as a JSON Pointer token at `out` (room
// for 1 + 2 * token.size() bytes) and returns its end.
char* PutPointerToken(char* out, std::string_view token);
// Appends "/" and `token` escaped as a JSON Pointer token.
void AppendPointerToken(std::string& out, std::string_view token);

}  // namespace quorvex::jsonschema::internal
