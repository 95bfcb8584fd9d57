#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jsonschema/dialect.hpp"
#include "platform/json/value.hpp"

namespace quorvex::jsonschema::internal {

// A schema resource found in a document: the document root or a subschema
// with its own "$id".
struct ResourceInfo {
  std::string base;  // canonical URI, no fragment
  const json::Value* root = nullptr;
  std::string meta;  // the "$schema" that governs it (inherited when absent)
  Dialect scan_dialect =
      Dialect::kDraft202012;  // rules used to find identifiers
  bool recursive_anchor = false;
  std::vector<std::pair<std::string, const json::Value*>> dynamic_anchors;
};

// A schema document with the index of everything it identifies. Built once
// by MakeDocument and immutable afterwards; pointers into `root` stay valid
// for the document's lifetime.
struct Document {
  json::Value root;
  std::string uri;  // canonical retrieval URI
  std::deque<ResourceInfo> resources;
  // The resource of every subschema reached through a schema keyword.
  std::unordered_map<const json::Value*, const ResourceInfo*> contexts;
  // Canonical URI (resource) or URI "#" name (anchor) to the value it names.
  std::unordered_map<std::string, const json::Value*> identifiers;
};

// The placeholder base URI of documents given without one.
inline constexpr std::string_view kAnonymousBase =
    "urn:quorvex:jsonschema:anonymous";

// Reads the identifiers of `root` ("$id", "$anchor", "$dynamicAnchor",
// plain-name "$id" fragments of drafts 6 and 7). Throws SchemaReadError on
// a malformed "$id" or a document nested too deeply.
std::shared_ptr<const Document> MakeDocument(json::Value root,
                                             std::string_view uri,
                                             Dialect default_dialect);

// The JSON Pointer tokens of `pointer` ("/a~1b/0"); false when malformed.
bool ParsePointer(std::string_view pointer, std::vector<std::string>& tokens);

}  // namespace quorvex::jsonschema::internal
