/*
 * Exercises a JSON Schema evaluator in two modes, the boolean verdict of Validate (flag mode) and
 * the ResultTree built by Evaluate (detailed mode), and checks that both modes agree. The helpers
 * J and S turn literal JSON text into values and compiled schemas, so each case reads as the JSON
 * it tests. ExpectExplained walks a failing tree and requires a reason at every node. The groups
 * cover tree shape and paths, tree ownership across moves and threads, guards against loops,
 * runaway patterns and deep nesting, exact decimal arithmetic, dialects, and registry URI
 * handling. No state is shared between tests: each compiles its own Schema, and every
 * SchemaRegistry is local to its test.
 */
#include "jsonschema/schema.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json/reader.hpp"

namespace quorvex::jsonschema {
namespace {

// Every schema and instance literal in the tests goes through this call, so the cases can be
// written as plain JSON text.
json::Value J(std::string_view text) { return json::Parse(text); }

// Uses the Compile overload without a registry. Tests that need external resources call
// Schema::Compile with a SchemaRegistry directly. Malformed keywords make Compile throw
// SchemaReadError, as the Reading group checks.
Schema S(std::string_view text) { return Schema::Compile(J(text)); }

// The verdict of detailed mode, which flag mode must give too.
bool DetailedVerdict(const Schema& schema, const json::Value& instance) {
  // Goes through Evaluate and the tree's valid(), not through Validate. Comparing this result with
  // Validate therefore checks the detailed path against the flag path.
  return schema.Evaluate(instance).valid();
}

// Every invalid node is explained by its own errors or its invalid
// children, and passing nodes never appear below the root.
void ExpectExplained(const ResultNode& node) {
  // Only called on trees expected to fail, so any valid node found anywhere in the walk fails the
  // test. This is how the tests check that passing branches are dropped from the tree.
  EXPECT_FALSE(node.valid) << node.evaluation_path;
  // An invalid node with no errors and no children would give a reader nothing to follow, so the
  // test requires at least one of the two.
  EXPECT_TRUE(!node.errors.empty() || !node.children.empty())
      << node.evaluation_path;
  for (const auto& child : node.children) ExpectExplained(child);
}

// The root carries no errors of its own. The failures sit on one child per failing "properties"
// entry, in schema order, and "c", which no keyword names, produces no node at all.
TEST(ResultTree, TwoWrongTypedPropertiesGiveTwoInvalidLeaves) {
  Schema schema = S(
      R"({"properties": {"a": {"type": "integer"}, "b": {"type": "string"}}})");
  ResultTree root_tree = schema.Evaluate(J(R"({"a": "x", "b": 1, "c": true})"));
  const ResultNode& root = root_tree.root();
  EXPECT_FALSE(root.valid);
  // The root's evaluation path and instance location are empty JSON Pointers, so every child path
  // starts with "/".
  EXPECT_EQ(root.evaluation_path, "");
  EXPECT_EQ(root.instance_location, "");
  EXPECT_TRUE(root.errors.empty());
  ASSERT_EQ(root.children.size(), 2u);
  const ResultNode& a = root.children[0];
  EXPECT_EQ(a.evaluation_path, "/properties/a");
  EXPECT_EQ(a.instance_location, "/a");
  EXPECT_TRUE(a.children.empty());
  ASSERT_EQ(a.errors.size(), 1u);
  // The message names the expected type, then the instance's JSON type, both in quotes.
  EXPECT_EQ(
      a.errors[0],
      (ResultError{"type", "Expected type \"integer\" but found \"string\"."}));
  const ResultNode& b = root.children[1];
  EXPECT_EQ(b.evaluation_path, "/properties/b");
  EXPECT_EQ(b.instance_location, "/b");
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(
      b.errors[0],
      (ResultError{"type", "Expected type \"string\" but found \"integer\"."}));
}

// "required" belongs to the root schema, so its error sits on the root node, while the type
// failure lives on the /properties/a child.
TEST(ResultTree, MissingRequiredBesideWrongTypeGivesBoth) {
  Schema schema = S(
      R"({"required": ["a", "c"], "properties": {"a": {"type": "integer"}}})");
  ResultTree root_tree = schema.Evaluate(J(R"({"a": "x"})"));
  const ResultNode& root = root_tree.root();
  ASSERT_FALSE(root.valid);
  ASSERT_EQ(root.errors.size(), 1u);
  EXPECT_EQ(root.errors[0],
            (ResultError{"required", "Required property \"c\" is missing."}));
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].evaluation_path, "/properties/a");
  // CollectErrors flattens the tree with a node's own errors before its children's, so "required"
  // comes first and the /a type error second. Entries are reached through node and error pointers,
  // so root_tree must stay alive while errors is used.
  auto errors = CollectErrors(root);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].error->keyword, "required");
  EXPECT_EQ(errors[1].node->instance_location, "/a");
}

// One failing case per keyword family. Each case must be refused by Validate, explained at every
// node of its detailed tree, and yield at least one collected error.
TEST(ResultTree, EveryInvalidNodeYieldsAText) {
  struct Case {
    const char* schema;
    const char* instance;
  };
  // A few cases fail in ways that are easy to miss. In the first oneOf, 1 passes both branches, so
  // the count fails. "2024-02-30" is not a real date. 19.991 / 0.01 = 1999.1, which is not a whole
  // number. [1, 1.0] holds two equal numbers. The long uniqueItems array ends in two objects that
  // differ only by 1 against 1.0. "minItems" says nothing about objects, so only maxProperties
  // fails.
  const Case cases[] = {
      {R"(false)", R"(1)"},
      {R"({"not": {"type": "integer"}})", R"(1)"},
      {R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})", R"(1)"},
      {R"({"oneOf": [{"type": "string"}, {"type": "null"}]})", R"(1)"},
      {R"({"anyOf": [{"type": "string"}, {"maximum": 0}]})", R"(1)"},
      {R"({"allOf": [true, false]})", R"(1)"},
      {R"({"contains": {"type": "string"}})", R"([1, 2])"},
      {R"({"contains": {"type": "string"}, "maxContains": 1})",
       R"(["a", "b"])"},
      {R"({"additionalProperties": false, "properties": {"a": true}})",
       R"({"a": 1, "b": 2})"},
      {R"({"unevaluatedProperties": false, "allOf": [{"properties": {"a": true}}]})",
       R"({"a": 1, "b": 2})"},
      {R"({"prefixItems": [true], "unevaluatedItems": false})", R"([1, 2])"},
      {R"({"items": false})", R"([1])"},
      {R"({"propertyNames": {"maxLength": 1}})", R"({"ab": 1})"},
      {R"({"$defs": {"n": {"type": "null"}}, "properties": {"x": {"$ref": "#/$defs/n"}}})",
       R"({"x": 1})"},
      {R"({"if": {"type": "integer"}, "then": {"minimum": 5}, "else": {"type": "string"}})",
       R"(1)"},
      {R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})"},
      {R"({"dependentSchemas": {"a": {"required": ["b"]}}})", R"({"a": 1})"},
      {R"({"enum": [1, "a", null]})", R"(2)"},
      {R"({"const": {"a": [1]}})", R"({"a": [2]})"},
      {R"({"pattern": "^a"})", R"("b")"},
      {R"({"format": "date"})", R"("2024-02-30")"},
      {R"({"multipleOf": 0.01})", R"(19.991)"},
      {R"({"uniqueItems": true})", R"([1, 1.0])"},
      {R"({"uniqueItems": true})",
       R"([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, {"a": [1]}, {"a": [1.0]}])"},
      {R"({"maxProperties": 1, "minItems": 2})", R"({"a": 1, "b": 2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    Schema schema = S(c.schema);
    json::Value instance = J(c.instance);
    // The same instance value is given to both modes, so any difference between them comes from
    // the evaluator and not from the input.
    EXPECT_FALSE(schema.Validate(instance));
    ResultTree root_tree = schema.Evaluate(instance);
    const ResultNode& root = root_tree.root();
    ExpectExplained(root);
    // Checks that the flattened list is non-empty, so a tree that passed ExpectExplained still
    // gives a caller at least one message.
    EXPECT_FALSE(CollectErrors(root).empty());
  }
}

