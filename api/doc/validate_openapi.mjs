// Validates OpenAPI documents against the format's own schema.
// Usage: node validate_openapi.mjs <folder holding node_modules> <file>...
// Exits 77 (skipped) when the validator package is not installed there.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [root, ...files] = process.argv.slice(2);
const entry = join(root ?? "", "node_modules", "@seriousme",
  "openapi-schema-validator", "index.js");
if (!existsSync(entry)) {
  console.log(`skipped: the OpenAPI validator is not installed in ${root} ` +
    "(scripts/setup installs it)");
  process.exit(77);
}
const { Validator } = await import(pathToFileURL(entry).href);

// The validator's reference check takes every member named "$id" for a
// schema identifier, also a payload property of that name inside a
// "properties" map, and then reports repeated copies of one schema as
// duplicate identifiers. Property names do not bear on validity, so such a
// property is renamed in the copy that is checked.
function renameIdProperties(node) {
  if (Array.isArray(node)) {
    node.forEach(renameIdProperties);
  } else if (node !== null && typeof node === "object") {
    for (const [key, value] of Object.entries(node)) {
      if (key === "properties" && value !== null && typeof value === "object" &&
          !Array.isArray(value) && "$id" in value) {
        value["id (property)"] = value["$id"];
        delete value["$id"];
      }
      renameIdProperties(value);
    }
  }
}

let failed = 0;
for (const file of files) {
  const validator = new Validator();
  const document = JSON.parse(readFileSync(file, "utf8"));
  renameIdProperties(document);
  const result = await validator.validate(document);
  const version = validator.version;
  if (result.valid && version === "3.1") {
    console.log(`valid OpenAPI ${version}: ${file}`);
  } else {
    failed += 1;
    console.log(`invalid (OpenAPI ${version}): ${file}`);
    console.log(JSON.stringify(result.errors, null, 2));
  }
}
process.exit(failed === 0 ? 0 : 1);
