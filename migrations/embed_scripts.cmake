# Writes a C++ source that holds every .sql file below SOURCE_DIR as an
# embedded script named "Quorvex.Migrations." followed by its relative path
# with "." in place of "/".
#   cmake -DSOURCE_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_scripts.cmake
file(GLOB_RECURSE scripts RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.sql)
list(SORT scripts)

set(body "")
set(table "")
set(index 0)
foreach(script IN LISTS scripts)
  file(READ ${SOURCE_DIR}/${script} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REPLACE "/" "." resource "Quorvex.Migrations.${script}")
  # A trailing zero keeps empty files a valid array.
  string(APPEND body "const char kScript${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${resource}\", std::string_view(kScript${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the .sql files of migrations/ at build time.
#include <cstddef>
#include <string_view>

#include \"migrations/embedded_scripts.hpp\"

namespace quorvex::migrations::generated {
namespace {
${body}}  // namespace

extern const EmbeddedScript kScripts[] = {
${table}};
extern const std::size_t kScriptCount = ${index};

}  // namespace quorvex::migrations::generated
")

# Rewrite only on change, so an unchanged script set does not rebuild.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