// With instance 1, branches 0 and 1 pass and branch 2 fails. A count failure is reported as one
// error on the oneOf node, with no child nodes for its branches.
TEST(ResultTree, CountAndNegationFailuresReportThemselvesNotTheirBranches) {
  ResultTree one_of_tree =
      S(R"({"oneOf": [{"type": "integer"}, {"minimum": 0}, {"type": "string"}]})")
          .Evaluate(J("1"));
  const ResultNode& one_of = one_of_tree.root();
  EXPECT_TRUE(one_of.children.empty());
  ASSERT_EQ(one_of.errors.size(), 1u);
  EXPECT_EQ(one_of.errors[0].keyword, "oneOf");
  // The message lists the paths of the passing branches, separated by commas.
  EXPECT_NE(one_of.errors[0].message.find("/oneOf/0, /oneOf/1"),
            std::string::npos);

  ResultTree contains_tree =
      S(R"({"contains": {"type": "string"}, "minContains": 2})")
          .Evaluate(J(R"(["a", 1])"));
  const ResultNode& contains = contains_tree.root();
  EXPECT_TRUE(contains.children.empty());
  ASSERT_EQ(contains.errors.size(), 1u);
  // ["a", 1] holds one match against minContains 2. The error is keyed to "minContains", not to
  // "contains".
  EXPECT_EQ(contains.errors[0].keyword, "minContains");

  // A failing "if" and the passing branch of an anyOf are not reported.
  ResultTree branches_tree =
      S(R"({"if": {"type": "string"}, "else": {"minimum": 5},
                              "anyOf": [{"type": "string"}, {"type": "integer"}]})")
          .Evaluate(J("1"));
  // "if" fails because 1 is not a string, so "else" applies, and minimum 5 fails for 1: that is
  // the only child. The anyOf passes through its integer branch and leaves no node. The root's own
  // error list stays empty.
  const ResultNode& branches = branches_tree.root();
  ASSERT_EQ(branches.children.size(), 1u);
  EXPECT_EQ(branches.children[0].evaluation_path, "/else");
  EXPECT_TRUE(branches.errors.empty());
}

// Inside a subschema that fails for another reason, "anyOf" and "oneOf"
// evaluate their branches in detail at once: what the failed branches
// found must vanish when the keyword passes, and stay, in branch order,
// when it fails.
TEST(ResultTree, BranchesInsideAFailingSubschemaReportOnlyWhatMatters) {
  struct Case {
    const char* keyword_schema;  // beside "minProperties": 9 under /p
    // Evaluation paths expected below /properties/p, in depth-first order. An empty list means no
    // node below p.
    std::vector<std::string> paths;
  };
  // The instance under p is {"x": 1}. Case 1: both anyOf branches pass, so nothing is kept. Case
  // 2: neither "z" nor "y" is present, so the anyOf fails and keeps both branches. Case 3: exactly
  // one oneOf branch passes, so branch 0's failure vanishes. Case 4: both oneOf branches fail; the
  // $ref hop adds its own node under branch 1. Case 5: all three oneOf branches pass, so the count
  // fails with no children.
  const Case cases[] = {
      {R"("anyOf": [{"required": ["x"]}, {"type": "object"}])", {}},
      {R"("anyOf": [{"required": ["z"]}, {"required": ["y"]}])",
       {"/properties/p/anyOf/0", "/properties/p/anyOf/1"}},
      {R"("oneOf": [{"required": ["z"]}, {"type": "object"}])", {}},
      {R"("oneOf": [{"required": ["z"]}, {"$ref": "#/$defs/y"}])",
       {"/properties/p/oneOf/0", "/properties/p/oneOf/1",
        "/properties/p/oneOf/1/$ref"}},
      {R"("oneOf": [{"type": "object"}, {"required": ["x"]}, {}])", {}},
  };
  for (const Case& c : cases) {
    // keyword_schema is spliced in after "minProperties": 9 inside p. minProperties 9 always fails
    // on a one-member object, so p is invalid in every case.
    Schema schema = S(std::string(R"({"$defs": {"y": {"required": ["y"]}},
        "properties": {"p": {"minProperties": 9, )") +
                      c.keyword_schema + "}}}");
    ResultTree tree = schema.Evaluate(J(R"({"p": {"x": 1}})"));
    ASSERT_EQ(tree.root().children.size(), 1u) << c.keyword_schema;
    const ResultNode& p = tree.root().children[0];
    std::vector<std::string> paths;
    // A lambda cannot name itself, so it takes itself as the self parameter to recurse. It records
    // the children's paths only, never p's own path.
    auto walk = [&paths](const ResultNode& node, auto& self) -> void {
      for (const auto& child : node.children) {
        paths.emplace_back(child.evaluation_path);
        self(child, self);
      }
    };
    walk(p, walk);
    EXPECT_EQ(paths, c.paths) << c.keyword_schema;
    // minProperties, and the oneOf count when several branches pass.
    const bool several =
        std::string(c.keyword_schema).find("{}]") != std::string::npos;
    // minProperties comes first in p's errors. When oneOf fails on its count, that failure is
    // added as a second error on p.
    ASSERT_EQ(p.errors.size(), several ? 2u : 1u) << c.keyword_schema;
    EXPECT_EQ(p.errors[0].keyword, "minProperties");
    if (several) {
      EXPECT_EQ(p.errors[1].keyword, "oneOf");
    }
  }
}

// A failed branch that is only a reference is explained through the whole
// chain of references down to the failing keyword.
TEST(ResultTree, FailedReferenceChainsAreExplainedToTheEnd) {
  // The references chain a to b to c, and c requires "x". The oneOf chooses between that chain and
  // a string type.
  Schema schema = S(R"({"$defs": {"a": {"$ref": "#/$defs/b"},
                                  "b": {"$ref": "#/$defs/c"},
                                  "c": {"required": ["x"]}},
                        "oneOf": [{"$ref": "#/$defs/a"}, {"type": "string"}]})");
  // {"x": 1} passes the reference chain and fails "type": "string", so exactly one branch passes
  // and the value is valid.
  EXPECT_TRUE(schema.Evaluate(J(R"({"x": 1})")).valid());
  // {} fails both branches. Here no branch passes, so unlike a count failure, the failed branches
  // stay and are explained.
  ResultTree root_tree = schema.Evaluate(J("{}"));
  const ResultNode& root = root_tree.root();
  ASSERT_FALSE(root.valid);
  ExpectExplained(root);
  auto errors = CollectErrors(root);
  ASSERT_EQ(errors.size(), 2u);
  // Each reference hop adds one "/$ref" segment to the evaluation path, so three hops give
  // "/$ref/$ref/$ref".
  EXPECT_EQ(errors[0].node->evaluation_path, "/oneOf/0/$ref/$ref/$ref");
  EXPECT_EQ(*errors[0].error,
            (ResultError{"required", "Required property \"x\" is missing."}));
  EXPECT_EQ(errors[1].node->evaluation_path, "/oneOf/1");
  EXPECT_EQ(errors[1].error->keyword, "type");
}

