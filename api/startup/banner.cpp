/*
 * Writes the fixed start-up banner to the given stream. It writes an empty line, then each row of
 * the art followed by CR LF, then the notice. The notice ends with std::endl, which also flushes
 * the stream.
 */
#include "api/startup/banner.hpp"

#include <string_view>

namespace quorvex::api {
namespace {

constexpr std::string_view kArt[] = {
    R"(__     __   _                           )",
    R"(\ \   / /__| |_ __ ___   ___  _ __ __ _ )",
    R"( \ \ / / _ \ | '_ ` _ \ / _ \| '__/ _` |)",
    R"(  \ V /  __/ | | | | | | (_) | | | (_| |)",
    R"(   \_/ \___|_|_| |_| |_|\___/|_|  \__,_|)",
};

constexpr std::string_view kNotice = "Velmora master data service - Quorvex";

}  // namespace

void WriteBanner(std::ostream& out) {
  out << "\r\n";
  for (std::string_view line : kArt) out << line << "\r\n";
  out << kNotice << std::endl;
}

}  // namespace quorvex::api
