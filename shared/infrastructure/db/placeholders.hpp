#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pg/connection.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::database {

// A placeholder whose parameter is fixed by its place in the text, not by
// its name: the bulk expansion writes these, since names made there can
// repeat ("@key_a_b" of row 10 and "@key_a_b1" of row 0 both read
// "@key_a_b10").
struct PositionalPlaceholder {
  std::size_t offset;     // of its "@" in the command text
  std::size_t length;     // "@" and name
  std::size_t parameter;  // index into the command's parameters
};

// Turns a command written with "@name" placeholders into a query with "$n"
// placeholders and their typed values. A positional placeholder binds its
// own parameter; any other "@name" (letters, digits, "_" and ".", in any
// order) binds the one parameter of that name, or, when several parameters
// carry it, the next of them in order: the query builders add their
// parameters in the order their placeholders appear. Numbers follow the
// order in which parameters first appear in the text; a parameter the text
// never names is not sent. String literals, quoted identifiers,
// dollar-quoted bodies and comments are left untouched, as is a "@name" no
// parameter carries (it may be PostgreSQL's @ operator).
//
// Throws std::invalid_argument, before anything is sent, when a name carried
// by several parameters is named a different number of times, so that it
// cannot be bound unambiguously. `positional` must be sorted by offset.
pg::Query BindPlaceholders(std::string_view text,
                           const std::vector<Parameter>& parameters,
                           std::span<const PositionalPlaceholder> positional);

// BindPlaceholders for a command of several statements: one query per
// statement (see FindSqlStatements), in order, each sent with the parameters
// it names, numbered from $1. Names are resolved over the whole command, so
// alike names bind in text order across statements.
std::vector<pg::Query> BindStatements(
    std::string_view text, const std::vector<Parameter>& parameters,
    std::span<const PositionalPlaceholder> positional);

}  // namespace quorvex::shared::infrastructure::database