// The evaluation path follows the schema through the reference. The instance location follows the
// instance, so it includes the array index.
TEST(ResultTree, PathsRunThroughReferences) {
  Schema schema =
      S(R"({"$defs": {"item": {"properties": {"id": {"type": "integer"}}}},
                        "properties": {"list": {"items": {"$ref": "#/$defs/item"}}}})");
  ResultTree root_tree =
      schema.Evaluate(J(R"({"list": [{"id": 1}, {"id": "x~/"}]})"));
  const ResultNode& root = root_tree.root();
  auto errors = CollectErrors(root);
  ASSERT_EQ(errors.size(), 1u);
  // "$ref" and the target's own path both appear. The $defs path of the target does not appear.
  EXPECT_EQ(errors[0].node->evaluation_path,
            "/properties/list/items/$ref/properties/id");
  EXPECT_EQ(errors[0].node->instance_location, "/list/1/id");
  // Keys are escaped as JSON Pointer segments per RFC 6901, "~" becoming "~0" and "/" becoming
  // "~1", so "a/b~c" reads "a~1b~0c". The message quotes the raw name instead.
  ResultTree escaped_tree =
      S(R"({"properties": {"a/b~c": false}})").Evaluate(J(R"({"a/b~c": 1})"));
  const ResultNode& escaped = escaped_tree.root();
  ASSERT_EQ(escaped.children.size(), 1u);
  EXPECT_EQ(escaped.children[0].evaluation_path, "/properties/a~1b~0c");
  EXPECT_EQ(escaped.children[0].instance_location, "/a~1b~0c");
  EXPECT_EQ(escaped.children[0].errors[0].message,
            "Property \"a/b~c\" is not allowed.");
}

// The tree owns its texts: it outlives the schema and the instance, and a
// move keeps every node where it was.
TEST(ResultTree, OutlivesSchemaAndInstanceAndStaysInPlaceWhenMoved) {
  // kept lives past the inner scope, and root records the node address before any move.
  std::optional<ResultTree> kept;
  const ResultNode* root = nullptr;
  {
    Schema schema = S(R"({"properties": {"name": {"type": "integer"}}})");
    json::Value instance = J(R"({"name": "x"})");
    ResultTree tree = schema.Evaluate(instance);
    // The address is taken before the move assignment and the move construction. It is compared
    // afterwards to show the root node itself never moves.
    root = &tree.root();
    ResultTree valid = schema.Evaluate(J(R"({"name": 1})"));
    EXPECT_TRUE(valid.valid());
    // Move-assigns over a tree that already held a valid result, replacing it.
    valid = std::move(tree);
    kept.emplace(std::move(valid));
  }
  EXPECT_EQ(&kept->root(), root);
  EXPECT_FALSE(kept->valid());
  // By now the schema, the instance and both local trees are gone. Reading the paths and messages
  // shows the tree holds its own text.
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0].evaluation_path, "/properties/name");
  EXPECT_EQ(root->children[0].instance_location, "/name");
  EXPECT_EQ(
      root->children[0].errors[0],
      (ResultError{"type", "Expected type \"integer\" but found \"string\"."}));
}

// Sibling paths share their parent's prefix, and a location without a step
// of its own is its parent's; every text must still read whole.
TEST(ResultTree, SiblingsAndNestedNodesSpellTheirOwnPaths) {
  // Both oneOf branches fail: a and b.c are not strings, and "z" is missing. So both branches stay
  // in the tree with their nested failures.
  Schema schema = S(R"({"oneOf": [
      {"properties": {"a": {"type": "string"},
                      "b": {"properties": {"c": {"type": "string"}}}}},
      {"required": ["z"]}]})");
  ResultTree tree = schema.Evaluate(J(R"({"a": 1, "b": {"c": 2}})"));
  std::vector<std::pair<std::string, std::string>> paths;
  // A pre-order walk that includes the root. Nodes with no instance step of their own, such as
  // /oneOf/0, show their parent's location "".
  auto walk = [&paths](const ResultNode& node, auto& self) -> void {
    paths.emplace_back(node.evaluation_path, node.instance_location);
    for (const auto& child : node.children) self(child, self);
  };
  walk(tree.root(), walk);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"", ""},
      {"/oneOf/0", ""},
      {"/oneOf/0/properties/a", "/a"},
      {"/oneOf/0/properties/b", "/b"},
      {"/oneOf/0/properties/b/properties/c", "/b/c"},
      {"/oneOf/1", ""}};
  EXPECT_EQ(paths, expected);
}

// Trees alive at once, and trees freed on another thread, never share
// memory: each keeps its own texts whatever happens to the others.
TEST(ResultTree, TreesHeldTogetherOrFreedElsewhereStayIntact) {
  // Three identical failing trees are built. The last is freed on another thread and the first is
  // erased. Then two new trees are evaluated, and the survivors must still read correctly.
  Schema schema = S(R"({"properties": {"n": {"type": "integer"}}})");
  std::vector<ResultTree> trees;
  for (int i = 0; i < 3; ++i)
    trees.push_back(schema.Evaluate(J(R"({"n": "x"})")));
  // The init-capture moves the tree into the lambda, and "mutable" lets the body move out of it
  // again. Destruction happens on the other thread before join returns.
  std::thread([tree = std::move(trees.back())]() mutable {
    ResultTree gone = std::move(tree);
  }).join();
  // Removes the moved-from slot left at the back.
  trees.pop_back();
  trees.erase(trees.begin());
  trees.push_back(schema.Evaluate(J(R"({"n": "y"})")));
  trees.push_back(schema.Evaluate(J(R"({"n": "z"})")));
  for (const ResultTree& tree : trees) {
    ASSERT_EQ(tree.root().children.size(), 1u);
    EXPECT_EQ(tree.root().children[0].instance_location, "/n");
    EXPECT_EQ(tree.root().children[0].errors[0].message,
              "Expected type \"integer\" but found \"string\".");
  }
}

// 600 failing items. Every child has the same evaluation path "/items", while the instance
// locations differ by index.
TEST(ResultTree, LargeTreesKeepEveryNodeAndText) {
  Schema schema = S(R"({"items": {"type": "string"}})");
  std::string items = "[";
  // Builds "[1, 1, ..., 1]" with 600 ones. The first element is written without a leading comma.
  for (int i = 0; i < 600; ++i) items += i == 0 ? "1" : ", 1";
  ResultTree tree = schema.Evaluate(J(items + "]"));
  const ResultNode& root = tree.root();
  ASSERT_EQ(root.children.size(), 600u);
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    const ResultNode& item = root.children[i];
    ASSERT_EQ(item.instance_location, "/" + std::to_string(i));
    ASSERT_EQ(item.evaluation_path, "/items");
    ASSERT_EQ(item.errors.size(), 1u);
    ASSERT_EQ(item.errors[0].message,
              "Expected type \"string\" but found \"integer\".");
  }
  // CollectErrors also takes the ResultTree itself, and it flattens all 600 item errors.
  EXPECT_EQ(CollectErrors(tree).size(), 600u);
}

