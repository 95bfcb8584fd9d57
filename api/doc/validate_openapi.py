"""Validates OpenAPI documents as OpenAPI 3.1 with openapi-spec-validator.

Usage: python3 validate_openapi.py <file>...
Exits 77 (skipped) when the validator module is not installed.
"""
import json
import sys

try:
    from openapi_spec_validator import OpenAPIV31SpecValidator
except ImportError:
    print("skipped: the python module openapi_spec_validator is not installed")
    sys.exit(77)

failed = 0
for name in sys.argv[1:]:
    with open(name, encoding="utf-8") as file:
        document = json.load(file)
    errors = list(OpenAPIV31SpecValidator(document).iter_errors())
    if errors:
        failed += 1
        print(f"invalid OpenAPI 3.1: {name}")
        for error in errors:
            print(f"  {error.message}")
    else:
        print(f"valid OpenAPI 3.1: {name}")
sys.exit(1 if failed else 0)
