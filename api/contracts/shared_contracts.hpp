/*
 * Describes the shared models for JSON as rows of wire name, member and wire kind. Query is
 * recursive: its and and or lists hold further queries and its filter carries field, operator and
 * value, so its contract refers to itself through kObject and ListOf. Paging and ordering sit
 * inside the meta records. The base row sets at the end are shared with the feature contracts that
 * include this header.
 */
#pragma once

// Contracts of the shared request and response models: the filter tree,
// ordering, cursor paging and the error envelope.

#include "api/contracts/frame.hpp"
#include "shared/models/enums.hpp"
#include "shared/models/error.hpp"
#include "shared/models/get_request_base.hpp"
#include "shared/models/meta.hpp"
#include "shared/models/query.hpp"
#include "shared/models/response_base.hpp"

namespace quorvex::api::contracts {

template <>
struct Contract<shared::models::Cursor> {
  // The previous cursor travels as "prev", not under the member's name.
  static constexpr auto kMembers =
      Rows(Field("current", &shared::models::Cursor::current, kOptionalUuid),
           Field("next", &shared::models::Cursor::next, kOptionalUuid),
           Field("prev", &shared::models::Cursor::previous, kOptionalUuid));
};

template <>
struct Contract<shared::models::ErrorDetailResponse> {
  static constexpr auto kMembers = Rows(
      Field("message", &shared::models::ErrorDetailResponse::message, kText));
};

template <>
struct Contract<shared::models::Error> {
  // The code is a 32-bit integer written as a number such as 1000; an unset details list is
  // written as null.
  static constexpr auto kMembers =
      Rows(Field("code", &shared::models::Error::code, kInt32),
           Field("message", &shared::models::Error::message, kText),
           Field("details", &shared::models::Error::details,
                 ListOf(kObject<shared::models::ErrorDetailResponse>)));
};

template <>
struct Contract<shared::models::ErrorResponse> {
  // success is written but never read, so a read envelope keeps its default false even when the
  // body sends true.
  static constexpr auto kMembers =
      Rows(WriteOnlyField("success", &shared::models::ErrorResponse::success,
                          kBoolean),
           Field("error", &shared::models::ErrorResponse::error,
                 kObject<shared::models::Error>));
};

template <>
struct Contract<shared::models::Filter> {
  // The operator reads as a name in any letter case with spaces around, as comma-separated names
  // combined bit by bit, or as any integer, even 99; an unknown name, null or a fraction fails.
  // The value takes any JSON as sent, a null arriving as undefined.
  static constexpr auto kMembers =
      Rows(Field("field", &shared::models::Filter::field, kText),
           Field("operator", &shared::models::Filter::operator_,
                 kEnum<shared::models::kComparationOperatorNames>),
           Field("value", &shared::models::Filter::value, kAnyValue));
};

template <>
struct Contract<shared::models::Query> {
  // Absent or null leaves each of the three unset while [] sets an empty list; a body nested past
  // 64 levels fails to read.
  static constexpr auto kMembers =
      Rows(Field("and", &shared::models::Query::and_,
                 ListOf(kObject<shared::models::Query>)),
           Field("or", &shared::models::Query::or_,
                 ListOf(kObject<shared::models::Query>)),
           Field("filter", &shared::models::Query::filter,
                 kObject<shared::models::Filter>));
};

template <>
struct Contract<shared::models::OrderBy> {
  // The direction reads as asc, desc or an integer; a failing read names exactly these in its
  // message.
  static constexpr auto kMembers =
      Rows(Field("field", &shared::models::OrderBy::field, kText),
           Field("direction", &shared::models::OrderBy::direction,
                 kEnum<shared::models::kOrderByDirectionNames>));
};

template <>
struct Contract<shared::models::PaginationRequest> {
  // Absent members keep the record's defaults, a limit of 10 and direction next; null fails for
  // the limit but clears the optional direction.
  static constexpr auto kMembers =
      Rows(Field("cursor", &shared::models::PaginationRequest::cursor,
                 kOptionalUuid),
           Field("limit", &shared::models::PaginationRequest::limit, kInt32),
           Field("direction", &shared::models::PaginationRequest::direction,
                 kOptionalEnum<shared::models::kPaginationDirectionNames>));
};

template <>
struct Contract<shared::models::PaginationResponse> {
  // The answer carries a whole cursor record, written as null when unset, where the request takes
  // a single UUID.
  static constexpr auto kMembers =
      Rows(Field("cursor", &shared::models::PaginationResponse::cursor,
                 kObject<shared::models::Cursor>),
           Field("limit", &shared::models::PaginationResponse::limit, kInt32),
           Field("direction", &shared::models::PaginationResponse::direction,
                 kOptionalEnum<shared::models::kPaginationDirectionNames>));
};

template <>
struct Contract<shared::models::MetaRequest> {
  // The wire name orderBy maps to the member order_bies.
  static constexpr auto kMembers =
      Rows(Field("pagination", &shared::models::MetaRequest::pagination,
                 kObject<shared::models::PaginationRequest>),
           Field("orderBy", &shared::models::MetaRequest::order_bies,
                 ListOf(kObject<shared::models::OrderBy>)));
};

template <>
struct Contract<shared::models::MetaResponse> {
  static constexpr auto kMembers =
      Rows(Field("pagination", &shared::models::MetaResponse::pagination,
                 kObject<shared::models::PaginationResponse>),
           Field("orderBy", &shared::models::MetaResponse::order_bies,
                 ListOf(kObject<shared::models::OrderBy>)));
};

// Rows of the bases; the derived types list them after their own.

inline constexpr auto kGetRequestBaseRows =
    Rows(Field("query", &shared::models::GetRequestBase::query,
               kObject<shared::models::Query>),
         Field("meta", &shared::models::GetRequestBase::meta,
               kObject<shared::models::MetaRequest>));

// Unlike the error envelope's success, this success is an ordinary row, read as well as written.
inline constexpr auto kGetResponseBaseRows =
    Rows(Field("success", &shared::models::GetResponseBase::success, kBoolean),
         Field("query", &shared::models::GetResponseBase::query,
               kObject<shared::models::Query>),
         Field("meta", &shared::models::GetResponseBase::meta,
               kObject<shared::models::MetaResponse>));

// The creation time of a stored instance is "CreatedAt" on the wire, with a
// capital C, unlike every other "createdAt".
inline constexpr auto kResponseBaseRows = Rows(
    Field("CreatedAt", &shared::models::ResponseBase::created_at, kTimestamp),
    Field("updatedAt", &shared::models::ResponseBase::updated_at,
          kOptionalTimestamp));

// Instantiated once, in shared_contracts.cpp, for the bodies the HTTP layer
// reads and writes.
extern template void WriteTo<shared::models::ErrorResponse>(
    std::string& out, const shared::models::ErrorResponse& value);

}  // namespace quorvex::api::contracts