// Appends text times times. A zero or negative count gives an empty string.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Names in messages are JSON strings, escaped as the writer escapes them and
// cut after 60 bytes at a character boundary.
TEST(ResultTree, QuotedNamesAreEscapedAndCut) {
  struct Case {
    // Written as it appears between the quotes of the schema, so escapes such as \" are decoded by
    // the JSON reader before the message quotes the name again.
    std::string name;  // JSON string content
    std::string quoted;
  };
  const std::string e_acute = "\u00e9";
  const Case cases[] = {
      {"a", R"("a")"},
      {Repeat("x", 58), "\"" + Repeat("x", 58) + "\""},
      {Repeat("x", 59), "\"" + Repeat("x", 59) + "..."},
      {R"(q\"uote)", R"("q\"uote")"},
      {R"(back\\slash)", R"("back\\slash")"},
      {R"(new\nline)", R"("new\nline")"},
      {R"(caf\u00e9)", "\"caf" + e_acute + "\""},
      {Repeat(R"(\u00e9)", 40), "\"" + Repeat(e_acute, 29) + "..."},
      {R"(emoji\ud83d\ude00)", R"("emoji\uD83D\uDE00")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultTree tree =
        S(R"({"required": [")" + c.name + R"("]})").Evaluate(J("{}"));
    ASSERT_EQ(tree.root().errors.size(), 1u);
    EXPECT_EQ(tree.root().errors[0].message,
              "Required property " + c.quoted + " is missing.");
  }
}

// Three loops: a reference to the root, two definitions referring to each other through allOf, and
// a dynamic reference back to its own anchor. Each must refuse 1 and explain the refusal with a
// "loops back" message.
TEST(Guards, SelfReferencingSchemasTerminate) {
  for (
      const char* text :
      {R"({"$ref": "#"})",
       R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"allOf": [{"$ref": "#/$defs/a"}]}},
                               "$ref": "#/$defs/a"})",
       R"({"$dynamicAnchor": "x", "anyOf": [{"$dynamicRef": "#x"}]})"}) {
    SCOPED_TRACE(text);
    Schema schema = S(text);
    EXPECT_FALSE(schema.Validate(J("1")));
    ResultTree root_tree = schema.Evaluate(J("1"));
    const ResultNode& root = root_tree.root();
    ExpectExplained(root);
    // Checks the first collected error, which carries the loop message.
    EXPECT_NE(CollectErrors(root).front().error->message.find("loops back"),
              std::string::npos);
  }
}

// The nested quantifier makes a backtracking matcher explore exponentially many splits of 5000
// "a"s before failing on the trailing "!". Evaluation must stop and report a "pattern" failure.
TEST(Guards, CatastrophicPatternIsBounded) {
  Schema schema = S(R"({"pattern": "^(a+)+$"})");
  json::Value hostile(std::string(5000, 'a') + "!");
  EXPECT_FALSE(schema.Validate(hostile));
  ResultTree root_tree = schema.Evaluate(hostile);
  const ResultNode& root = root_tree.root();
  ASSERT_EQ(root.errors.size(), 1u);
  EXPECT_EQ(root.errors[0].keyword, "pattern");
  // Without the "!" the string matches, so the guard cannot simply refuse every long input.
  EXPECT_TRUE(schema.Validate(json::Value(std::string(5000, 'a'))));
  // A guard that stops evaluation refuses the value even under "not".
  Schema negated = S(R"({"not": {"pattern": "^(a+)+$"}})");
  // If the stopped inner check counted as a plain failure, "not" would turn it into a pass. The
  // value must still be refused.
  EXPECT_FALSE(negated.Validate(hostile));
  ResultTree negated_root_tree = negated.Evaluate(hostile);
  const ResultNode& negated_root = negated_root_tree.root();
  ExpectExplained(negated_root);
  // The root's first error is keyed to "pattern", the stopped keyword, and not to "not".
  EXPECT_EQ(negated_root.errors[0].keyword, "pattern");
}

// For 1, every d40 leaf fails, so trying every route through the anyOf levels would mean 2^40
// evaluations. The test only finishes in reasonable time if that work is avoided, and both
// verdicts must still be right.
TEST(Guards, ReferencesThatMultiplyWorkAreStopped) {
  // 40 levels of two-way branching through references: 2^40 evaluations.
  std::string defs;
  for (int i = 0; i < 40; ++i) {
    // Each entry "dN" holds an anyOf of two references to dN+1, written with a trailing comma. The
    // d40 entry added after the loop closes the list.
    defs += "\"d" + std::to_string(i) +
            "\": {\"anyOf\": [{\"$ref\": \"#/$defs/d" + std::to_string(i + 1) +
            "\"}, {\"$ref\": \"#/$defs/d" + std::to_string(i + 1) + "\"}]},";
  }
  defs += "\"d40\": {\"type\": \"string\"}";
  Schema schema = S("{\"$defs\": {" + defs + "}, \"$ref\": \"#/$defs/d0\"}");
  EXPECT_FALSE(schema.Validate(J("1")));
  EXPECT_TRUE(schema.Validate(J("\"s\"")));
}

// The root refers to itself through "child", so each nesting level of the instance re-enters the
// root schema.
TEST(Guards, DeepInstanceAgainstRecursiveSchemaEvaluates) {
  Schema schema = S(
      R"({"type": "object", "properties": {"child": {"$ref": "#"}, "leaf": {"type": "integer"}}})");
  std::string deep;
  // 63 opening "child" wrappers, then the innermost object, then 63 closing braces: 64 objects in
  // all.
  for (int i = 0; i < 63; ++i) deep += R"({"child": )";
  std::string good = deep + R"({"leaf": 1})" + std::string(63, '}');
  std::string bad = deep + R"({"leaf": "x"})" + std::string(63, '}');
  EXPECT_TRUE(schema.Validate(J(good)));
  ResultTree root_tree = schema.Evaluate(J(bad));
  const ResultNode& root = root_tree.root();
  auto errors = CollectErrors(root);
  ASSERT_EQ(errors.size(), 1u);
  std::string location;
  for (int i = 0; i < 63; ++i) location += "/child";
  // The single error is located under 63 "/child" steps, showing the path is built through every
  // recursion.
  EXPECT_EQ(errors[0].node->instance_location, location + "/leaf");
}

// 5000 nested arrays, each re-entering the root schema through items. The verdict must be a
// refusal with an explanation, not a stack overflow.
TEST(Guards, NestingBeyondTheDepthLimitFailsInsteadOfOverflowing) {
  Schema schema = S(R"({"items": {"$ref": "#"}})");
  // Built from the inside out: each iteration moves the current value into a fresh one-element
  // array.
  json::Value deep = json::Value::MakeArray();
  for (int i = 0; i < 5000; ++i) {
    json::Value outer = json::Value::MakeArray();
    outer.PushBack(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_FALSE(schema.Validate(deep));
  ExpectExplained(schema.Evaluate(deep).root());
  // Unwind iteratively: the value's own destructor recurses.
  while (!deep.as_array().empty()) {
    // The single element is taken out into a local first, so the assignment to deep never reads
    // from inside the value it replaces. Each step frees one empty array shell.
    json::Value inner = std::move(deep.as_array()[0]);
    deep = std::move(inner);
  }
}

// Conditions that flag mode checks without entering their nodes meet the
// depth limit where the nodes themselves would.
TEST(Guards, FoldedConditionsMeetTheDepthLimitAtTheSamePlace) {
  // Builds a schema in which property "a" holds an allOf whose one branch recurses to the root
  // when member "k" is 1. extra is inserted at the start of that branch.
  auto schema = [](std::string_view extra) {
    return S(R"({"properties": {"a": {"allOf": [{)" + std::string(extra) +
             R"("if": {"properties": {"k": {"const": 1}}},
                 "then": {"$ref": "#"}}]}}})");
  };
  // The branch holds only if/then, a form flag mode may check without entering its node.
  Schema folded = schema("");
  // A second keyword in the branch keeps it a node of its own.
  Schema plain = schema(R"("minProperties": 0, )");
  bool passed = false;
  bool failed = false;
  // Sweeps nesting depth from 300 to 360 levels. At each depth both schemas must give the same
  // verdict. passed and failed together show the depth limit falls inside the range.
  for (int n = 300; n <= 360; ++n) {
    json::Value deep = json::Value::MakeObject();
    for (int i = 0; i < n; ++i) {
      // Each level is {"k": 1, "a": deeper}. k = 1 makes the "if" hold, so "then" recurses into
      // the root again.
      json::Value outer = json::Value::MakeObject();
      outer.Add("k", json::Value(1));
      outer.Add("a", std::move(deep));
      deep = std::move(outer);
    }
    SCOPED_TRACE(n);
    const bool valid = plain.Validate(deep);
    EXPECT_EQ(folded.Validate(deep), valid);
    (valid ? passed : failed) = true;
  }
  EXPECT_TRUE(passed && failed);
}

