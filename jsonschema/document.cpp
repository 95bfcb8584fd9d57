/*
 * Builds the identifier index of a schema document. MakeDocument settles the canonical base URI
 * and the root resource, then Scanner walks the tree, descending only through keywords that hold
 * subschemas under the current resource's dialect. For each visited value it records the owning
 * resource in contexts, and it records each "$id", anchor and plain-name fragment in identifiers.
 * A subschema with its own "$id" starts a new resource, whose dialect comes from its own "$schema"
 * or else its parent's; unknown URIs scan as 2020-12. Resources live in a deque because appending
 * keeps pointers to earlier elements valid, and contexts holds such pointers.
 */
#include "jsonschema/document.hpp"

#include <stdexcept>

#include "jsonschema/schema.hpp"
#include "jsonschema/uri.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// Deeper documents are refused; the JSON reader stops far earlier.
constexpr std::size_t kMaxScanDepth = 512;

// How a keyword's value holds subschemas. In every shape, values or members that are neither
// objects nor booleans are skipped, which is how the string arrays of "dependencies" are passed
// over.
enum class Shape {
  kSingle,
  kArray,
  kMap,
  kSingleOrArray,
  kSchemaOrStrings,
  kMapOfMaps,
};

// A keyword applies to dialects from through to, inclusive, compared by enumerator order.
struct SchemaKeyword {
  std::string_view name;
  Shape shape;
  Dialect from;
  Dialect to;
};

constexpr Dialect kFirst = Dialect::kDraft6;
// "items" appears twice with disjoint ranges: up to 2019-09 it may be a single schema or an array
// of schemas, and from 2020-12 on only a single schema.
constexpr Dialect kLast = Dialect::kV1;

// Where each dialect keeps subschemas.
constexpr SchemaKeyword kSchemaKeywords[] = {
    {"additionalItems", Shape::kSingle, kFirst, Dialect::kDraft201909},
    {"items", Shape::kSingleOrArray, kFirst, Dialect::kDraft201909},
    {"items", Shape::kSingle, Dialect::kDraft202012, kLast},
    {"prefixItems", Shape::kArray, Dialect::kDraft202012, kLast},
    {"contains", Shape::kSingle, kFirst, kLast},
    {"additionalProperties", Shape::kSingle, kFirst, kLast},
    {"propertyNames", Shape::kSingle, kFirst, kLast},
    {"if", Shape::kSingle, Dialect::kDraft7, kLast},
    {"then", Shape::kSingle, Dialect::kDraft7, kLast},
    {"else", Shape::kSingle, Dialect::kDraft7, kLast},
    {"not", Shape::kSingle, kFirst, kLast},
    {"unevaluatedItems", Shape::kSingle, Dialect::kDraft201909, kLast},
    {"unevaluatedProperties", Shape::kSingle, Dialect::kDraft201909, kLast},
    {"contentSchema", Shape::kSingle, Dialect::kDraft201909, kLast},
    {"allOf", Shape::kArray, kFirst, kLast},
    {"anyOf", Shape::kArray, kFirst, kLast},
    {"oneOf", Shape::kArray, kFirst, kLast},
    {"properties", Shape::kMap, kFirst, kLast},
    {"patternProperties", Shape::kMap, kFirst, kLast},
    {"definitions", Shape::kMap, kFirst, kLast},
    {"$defs", Shape::kMap, Dialect::kDraft201909, kLast},
    {"dependentSchemas", Shape::kMap, Dialect::kDraft201909, kLast},
    {"dependencies", Shape::kSchemaOrStrings, kFirst, kLast},
    {"propertyDependencies", Shape::kMapOfMaps, Dialect::kDraftNext,
     Dialect::kDraftNext},
};

class Scanner {
 public:
  explicit Scanner(Document& doc) : doc_(doc) {}

