/*
 * Exercises the rule-based validator end to end: LineValidator and OrderValidator declare rules
 * the way production validators do, and a table of orders is run through OrderValidator and
 * compared with the exact list of failures, in order, with their paths and messages. Further tests
 * cover a getter that returns a pointer, which is skipped when null, and the path joining that
 * builds every reported name.
 */
#include "shared/infrastructure/validation/validator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::shared::infrastructure::validators {
namespace {

struct Line {
  std::optional<std::string> code;
  int quantity = 0;
};

struct Order {
  std::optional<std::vector<std::optional<Line>>> lines;
  Line main;
  bool draft = false;
};

class LineValidator : public Validator<Line> {
 public:
  LineValidator() {
    Check("Code", &Line::code)
        .Satisfies([](const std::optional<std::string>& code) {
          return code && !code->empty();
        })
        .Otherwise("Code is required.");
    Check("Quantity", &Line::quantity)
        .Satisfies([](int quantity) { return quantity > 0; })
        .Otherwise([](const Line& line, const int& quantity) {
          return "Quantity " + std::to_string(quantity) + " of " +
                 line.code.value_or("?") + " must be positive.";
        });
  }
};

class OrderValidator : public Validator<Order> {
 public:
  OrderValidator() {
    // The second predicate also fails on an absent list, so an order without lines gets both
    // messages under the same path.
    Check("Lines", &Order::lines)
        .Satisfies([](const auto& lines) { return lines.has_value(); })
        .Otherwise("Lines cannot be null.")
        .Satisfies([](const auto& lines) { return lines && !lines->empty(); })
        .Otherwise("Lines cannot be empty.");
    // Elements are optional<Line>; an empty element is skipped by the nested rule but still takes
    // an index.
    CheckEach("Lines", &Order::lines).Nested([](auto& line) {
      line.Check("Code", &Line::code)
          .Satisfies([](const auto& code) { return code.has_value(); })
          .Otherwise("Line code cannot be null.");
    });
    Check("Main", &Order::main)
        .ValidatedBy(std::make_shared<LineValidator>())
        .OnlyIf([](const Order& order) { return !order.draft; });
    // No Otherwise follows, so a failure carries the default message built from the empty name; a
    // draft order must have no lines.
    Check("", Self{}).Satisfies([](const Order& order) {
      return !order.draft || !order.lines;
    });
  }
};

TEST(ValidationTest, EveryCheckRunsAndReportsItsPath) {
  const OrderValidator validator;
  struct Case {
    std::string name;
    Order order;
    std::vector<ValidationFailure> failures;
  };
  const Line good{"A", 1};
  // In the third-element case the middle nullopt is skipped yet counted, so Line{} is reported as
  // Lines[2]; in the draft case OnlyIf skips Main's rule, so Line{} there yields nothing and only
  // the whole-object rule fails.
  const std::vector<Case> cases = {
      {"valid", Order{std::vector<std::optional<Line>>{good}, good}, {}},
      {"absent lines fail both checks",
       Order{std::nullopt, good},
       {{"Lines", "Lines cannot be null."},
        {"Lines", "Lines cannot be empty."}}},
      {"empty lines",
       Order{std::vector<std::optional<Line>>{}, good},
       {{"Lines", "Lines cannot be empty."}}},
      {"element paths count from 0; empty elements are skipped",
       Order{std::vector<std::optional<Line>>{good, std::nullopt, Line{}},
             good},
       {{"Lines[2].Code", "Line code cannot be null."}}},
      {"child validator paths continue the rule's path",
       Order{std::vector<std::optional<Line>>{good}, Line{"", -2}},
       {{"Main.Code", "Code is required."},
        {"Main.Quantity", "Quantity -2 of  must be positive."}}},
      {"OnlyIf skips the rule; default message on the whole object",
       Order{std::vector<std::optional<Line>>{good}, Line{}, true},
       {{"", "'' does not meet its rule."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValidationResult result = validator.Validate(c.order);
    EXPECT_EQ(result.errors, c.failures);
    EXPECT_EQ(result.IsValid(), c.failures.empty());
  }
}

TEST(ValidationTest, PointerPropertiesAreSkippedWhenNull) {
  struct Holder {
    const Line* line = nullptr;
  };
  NestedValidator<Holder> validator;
  validator.Check("Line", [](const Holder& h) { return h.line; })
      .ValidatedBy(std::make_shared<LineValidator>());
  // A default Holder has a null pointer, so the child LineValidator never runs and no failure is
  // reported.
  EXPECT_TRUE(validator.Validate(Holder{}).IsValid());
  const Line bad{"B", 0};
  const auto result = validator.Validate(Holder{&bad});
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].property_name, "Line.Quantity");
}

TEST(ValidationTest, JoinPathLeavesEmptySidesOut) {
  EXPECT_EQ(JoinPath("", ""), "");
  EXPECT_EQ(JoinPath("", "Field"), "Field");
  EXPECT_EQ(JoinPath("Query.Filter", ""), "Query.Filter");
  EXPECT_EQ(JoinPath("Query.Filter", "Field"), "Query.Filter.Field");
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::validators