// Numbers are compared by their decimal text, not as doubles. 9007199254740993 is 2^53 + 1, which
// a double cannot hold. It is odd and equals 3 × 3002399751580331, so multipleOf 2 fails,
// multipleOf 3 passes, and maximum 2^53 fails. 1e400 lies beyond double range but still compares.
TEST(Keywords, NumbersAreExactOnDecimalLiterals) {
  struct Case {
    const char* schema;
    const char* instance;
    bool valid;
  };
  // More cases: "-0" is not above 0. 4.9999999999999999999999 would round to 5 as a double but
  // stays below 5. In uniqueItems, 160e-1 equals 16. const holds up to member order and 1 against
  // 1.0. maxLength counts code points, so two é pass. One emoji is a single code point and fails
  // minLength 2. minimum 5 with maximum 3 accepts nothing. Numeric keywords ignore null.
  const Case cases[] = {
      {R"({"type": "integer"})", "1.0", true},
      {R"({"type": "integer"})", "1e2", true},
      {R"({"type": "integer"})", "1.5", false},
      {R"({"multipleOf": 0.01})", "19.99", true},
      {R"({"multipleOf": 0.1})", "0.30000000000000004", false},
      {R"({"multipleOf": 2})", "9007199254740993", false},
      {R"({"multipleOf": 3})", "9007199254740993", true},
      {R"({"maximum": 9007199254740992})", "9007199254740993", false},
      {R"({"minimum": 12345678901234567890})", "12345678901234567891", true},
      {R"({"exclusiveMaximum": 1e400})", "1e399", true},
      // Integer bounds against integers of every length and other literals.
      {R"({"maximum": -5})", "-5", true},
      {R"({"maximum": -5})", "-4", false},
      {R"({"minimum": 999999999999999999})", "999999999999999998", false},
      {R"({"minimum": 999999999999999999})", "1000000000000000000", true},
      {R"({"maximum": -999999999999999999})", "-1000000000000000000", true},
      {R"({"exclusiveMinimum": 0})", "-0", false},
      {R"({"exclusiveMinimum": 0})", "0.5", true},
      {R"({"maximum": 10})", "1e1", true},
      {R"({"maximum": 10})", "1.1e1", false},
      {R"({"maximum": 1.5})", "2", false},
      {R"({"multipleOf": 100})", "-1200", true},
      {R"({"multipleOf": 100})", "1250", false},
      {R"({"multipleOf": 100})", "12e2", true},
      // Fractions against integer bounds and divisors.
      {R"({"minimum": 0})", "-0.5", false},
      {R"({"minimum": 0})", "-0.0", true},
      {R"({"exclusiveMaximum": 3})", "2.999", true},
      {R"({"exclusiveMaximum": 3})", "3.000", false},
      {R"({"maximum": 3})", "3.001", false},
      {R"({"maximum": -2})", "-2.5", true},
      {R"({"maximum": -2})", "-1.5", false},
      {R"({"minimum": -2})", "-2.00", true},
      {R"({"exclusiveMinimum": -3})", "-2.5", true},
      {R"({"minimum": 5})", "4.9999999999999999999999", false},
      {R"({"multipleOf": 2})", "4.0", true},
      {R"({"multipleOf": 2})", "4.5", false},
      {R"({"multipleOf": 2})", "-6.00", true},
      {R"({"type": ["integer", "string"]})", "1.0", true},
      {R"({"type": ["integer", "string"]})", "1.5", false},
      {R"({"type": ["number", "null"]})", "false", false},
      {R"({"const": "1"})", "1", false},
      {R"({"const": "a"})", R"("a")", true},
      {R"({"enum": [1]})", "1.00", true},
      {R"({"uniqueItems": true})",
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1.5, "
       "160e-1]",
       false},
      {R"({"uniqueItems": true})",
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, {\"a\": 1, "
       "\"b\": 2}, {\"b\": 2}]",
       true},
      {R"({"const": {"a": 1, "b": [1.0]}})", R"({"b": [1], "a": 1.0})", true},
      // Several numeric assertions of one schema together.
      {R"({"type": "integer", "minimum": 1, "maximum": 5})", "3", true},
      {R"({"type": "integer", "minimum": 1, "maximum": 5})", "3.0", true},
      {R"({"type": "integer", "minimum": 1, "maximum": 5})", "3.5", false},
      {R"({"type": "integer", "minimum": 1, "maximum": 5})", "6", false},
      {R"({"type": "integer", "minimum": 1, "maximum": 5})", "1e0", true},
      {R"({"type": "integer", "minimum": 1, "maximum": 5})", R"("3")", false},
      {R"({"type": "number", "exclusiveMinimum": 0, "maximum": 9})", "0",
       false},
      {R"({"type": "number", "exclusiveMinimum": 0, "maximum": 9})", "8.5",
       true},
      {R"({"type": "number", "exclusiveMinimum": 0, "maximum": 9})", "9e0",
       true},
      {R"({"type": "number", "exclusiveMinimum": 0, "maximum": 9})", "9.01",
       false},
      {R"({"exclusiveMinimum": -3, "exclusiveMaximum": 2})", "-2.999", true},
      {R"({"exclusiveMinimum": -3, "exclusiveMaximum": 2})", "-3.0", false},
      {R"({"exclusiveMinimum": -3, "exclusiveMaximum": 2})", "-3.001", false},
      {R"({"exclusiveMinimum": -3, "exclusiveMaximum": 2})", "1.999", true},
      {R"({"exclusiveMinimum": -3, "exclusiveMaximum": 2})", "2", false},
      {R"({"minimum": -3, "maximum": -1})", "-0.5", false},
      {R"({"minimum": -3, "maximum": -1})", "-1.0", true},
      {R"({"minimum": -3, "maximum": -1})", "-3.5", false},
      {R"({"minimum": 5, "maximum": 3})", "4", false},
      {R"({"minimum": 0, "maximum": 999999999999999999})", "999999999999999999",
       true},
      {R"({"minimum": 0, "maximum": 999999999999999999})",
       "1000000000000000000", false},
      {R"({"minimum": -999999999999999999, "maximum": 0})",
       "-999999999999999999.5", false},
      {R"({"minimum": 0, "multipleOf": 100})", "200", true},
      {R"({"minimum": 0, "multipleOf": 100})", "-100", false},
      {R"({"minimum": 0, "multipleOf": 100})", "250", false},
      {R"({"minimum": 0, "multipleOf": 100})", "null", true},
      {R"({"type": ["integer", "null"], "maximum": 1, "minimum": 0})", "null",
       true},
      {R"({"maxLength": 2})", R"("\u00e9\u00e9")", true},
      {R"({"minLength": 2})", R"("\ud83d\ude00")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " " + c.instance);
    EXPECT_EQ(S(c.schema).Validate(J(c.instance)), c.valid);
    // The schema is compiled again for detailed mode, so flag mode and detailed mode start from
    // separate Schema objects.
    EXPECT_EQ(DetailedVerdict(S(c.schema), J(c.instance)), c.valid);
  }
}

// "oneOf" branches told apart by a required member with a constant value
// give the verdicts and explanations of trying every branch.
TEST(Keywords, OneOfWithTaggedBranches) {
  // Branch b reaches its definition through one more reference than a. The third branch matches
  // arrays only.
  Schema schema = S(R"({
    "$defs": {
      "a": {"required": ["kind"], "properties": {"kind": {"const": "a"},
            "n": {"type": "integer"}}},
      "b": {"$ref": "#/$defs/b2"},
      "b2": {"required": ["kind"], "properties": {"kind": {"const": "b"}}}
    },
    "oneOf": [{"$ref": "#/$defs/a"}, {"$ref": "#/$defs/b"}, {"type": "array"}]
  })");
  struct Case {
    const char* instance;
    bool valid;
  };
  // With kind "c" no branch passes. The "[]" case passes all three, because object keywords ignore
  // arrays. The duplicate "kind" case and a non-string kind must also be refused by both modes.
  const Case cases[] = {
      {R"({"kind": "a", "n": 1})", true},
      {R"({"kind": "a", "n": "x"})", false},
      {R"({"kind": "b"})", true},
      {R"({"kind": "c"})", false},
      {R"({"kind": "a", "kind": "b"})", false},
      {R"({"kind": 1})", false},
      {R"({})", false},
      {"[]", false},  // passes every branch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(schema.Validate(J(c.instance)), c.valid);
    ResultTree root_tree = schema.Evaluate(J(c.instance));
    const ResultNode& root = root_tree.root();
    EXPECT_EQ(root.valid, c.valid);
    if (!c.valid) ExpectExplained(root);
  }
  ResultTree root_tree = schema.Evaluate(J(R"({"kind": "c"})"));
  const ResultNode& root = root_tree.root();
  // All three branches failed, so all stay in the tree, in branch order.
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].evaluation_path, "/oneOf/0");
}