  void Walk(const json::Value& v, ResourceInfo* resource, std::size_t depth) {
    if (depth > kMaxScanDepth)
      throw SchemaReadError("Schema is nested too deeply.");
    // Booleans and other non-objects are recorded under the enclosing resource and are not
    // searched; emplace leaves any existing entry in place.
    if (!v.is_object()) {
      doc_.contexts.emplace(&v, resource);
      return;
    }
    ResourceInfo* current = resource;
    Dialect dialect = resource->scan_dialect;
    const json::Value* id = v.Find("$id");
    // In drafts 6 and 7 a sibling "$ref" makes "$id" ignored, so the object stays in the enclosing
    // resource.
    bool id_ignored = dialect <= Dialect::kDraft7 && v.Find("$ref") != nullptr;
    if (id != nullptr && id->is_string() && !id_ignored) {
      const std::string& text = id->as_string();
      // A draft 6 or 7 "$id" such as "#foo" names a plain-name anchor, not a resource: under base
      // B it is indexed as B#foo.
      if (dialect <= Dialect::kDraft7 && !text.empty() && text[0] == '#') {
        doc_.identifiers.emplace(resource->base + text, &v);
      } else {
        current = NewResource(v, *resource, text);
      }
    }
    // Re-read because a new resource may declare its own "$schema". The anchors below are keyed
    // under the current resource's base, and emplace keeps the first value when a name repeats.
    dialect = current->scan_dialect;
    if (dialect >= Dialect::kDraft201909) {
      if (const json::Value* anchor = v.Find("$anchor");
          anchor != nullptr && anchor->is_string()) {
        doc_.identifiers.emplace(current->base + "#" + anchor->as_string(), &v);
      }
    }
    if (dialect >= Dialect::kDraft202012) {
      if (const json::Value* anchor = v.Find("$dynamicAnchor");
          anchor != nullptr && anchor->is_string()) {
        doc_.identifiers.emplace(current->base + "#" + anchor->as_string(), &v);
        // Dynamic anchors are also kept per resource, in the order they are found.
        current->dynamic_anchors.emplace_back(anchor->as_string(), &v);
      }
    }
    // "$recursiveAnchor" counts only at the root of a 2019-09 resource, and only when it is the
    // boolean true.
    if (dialect == Dialect::kDraft201909 && current->root == &v) {
      const json::Value* recursive = v.Find("$recursiveAnchor");
      current->recursive_anchor =
          recursive != nullptr && recursive->is_bool() && recursive->as_bool();
    }
    // Assignment rather than emplace, so an object's own resource replaces any earlier entry.
    doc_.contexts[&v] = current;
    for (const auto& keyword : kSchemaKeywords) {
      if (dialect < keyword.from || dialect > keyword.to) continue;
      const json::Value* sub = v.Find(keyword.name);
      if (sub == nullptr) continue;
      WalkKeyword(*sub, keyword.shape, current, depth + 1);
    }
  }

 private:
  void WalkKeyword(const json::Value& sub, Shape shape, ResourceInfo* resource,
                   std::size_t depth) {
    auto is_schema = [](const json::Value& x) {
      return x.is_object() || x.is_bool();
    };
    switch (shape) {
      case Shape::kSingle:
        if (is_schema(sub)) Walk(sub, resource, depth);
        break;
      // A single schema is walked as one; anything else falls through and is walked only if it is
      // an array.
      case Shape::kSingleOrArray:
        if (is_schema(sub)) {
          Walk(sub, resource, depth);
          break;
        }
        [[fallthrough]];
      case Shape::kArray:
        if (sub.is_array()) {
          for (const auto& item : sub.as_array()) {
            if (is_schema(item)) Walk(item, resource, depth);
          }
        }
        break;
      case Shape::kMap:
      case Shape::kSchemaOrStrings:
        if (sub.is_object()) {
          for (const auto& member : sub.as_object()) {
            if (is_schema(member.value)) Walk(member.value, resource, depth);
          }
        }
        break;
      // Each member is itself a map of schemas, and that extra level counts one more toward the
      // depth limit.
      case Shape::kMapOfMaps:
        if (sub.is_object()) {
          for (const auto& member : sub.as_object())
            WalkKeyword(member.value, Shape::kMap, resource, depth + 1);
        }
        break;
    }
  }

