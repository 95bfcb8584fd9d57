#pragma once

#include "platform/pg/result.hpp"

// The type OIDs the service sends parameters with: fixed by the server's
// catalogue (pg_type), the same on every PostgreSQL.
namespace quorvex::pg::oids {

inline constexpr Oid kBool = 16;
inline constexpr Oid kInt4 = 23;
inline constexpr Oid kText = 25;
inline constexpr Oid kJson = 114;
inline constexpr Oid kJsonArray = 199;
inline constexpr Oid kFloat8 = 701;
inline constexpr Oid kBoolArray = 1000;
inline constexpr Oid kInt4Array = 1007;
inline constexpr Oid kTextArray = 1009;
inline constexpr Oid kFloat8Array = 1022;
inline constexpr Oid kVarchar = 1043;
inline constexpr Oid kTimestamp = 1114;
inline constexpr Oid kTimestampArray = 1115;
inline constexpr Oid kTimestampTz = 1184;
inline constexpr Oid kTimestampTzArray = 1185;
inline constexpr Oid kUuid = 2950;
inline constexpr Oid kUuidArray = 2951;
inline constexpr Oid kJsonb = 3802;
inline constexpr Oid kJsonbArray = 3807;

}  // namespace quorvex::pg::oids