// Evaluated members and items are tracked past the first 64, and names of
// every length are looked up exactly.
TEST(Keywords, LargeObjectsAndArraysAreTrackedExactly) {
  // 67 members, past 64: the 65 even indices 0 to 128, plus p99 and p127. patternProperties covers
  // names ending in an even digit. The allOf covers p99, p127 and the 70-letter name. Anything
  // else is rejected by unevaluatedProperties.
  std::string long_name(70, 'n');
  std::string members;
  for (int i = 0; i < 130; ++i) {
    if (i % 2 == 1 && i != 99 && i != 127) continue;
    members += "\"p" + std::to_string(i) + "\": 1, ";
  }
  Schema objects = S(R"({"patternProperties": {"^p[0-9]*[02468]$": true},
      "allOf": [{"properties": {"p99": true, "p127": true, ")" +
                     long_name + R"(": true}}],
      "unevaluatedProperties": false})");
  EXPECT_TRUE(objects.Validate(J("{" + members + "\"" + long_name + "\": 1}")));
  // p125 ends in an odd digit and is not listed, so it stays unevaluated.
  EXPECT_FALSE(objects.Validate(J("{" + members + "\"p125\": 1}")));
  std::string same_ends = long_name;
  // Same length and same ends as long_name, differing only in the middle, so a lookup by length or
  // ends alone would wrongly match it.
  same_ends[35] = 'x';
  EXPECT_FALSE(
      objects.Validate(J("{" + members + "\"" + same_ends + "\": 1}")));

  // prefixItems evaluates index 0, and contains evaluates each of the 100 matching strings, so 101
  // items are tracked. An extra 2 at index 101 is neither, so it stays unevaluated.
  std::string items = "[1";
  for (int i = 0; i < 100; ++i) items += ", \"a\"";
  Schema arrays = S(R"({"prefixItems": [true], "contains": {"type": "string"},
      "unevaluatedItems": false})");
  EXPECT_TRUE(arrays.Validate(J(items + "]")));
  EXPECT_FALSE(arrays.Validate(J(items + ", 2]")));

  // "a" is listed twice. With only b and c present, the errors follow list order, a then d then a
  // again: three errors.
  Schema required = S(R"({"required": ["a", "b", "c", "d", "a"]})");
  EXPECT_TRUE(required.Validate(J(R"({"d": 1, "c": 1, "b": 1, "a": 1})")));
  ResultTree tree_tree = required.Evaluate(J(R"({"b": 1, "c": 1})"));
  const ResultNode& tree = tree_tree.root();
  ASSERT_EQ(tree.errors.size(), 3u);
  EXPECT_EQ(tree.errors[0].message, "Required property \"a\" is missing.");
  EXPECT_EQ(tree.errors[1].message, "Required property \"d\" is missing.");
}

// Flag mode checks "properties", "additionalProperties" and "required" of
// one schema together; both modes give the same verdicts, duplicate
// members and names outside "properties" included.
TEST(Keywords, PropertiesWithRequiredAndAdditionalTogether) {
  std::string many_required = R"({"properties": {"a": true}, "required": [)";
  std::string many_members = "{";
  for (int i = 0; i < 70; ++i) {
    // A comma goes before every name except r0.
    many_required += (i ? ", " : "") + ("\"r" + std::to_string(i) + "\"");
    many_members += "\"r" + std::to_string(i) + "\": 1, ";
  }
  many_required += "]}";
  struct Case {
    std::string schema;
    std::string instance;
    bool valid;
  };
  const std::string few = R"({"properties": {"a": {"type": "integer"},
      "b": {"type": "string"}}, "required": ["a", "c"]})";
  const std::string closed = R"({"properties": {"a": {"type": "integer"},
      "b": true, "c": true, "d": true, "e": {"const": 1}},
      "required": ["a", "x"], "additionalProperties": false})";
  const std::string open = R"({"properties": {"a": {"type": "integer"}},
      "additionalProperties": {"type": "string"}})";
  // Duplicate members are each checked, whichever comes first. "closed" requires "x" but forbids
  // it as additional, so it accepts no object. In the duplicated "properties" key case, the
  // {"type": "string"} entry takes effect, so {"a": 1} fails. many_required with only r0 misses
  // the other 69 names.
  const Case cases[] = {
      {few, R"({"a": 1, "c": null})", true},
      {few, R"({"a": 1})", false},
      {few, R"({"a": 1, "c": 1, "a": "x"})", false},
      {few, R"({"a": "x", "c": 1, "a": 1})", false},
      {few, R"({"c": 1, "c": 2, "a": 1, "b": "s"})", true},
      {few, R"({"c": 1, "a": 1, "b": 2})", false},
      {few, "[1]", true},
      {closed, R"({"a": 1, "x": 1})", false},  // "x" is not a property
      {closed, R"({"a": 1})", false},
      {closed, R"({"a": 1, "b": 1, "e": 1})", false},
      {R"({"properties": {"x": true}, "required": ["x"],
           "additionalProperties": false})",
       R"({"x": 1, "x": 2})", true},
      {closed, R"({"e": 1, "a": 2, "d": 0})", false},
      {R"({"properties": {"a": true, "a": {"type": "string"}},
           "required": ["a"]})",
       R"({"a": 1})", false},
      {open, R"({"a": 1, "z": "s"})", true},
      {open, R"({"a": 1, "z": 2})", false},
      {R"({"properties": {"a": true}, "additionalProperties": true,
           "required": ["b"]})",
       R"({"b": 1})", true},
      {many_required, many_members + R"("a": 1})", true},
      {many_required, R"({"r0": 1, "a": 1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema + " " + c.instance);
    Schema schema = S(c.schema);
    EXPECT_EQ(schema.Validate(J(c.instance)), c.valid);
    EXPECT_EQ(DetailedVerdict(schema, J(c.instance)), c.valid);
  }
}

