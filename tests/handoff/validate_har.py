#!/usr/bin/env python3
"""Validates a HAR file against the HAR 1.2 schema, then shows that the schema has teeth: the
file with any one required field taken out, or with a field of the wrong type, must fail.

Usage: validate_har.py SCHEMA HAR. Exits 0 when the file is valid and every broken copy is
refused; otherwise prints what went wrong and exits 1."""
import copy
import json
import sys

import jsonschema


def resolve(schema, root):
    while "$ref" in schema:
        schema = root["definitions"][schema["$ref"].rsplit("/", 1)[-1]]
    return schema


def required_paths(schema, instance, root, path=()):
    """Every (path to a required field) that the instance holds, found by walking it beside
    its schema."""
    schema = resolve(schema, root)
    if isinstance(instance, dict):
        for key in schema.get("required", []):
            if key in instance:
                yield path + (key,)
        for key, sub in schema.get("properties", {}).items():
            if key in instance:
                yield from required_paths(sub, instance[key], root, path + (key,))
    elif isinstance(instance, list) and instance and "items" in schema:
        for i, item in enumerate(instance):
            yield from required_paths(schema["items"], item, root, path + (i,))


def without(document, path):
    broken = copy.deepcopy(document)
    target = broken
    for step in path[:-1]:
        target = target[step]
    del target[path[-1]]
    return broken


def with_value(document, path, value):
    broken = copy.deepcopy(document)
    target = broken
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = value
    return broken


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        document = json.load(f)
    validator = jsonschema.Draft7Validator(schema)
    errors = sorted(validator.iter_errors(document), key=str)
    if errors:
        for e in errors[:10]:
            print("invalid: %s at %s" % (e.message, list(e.absolute_path)))
        return 1

    failures = []
    paths = list(required_paths(schema, document, schema))
    for path in paths:
        if validator.is_valid(without(document, path)):
            failures.append("accepted without %s" % list(path))
    wrong_types = [
        (("log", "entries", 0, "response", "status"), "200"),
        (("log", "entries", 0, "time"), -5),
        (("log", "entries", 0, "startedDateTime"), "yesterday"),
        (("log", "entries", 0, "request", "headers"), {"SOAPAction": "x"}),
        (("log", "entries", 0, "timings", "wait"), "long"),
        (("log", "entries", 0, "unknownField"), 1),
    ]
    for path, value in wrong_types:
        if validator.is_valid(with_value(document, path, value)):
            failures.append("accepted %s = %r" % (list(path), value))
    for failure in failures:
        print(failure)
    print("%d required fields and %d wrong values tried" % (len(paths), len(wrong_types)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