  // Resolves the "$id" against the parent's base, turning a resolution failure into
  // SchemaReadError, and indexes the new resource under the base without its fragment.
  ResourceInfo* NewResource(const json::Value& v, const ResourceInfo& parent,
                            const std::string& id) {
    std::string resolved;
    try {
      resolved = ResolveUri(parent.base, id);
    } catch (const std::invalid_argument&) {
      throw SchemaReadError("Schema \"$id\" \"" + id +
                            "\" is not a valid URI reference.");
    }
    UriParts parts = SplitFragment(resolved);
    ResourceInfo& info = doc_.resources.emplace_back();
    info.base = parts.base;
    info.root = &v;
    const json::Value* meta = v.Find("$schema");
    info.meta =
        meta != nullptr && meta->is_string() ? meta->as_string() : parent.meta;
    info.scan_dialect =
        DialectFromUri(info.meta).value_or(Dialect::kDraft202012);
    doc_.identifiers.emplace(info.base, &v);
    // A non-empty fragment on a resource "$id" is also indexed, but only when the parent scans as
    // draft 6 or 7.
    if (!parts.fragment.empty() && parent.scan_dialect <= Dialect::kDraft7) {
      doc_.identifiers.emplace(info.base + "#" + parts.fragment, &v);
    }
    return &info;
  }

  Document& doc_;
};

}  // namespace

// The root is moved into the shared document before any pointer to it is taken, so the pointers
// kept in resources and in the index remain valid for the document's life. Any fragment on the URI
// is dropped, and an empty URI becomes the anonymous base.
std::shared_ptr<const Document> MakeDocument(json::Value root,
                                             std::string_view uri,
                                             Dialect default_dialect) {
  auto doc = std::make_shared<Document>();
  doc->root = std::move(root);
  try {
    doc->uri = CanonicalUri(uri.empty() ? kAnonymousBase : uri);
  } catch (const std::invalid_argument&) {
    throw SchemaReadError("Schema URI \"" + std::string(uri) +
                          "\" is not an absolute URI.");
  }
  doc->uri = SplitFragment(doc->uri).base;
  ResourceInfo& info = doc->resources.emplace_back();
  info.base = doc->uri;
  info.root = &doc->root;
  const json::Value* meta = doc->root.Find("$schema");
  info.meta = meta != nullptr && meta->is_string()
                  ? meta->as_string()
                  : std::string(DialectUri(default_dialect));
  info.scan_dialect = DialectFromUri(info.meta).value_or(Dialect::kDraft202012);
  doc->identifiers.emplace(info.base, &doc->root);
  Scanner(*doc).Walk(doc->root, &info, 0);
  return doc;
}

// Builds each token character by character, turning "~0" into '~' and "~1" into '/', and pushes
// the token at each '/' and at the end; letting i reach size flushes the last token. "/a~1b/0"
// gives "a/b" and "0", "/" gives one empty token, and a '~' followed by any other character or by
// nothing fails.
bool ParsePointer(std::string_view pointer, std::vector<std::string>& tokens) {
  tokens.clear();
  if (pointer.empty()) return true;
  if (pointer[0] != '/') return false;
  std::string token;
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    char c = pointer[i];
    if (c == '~') {
      if (i + 1 >= pointer.size()) return false;
      char n = pointer[++i];
      if (n == '0') {
        token.push_back('~');
      } else if (n == '1') {
        token.push_back('/');
      } else {
        return false;
      }
    } else {
      token.push_back(c);
    }
  }
  return true;
}

}  // namespace quorvex::jsonschema::internal