// Flag mode checks a schema's string assertions together, and applies the
// one assertion of a leaf subschema (also at the end of a reference) in
// place; both modes give the same verdicts.
TEST(Keywords, StringAssertionsAndLeafSubschemasInPlace) {
  struct Case {
    std::string schema;
    std::string instance;
    bool valid;
  };
  // "ab" passes every assertion. "a" is too short, "abcd" too long, "aB" breaks the pattern, and
  // the number 12 breaks the type.
  const std::string typed = R"({"type": "string", "minLength": 2,
      "maxLength": 3, "pattern": "^[a-z]+$", "format": "hostname"})";
  const std::string wide = R"({"type": "string", "minLength": 2,
      "maxLength": 2, "pattern": "^.+$"})";
  // With no "type", string assertions ignore the number 12, so it passes.
  const std::string untyped = R"({"minLength": 2, "pattern": "^a"})";
  // "a" reaches its pattern through two references. Members not named in properties must be
  // strings of at most one character. "c" checks real dates: 2024-02-29 exists, 2023-02-29 does
  // not.
  const std::string members = R"({"$defs": {"code": {"type": "string",
      "pattern": "^[A-Z]{2}$"}, "via": {"$ref": "#/$defs/code"}},
      "properties": {"a": {"$ref": "#/$defs/via"}, "b": {"enum": [1, "x"]},
      "c": {"type": "string", "format": "date"}},
      "additionalProperties": {"type": "string", "maxLength": 1}})";
  const std::string few = R"({"$defs": {"code": {"type": "string",
      "pattern": "^[A-Z]{2}$"}}, "properties": {"a": {"$ref": "#/$defs/code"},
      "b": {"const": 1}}, "required": ["b"]})";
  // Index 0 and every item after index 1 go through a reference to a positive integer. Index 1
  // must be a one-character string. 1.5 fails the integer type.
  const std::string items = R"({"$schema":
      "https://json-schema.org/draft/2020-12/schema",
      "$defs": {"n": {"type": "integer", "minimum": 1}},
      "prefixItems": [{"$ref": "#/$defs/n"}, {"type": "string",
      "maxLength": 1}], "items": {"$ref": "#/$defs/n"}})";
  // [""] fails minLength in prefixItems. ["a", 1] leaves index 1 unevaluated.
  const std::string unevaluated = R"({"$schema":
      "https://json-schema.org/draft/2020-12/schema",
      "prefixItems": [{"type": "string", "minLength": 1}],
      "unevaluatedItems": false})";
  const Case cases[] = {
      {typed, R"("ab")", true},
      {typed, R"("a")", false},
      {typed, R"("abcd")", false},
      {wide, R"("\u00e9\u00e9")", true},  // two characters, four bytes
      {wide, R"("\u00e9")", false},
      {wide, R"("\u00e9\u00e9\u00e9")", false},
      {typed, R"("aB")", false},
      {typed, "12", false},
      {untyped, "12", true},
      {untyped, R"("ab")", true},
      {untyped, R"("a")", false},
      {untyped, R"("ba")", false},
      {members, R"({"a": "AB", "b": "x", "c": "2024-02-29", "z": "q"})", true},
      {members, R"({"a": "Ab"})", false},
      {members, R"({"a": 1})", false},
      {members, R"({"b": 2})", false},
      {members, R"({"c": "2023-02-29"})", false},
      {members, R"({"z": "qq"})", false},
      {members, R"({"z": 1})", false},
      {few, R"({"a": "AB", "b": 1})", true},
      {few, R"({"a": "AB"})", false},
      {few, R"({"a": "AB", "b": 1, "a": "x"})", false},
      {items, R"([1, "a", 2, 3])", true},
      {items, R"([0])", false},
      {items, R"([1, "ab"])", false},
      {items, R"([1, "a", 0])", false},
      {items, R"([1, "a", 1.5])", false},
      {unevaluated, R"(["a"])", true},
      {unevaluated, R"(["a", 1])", false},
      {unevaluated, R"([""])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema + " " + c.instance);
    Schema schema = S(c.schema);
    EXPECT_EQ(schema.Validate(J(c.instance)), c.valid);
    EXPECT_EQ(DetailedVerdict(schema, J(c.instance)), c.valid);
  }
}

// Conditions on a single member, with the annotations they leave for
// "unevaluatedProperties" only when they pass, and names of every length
// told apart from near misses.
TEST(Keywords, SingleMemberConditionsAndNameLookups) {
  // A passing "if" leaves its evaluated members for unevaluatedProperties, and a failing one
  // leaves nothing. "properties" holds vacuously when "kind" is absent. So {"kind": "b"} fails,
  // because no passing keyword evaluated "kind". {"other": "z"} fails because the else branch
  // evaluates only "m".
  Schema conditions = S(R"({
    "allOf": [
      {"if": {"properties": {"kind": {"const": "a"}}},
       "then": {"properties": {"n": {"type": "integer"}}}},
      {"if": {"properties": {"other": {"enum": ["x", "y"]}},
              "required": ["other"]},
       "else": {"properties": {"m": true}}}
    ],
    "unevaluatedProperties": false})");
  struct Case {
    const char* instance;
    bool valid;
  };
  const Case cases[] = {
      {R"({"kind": "a", "n": 1})", true},
      {R"({"kind": "a", "n": "x"})", false},
      {R"({"kind": "b"})", false},  // a failed condition evaluates nothing
      {R"({"kind": "a", "kind": "b"})", false},
      {R"({"n": 1})", true},  // no member: the condition holds
      {R"({"other": "x"})", true},
      {R"({"other": "z"})", false},
      {R"({"m": 1})", true},
      {R"({"m": 1, "other": "x"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(conditions.Validate(J(c.instance)), c.valid);
    EXPECT_EQ(DetailedVerdict(conditions, J(c.instance)), c.valid);
  }
  // Several conditions on the same members, as one "allOf".
  Schema chain = S(R"({
    "allOf": [
      {"if": {"properties": {"c": {"const": "CH"}}},
       "then": {"properties": {"z": {"pattern": "^[0-9]{4}$"}}}},
      {"if": {"properties": {"c": {"enum": ["DE", "FR"]}}},
       "then": {"properties": {"z": {"pattern": "^[0-9]{5}$"}}},
       "else": {"required": ["k"]}},
      {"if": {"properties": {"t": {"const": 1}}, "required": ["t"]},
       "then": {"required": ["u"]}, "else": {"not": {"required": ["u"]}}}
    ],
    "properties": {"k": true, "u": true},
    "unevaluatedProperties": false})");
  // "IT" matches neither condition, so "c" stays unevaluated even with "k" present. Duplicate "c"
  // members pass only when both values agree. With t = 2, the else branch forbids "u". A string
  // instance passes every object keyword.
  const Case chained[] = {
      {R"({"c": "CH", "z": "8000", "k": 1})", true},
      {R"({"c": "CH", "z": "80000", "k": 1})", false},
      {R"({"c": "DE", "z": "80000"})", true},
      {R"({"c": "DE", "z": "8000"})", false},
      {R"({"c": "IT", "k": 1})", false},  // no condition evaluated "c"
      {R"({"c": "IT"})", false},
      {R"({"c": "CH", "c": "DE", "z": "8000", "k": 1})", false},
      {R"({"c": "DE", "c": "DE", "z": "80000"})", true},
      {R"({"t": 1, "u": 0, "k": 0})", true},
      {R"({"t": 2, "u": 0, "k": 0})", false},
      {R"({"k": 0})", true},
      {R"({"u": 0, "k": 0})", false},
      {R"("CH")", true},
  };
  for (const auto& c : chained) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(chain.Validate(J(c.instance)), c.valid);
    EXPECT_EQ(DetailedVerdict(chain, J(c.instance)), c.valid);
  }
  // Names "a", "ab", ... up to 20 letters. Each near miss replaces one position with 'z', a letter
  // no name contains, so every near miss really differs.
  for (std::size_t n = 1; n <= 20; ++n) {
    std::string name;
    for (std::size_t i = 0; i < n; ++i) name += static_cast<char>('a' + i);
    Schema required = S(R"({"required": [")" + name + R"("]})");
    SCOPED_TRACE(name);
    EXPECT_TRUE(required.Validate(J("{\"" + name + "\": 1}")));
    for (std::size_t at = 0; at < n; ++at) {
      std::string near = name;
      near[at] = 'z';
      EXPECT_FALSE(required.Validate(J("{\"" + near + "\": 1}")));
    }
  }
}

