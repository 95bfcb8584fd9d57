/*
 * Tests Basic authentication end to end. It runs the handler against a table of headers, checks
 * refusal when a configured secret is empty, checks when the plug-in counts as enabled, and checks
 * registration through AuthenticationPlugginExtensions over a real settings file. Configurations
 * come either from JSON parsed straight into a Section or from a temporary appsettings.json loaded
 * by ConfigurationBuilder. Register captures the start-up log in a MemorySink so the tests can
 * count warnings. A second sink checks that Authorize logs failures without the presented
 * credentials.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/config/configuration.hpp"
#include "platform/config/sources.hpp"
#include "platform/logging/memory_sink.hpp"
#include "plugins/authentication/basic_authentication_handler.hpp"
#include "plugins/authentication/basic_authentication_pluggin.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {
namespace {

// Wraps the parsed settings in a shared Data, so the handler and the plug-in can read a Section
// without any file.
config::Section SectionOf(std::string_view json) {
  return config::Section(std::make_shared<const config::Data>(
      config::ParseSettings(json, "test.json")));
}

// A padded encoder of the test's own, so headers are built independently of the decoder under
// test. Example: 5 bytes give one full group of 4 digits; the 2-byte rest then adds 3 digits and
// one '=', 8 characters in all.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    // Each 24-bit group splits into four 6-bit indexes, most significant first.
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    // One leftover byte yields two digits and "=="; two leftover bytes yield three digits and "=".
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The password holds colons, so the cases can show that only the first colon splits the
// credentials.
constexpr std::string_view kSettings =
    R"({"Authentication": {"Basic": {"Username": "admin",
                                     "Password": "p:a:ss"}}})";

struct Case {
  const char* name;
  std::vector<std::string> headers;
  std::string_view failure;  // empty: authenticates
};

TEST(BasicAuthenticationHandlerTest, AuthenticationTable) {
  const std::string good = Base64("admin:p:a:ss");
  // The first four cases succeed because of blank trimming, the unchecked scheme word and the
  // first-colon split. Two headers fail because they are joined with a comma, which puts the comma
  // and the second scheme word inside the Base64 parameter.
  const std::vector<Case> cases = {
      {"password holding colons", {"Basic " + good}, ""},
      {"Bearer scheme carrying Basic credentials", {"Bearer " + good}, ""},
      {"scheme in another case", {"bAsIc " + good}, ""},
      {"blanks around the value", {"  Basic   " + good + " "}, ""},
      {"no header", {}, kMissingHeader},
      {"empty header", {""}, kInvalidHeader},
      {"scheme without parameter", {"Basic"}, kInvalidHeader},
      {"parameter not Base64", {"Basic !!!!"}, kInvalidHeader},
      {"Base64 without padding", {"Basic YWRtaW46cA"}, kInvalidHeader},
      {"no colon", {"Basic " + Base64("adminp")}, kInvalidHeader},
      {"two headers", {"Basic " + good, "Basic " + good}, kInvalidHeader},
      {"user name in another case",
       {"Basic " + Base64("Admin:p:a:ss")},
       kInvalidCredentials},
      {"password cut at a colon",
       {"Basic " + Base64("admin:p")},
       kInvalidCredentials},
      {"password with more after it",
       {"Basic " + Base64("admin:p:a:ss:")},
       kInvalidCredentials},
      {"empty credentials", {"Basic " + Base64(":")}, kInvalidCredentials},
  };
  // One handler serves every case: HandleAuthenticate is const and keeps nothing between calls.
  const BasicAuthenticationHandler handler(SectionOf(kSettings));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AuthenticateResult result = handler.HandleAuthenticate(c.headers);
    if (c.failure.empty()) {
      ASSERT_TRUE(result.Succeeded()) << result.failure_message;
      ASSERT_EQ(result.user->claims.size(), 1u);
      EXPECT_EQ(result.user->authentication_type, "BasicAuthentication");
      EXPECT_EQ(result.user->claims[0],
                (Claim{"name", "admin", "string", "LOCAL AUTHORITY",
                       "LOCAL AUTHORITY"}));
    } else {
      EXPECT_FALSE(result.Succeeded());
      EXPECT_EQ(result.failure_message, c.failure);
    }
  }
}

TEST(BasicAuthenticationHandlerTest, EmptyConfiguredSecretRefusesEveryone) {
  const struct {
    const char* settings;
    std::string presented;
  } cases[] = {
      {R"({"Authentication": {"Basic": {"Username": "admin",
                                        "Password": ""}}})",
       "admin:"},
      {R"({"Authentication": {"Basic": {"Username": "admin"}}})", "admin:"},
      {R"({"Authentication": {"Basic": {"Password": "secret"}}})", ":secret"},
      {R"({"Authentication": {"Basic": {"Username": "",
                                        "Password": ""}}})",
       ":"},
  };
  // Each case presents the values the settings were written with, so the refusal comes from the
  // rule that empty configured values refuse everyone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const BasicAuthenticationHandler handler(SectionOf(c.settings));
    const std::vector<std::string> header = {"Basic " + Base64(c.presented)};
    EXPECT_EQ(handler.HandleAuthenticate(header).failure_message,
              kInvalidCredentials);
  }
}

TEST(BasicAuthenticationPlugginTest, EnabledOnlyWithTheBasicSection) {
  const struct {
    const char* settings;
    bool have_pluggin;
    bool enabled;
  } cases[] = {
      {R"({})", false, false},
      {R"({"Authentication": "on"})", true, false},
      {R"({"Authentication": {"Other": {"Key": "x"}}})", true, false},
      {R"({"Authentication": {"Basic": {"Username": "u"}}})", true, true},
      {R"({"Authentication": {"Basic": "x"}})", true, true},
      {R"({"authentication": {"basic": {"username": "u"}}})", true, true},
  };
  // HaveAuthenticationPluggin needs only the Authentication key, whether it holds a value or
  // children. Enabled also needs Authentication:Basic. The last case shows that the keys are found
  // in another letter case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const config::Section section = SectionOf(c.settings);
    // The lambda copies the section once and returns that copy on every call.
    const BasicAuthenticationPluggin pluggin([section] { return section; },
                                             std::nullopt);
    EXPECT_EQ(pluggin.HaveAuthenticationPluggin(), c.have_pluggin);
    EXPECT_EQ(pluggin.Enabled(), c.enabled);
  }
  EXPECT_EQ(BasicAuthenticationPluggin::Name, "Basic Authentication Pluggin");
  EXPECT_EQ(BasicAuthenticationPluggin::Version, "1.0.0");
  EXPECT_EQ(BasicAuthenticationPluggin::Description,
            "Provides Basic Authentication support.");
}

// A settings file in a folder of its own, removed afterwards.
class SettingsFile {
 public:
  // The folder name joins the process id and a steady-clock count, so concurrent runs and repeated
  // fixtures get separate folders.
  explicit SettingsFile(std::string_view json)
      : directory_(std::filesystem::temp_directory_path() /
                   ("velmora_auth_" + std::to_string(::getpid()) + "_" +
                    std::to_string(std::chrono::steady_clock::now()
                                       .time_since_epoch()
                                       .count()))) {
    std::filesystem::create_directories(directory_);
    // The temporary ofstream is flushed and closed at the end of this statement, before the
    // configuration builder opens the file.
    std::ofstream(directory_ / "appsettings.json") << json;
  }
  // remove_all deletes the folder together with the file.
  ~SettingsFile() { std::filesystem::remove_all(directory_); }
  std::filesystem::path path() const { return directory_ / "appsettings.json"; }

 private:
  std::filesystem::path directory_;
};

struct Registered {
  AuthenticationServices services;
  bool result = false;
  std::vector<logging::LogEvent> startup_events;
};

Registered Register(const config::Configuration& configuration) {
  Registered out;
  auto sink = std::make_shared<logging::MemorySink>();
  logging::LoggerOptions options;
  // The verbose minimum lets the sink record events of every level, so a check for no start-up
  // events would catch any log line, not only warnings.
  options.minimum_level = logging::Level::kVerbose;
  options.sinks.push_back(sink);
  out.result = AuthenticationPlugginExtensions::RegisterAuthenticationPluggin(
      out.services, configuration, logging::Logger::Create(options));
  // Copies the events out, so Registered keeps them after the local sink pointer goes away.
  out.startup_events = sink->events();
  return out;
}

TEST(AuthenticationPlugginExtensionsTest, RegistersPolicyAndScheme) {
  const SettingsFile file(kSettings);
  const auto configuration = config::ConfigurationBuilder()
                                 .AddJsonFile(file.path(), false, false)
                                 .Build();
  // configuration is declared before registered and so outlives it, which the snapshot lambda
  // stored in services requires.
  Registered registered = Register(*configuration);
  ASSERT_TRUE(registered.result);
  // No warning is expected, because both the user name and the password are set.
  EXPECT_TRUE(registered.startup_events.empty());
  EXPECT_TRUE(registered.services.authentication_enabled());
  const AuthorizationPolicy* policy = registered.services.FindPolicy("AnyAuth");
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(policy->scheme, "BasicAuthentication");

  auto sink = std::make_shared<logging::MemorySink>();
  logging::LoggerOptions options;
  options.sinks.push_back(sink);
  const logging::Logger logger = logging::Logger::Create(options);
  const std::vector<std::string> good = {"Basic " + Base64("admin:p:a:ss")};
  const std::vector<std::string> bad = {"Basic " + Base64("admin:nope")};
  // Authorize resolves AnyAuth to the BasicAuthentication scheme, whose handler reads the settings
  // file's values on each call.
  EXPECT_TRUE(
      registered.services.Authorize("AnyAuth", good, logger).Succeeded());
  EXPECT_FALSE(
      registered.services.Authorize("AnyAuth", bad, logger).Succeeded());
  // The failure is logged without the header or any credential.
  ASSERT_EQ(sink->messages(),
            std::vector<std::string>{
                "BasicAuthentication was not authenticated. Failure message: "
                "Invalid Username or Password"});
  // Searches every property value of the single logged event for the wrong password and for the
  // encoded header.
  const std::vector<logging::LogEvent> events = sink->events();
  for (const logging::Property& property : events[0].properties) {
    const std::string text = property.value.ToString();
    EXPECT_EQ(text.find("nope"), std::string::npos) << property.name;
    EXPECT_EQ(text.find(Base64("admin:nope")), std::string::npos)
        << property.name;
  }
}

TEST(AuthenticationPlugginExtensionsTest, DisabledRegistersNothing) {
  const SettingsFile file(R"({"Authentication": {"Other": "x"}})");
  const auto configuration = config::ConfigurationBuilder()
                                 .AddJsonFile(file.path(), false, false)
                                 .Build();
  // Authentication exists but Basic does not, so Enabled is false and nothing is added, not even
  // AddAuthentication.
  Registered registered = Register(*configuration);
  EXPECT_FALSE(registered.result);
  EXPECT_FALSE(registered.services.authentication_enabled());
  EXPECT_EQ(registered.services.FindPolicy("AnyAuth"), nullptr);
  EXPECT_EQ(registered.services.FindScheme("BasicAuthentication"), nullptr);
}

TEST(AuthenticationPlugginExtensionsTest, EmptyPasswordWarnsOnceAndRefuses) {
  const SettingsFile file(
      R"({"Authentication": {"Basic": {"Username": "admin", "Password": ""}}})");
  const auto configuration = config::ConfigurationBuilder()
                                 .AddJsonFile(file.path(), false, false)
                                 .Build();
  Registered registered = Register(*configuration);
  ASSERT_TRUE(registered.result);
  // Exactly one event is expected, the Warning about the empty password. Since the sink keeps
  // verbose events, any other start-up line would break this count.
  ASSERT_EQ(registered.startup_events.size(), 1u);
  EXPECT_EQ(registered.startup_events[0].level, logging::Level::kWarning);
  const std::vector<std::string> header = {"Basic " + Base64("admin:")};
  // Authorize logs through a default-constructed Logger here; only the result's failure message is
  // checked.
  EXPECT_EQ(registered.services.Authorize("AnyAuth", header, logging::Logger())
                .failure_message,
            kInvalidCredentials);
}

}  // namespace
}  // namespace quorvex::pluggins::authentications::basic_authentication