// Each text is refused while reading: wrong types or ranges for keyword values, unbalanced or
// invalid regexes, an empty allOf, multipleOf 0, a draft-04 $schema, and references to an
// unregistered URI or a missing definition.
TEST(Reading, KeywordsOfTheWrongShapeAreReadFailures) {
  for (const char* text :
       {R"({"type": 5})", R"({"type": "integr"})", R"({"required": "a"})",
        R"({"pattern": "("})", R"({"patternProperties": {"[": true}})",
        R"({"minLength": -1})", R"({"properties": {"a": 1}})",
        R"({"allOf": []})", R"({"multipleOf": 0})",
        R"({"$schema": "http://json-schema.org/draft-04/schema#"})",
        R"({"$ref": "http://example.com/unknown.json"})",
        R"({"$ref": "#/$defs/missing"})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(S(text), SchemaReadError);
  }
  // Unknown keywords, and keywords of another dialect, are ignored.
  EXPECT_TRUE(
      S(R"({"$schema": "http://json-schema.org/draft-07/schema", "prefixItems": 5, "x-y": 1})")
          .Validate(J("1")));
}

TEST(Dialects, EachResourceIsEvaluatedUnderItsOwnDialect) {
  SchemaRegistry registry;
  // Draft 7 ignores keywords beside "$ref"; 2020-12 does not.
  registry.Add("http://example.com/old.json",
               J(R"({"$schema": "http://json-schema.org/draft-07/schema#",
      "definitions": {"s": {"type": "string"}}, "properties": {"p": {"$ref": "#/definitions/s", "maxLength": 1}}})"));
  Schema schema = Schema::Compile(
      J(R"({"$ref": "http://example.com/old.json", "maxProperties": 1})"),
      registry);
  EXPECT_TRUE(schema.Validate(J(R"({"p": "long"})")));
  EXPECT_FALSE(schema.Validate(J(R"({"p": 1})")));
  EXPECT_FALSE(schema.Validate(J(R"({"p": "a", "q": 1})")));
  // Draft 7 plain-name fragments and 2019-09 anchors.
  registry.Add("http://example.com/anchors.json",
               J(R"({"$schema": "https://json-schema.org/draft/2019-09/schema#",
      "$defs": {"a": {"$anchor": "num", "type": "number"}}})"));
  EXPECT_FALSE(
      Schema::Compile(J(R"({"$ref": "http://example.com/anchors.json#num"})"),
                      registry)
          .Validate(J("\"x\"")));
}

TEST(Dialects, EveryMetaSchemaIsEmbeddedAndChecksSchemas) {
  // For each dialect the URI round-trips through DialectUri and DialectFromUri. A schema that only
  // refers to the dialect URI compiles without a registry, so the meta-schema is built in and
  // checks nested keywords.
  for (Dialect dialect :
       {Dialect::kDraft6, Dialect::kDraft7, Dialect::kDraft201909,
        Dialect::kDraft202012, Dialect::kDraftNext, Dialect::kV1}) {
    std::string uri(DialectUri(dialect));
    SCOPED_TRACE(uri);
    EXPECT_EQ(DialectFromUri(uri), dialect);
    Schema meta = S(R"({"$ref": ")" + uri + R"("})");
    EXPECT_TRUE(meta.Validate(J(R"({"type": "string", "minLength": 1,
        "properties": {"a": {"items": {"enum": [1]}}}})")));
    EXPECT_FALSE(meta.Validate(J(R"({"type": 5})")));
    EXPECT_FALSE(
        meta.Validate(J(R"({"properties": {"a": {"minLength": -1}}})")));
  }
}

TEST(Dialects, DraftInProgressKeywords) {
  // "propertyDependencies" chooses a subschema by a property's string value;
  // v1 and 2020-12 do not know the keyword.
  constexpr std::string_view kByKind =
      R"("propertyDependencies": {"kind": {"a/b": {"required": ["x"],
                                                    "properties": {"x": true}}}},
         "unevaluatedProperties": false, "properties": {"kind": true})";
  Schema next =
      S(R"({"$schema": "https://json-schema.org/draft/next/schema",)" +
        std::string(kByKind) + "}");
  // kind "a/b" selects the subschema that requires "x". With kind "c" nothing is selected, so "x"
  // stays unevaluated and is refused.
  EXPECT_FALSE(next.Validate(J(R"({"kind": "a/b"})")));
  EXPECT_TRUE(next.Validate(J(R"({"kind": "a/b", "x": 1})")));
  EXPECT_TRUE(next.Validate(J(R"({"kind": "c"})")));
  EXPECT_FALSE(next.Validate(J(R"({"kind": "c", "x": 1})")));
  ResultTree tree = next.Evaluate(J(R"({"kind": "a/b"})"));
  ASSERT_EQ(tree.root().children.size(), 1u);
  EXPECT_EQ(tree.root().children[0].evaluation_path,
            "/propertyDependencies/kind/a~1b");
  Schema v1 = S(R"({"$schema": "https://json-schema.org/v1",)" +
                std::string(kByKind) + "}");
  // Under v1 the keyword is ignored, so only unevaluatedProperties applies, and "kind" is covered
  // by properties.
  EXPECT_TRUE(v1.Validate(J(R"({"kind": "a/b"})")));

  // A "$dynamicRef" to a name its own resource does not declare takes the
  // target from the dynamic scope; without one there the value is refused
  // with a reason, and a name no resource declares is a read failure.
  Schema dynamic = S(R"({"$schema": "https://json-schema.org/v1",
      "$id": "http://example.com/root",
      "properties": {"a": {"$ref": "typed"}, "b": {"$ref": "list"}},
      "$defs": {
        "typed": {"$id": "typed", "$ref": "list",
                  "$defs": {"t": {"$dynamicAnchor": "item", "type": "string"}}},
        "list": {"$id": "list", "items": {"$dynamicRef": "#item"}}}})");
  EXPECT_TRUE(dynamic.Validate(J(R"({"a": ["s"]})")));
  EXPECT_FALSE(dynamic.Validate(J(R"({"a": [1]})")));
  EXPECT_FALSE(dynamic.Validate(J(R"({"b": [1]})")));
  // Move-assigns a new tree over the previous one.
  tree = dynamic.Evaluate(J(R"({"b": [1]})"));
  bool explained = false;
  for (const LocatedError& e : CollectErrors(tree))
    explained =
        explained || e.error->message.find("\"#item\"") != std::string::npos;
  EXPECT_TRUE(explained);
  EXPECT_THROW(S(R"({"$schema": "https://json-schema.org/v1",
      "items": {"$dynamicRef": "#nothing"}})"),
               SchemaReadError);
}

// The scheme and host are case-insensitive and dot segments are removed, so both Add calls name
// the same resource. Adding identical content again is accepted; different content under that URI,
// or a relative URI, throws.
TEST(Registry, RegistrationIsIdempotentAndUrisAreCanonical) {
  SchemaRegistry registry;
  registry.Add("HTTP://Example.COM/a/../s.json",
               J(R"({"$id": "http://example.com/s.json", "type": "integer"})"));
  registry.Add("http://example.com/s.json",
               J(R"({"$id": "http://example.com/s.json", "type": "integer"})"));
  EXPECT_THROW(
      registry.Add("http://example.com/s.json", J(R"({"type": "string"})")),
      SchemaReadError);
  EXPECT_THROW(registry.Add("relative/s.json", J("{}")), SchemaReadError);
  // Host case and an empty fragment do not matter for Contains. The draft-07 meta-schema is
  // present without ever being added.
  EXPECT_TRUE(registry.Contains("http://EXAMPLE.com/s.json#"));
  EXPECT_TRUE(registry.Contains("http://json-schema.org/draft-07/schema#"));
  EXPECT_FALSE(registry.Contains("http://example.com/other.json"));
  // "./s.json" resolves to the registered resource, so "x" fails its integer type.
  Schema schema = Schema::Compile(
      J(R"({"$ref": "http://example.com/./s.json"})"), registry);
  EXPECT_FALSE(schema.Validate(J("\"x\"")));
}

}  // namespace
}  // namespace quorvex::jsonschema
