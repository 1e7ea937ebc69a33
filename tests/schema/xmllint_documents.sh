#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Validates the sample documents with libxml2's xmllint:
#   documents/valid/*.xml must validate, documents/invalid/*.xml must be
#   rejected as invalid (exit status 3), not as unreadable or for a broken
#   schema. Exits 77 (skipped) when xmllint is not installed.
# Usage: xmllint_documents.sh SCHEMA DOCUMENTS_DIR
set -u
schema=$1
dir=$2

if ! command -v xmllint >/dev/null 2>&1; then
  echo "xmllint not found: skipped"
  exit 77
fi

failures=0
for f in "$dir"/valid/*.xml; do
  if ! out=$(xmllint --noout --schema "$schema" "$f" 2>&1); then
    echo "FAIL: $f should validate:"
    echo "$out"
    failures=$((failures + 1))
  fi
done

count=0
for f in "$dir"/invalid/*.xml; do
  count=$((count + 1))
  out=$(xmllint --noout --schema "$schema" "$f" 2>&1)
  status=$?
  if [ "$status" -ne 3 ]; then
    echo "FAIL: $f should be rejected as invalid (xmllint status 3), got status $status:"
    echo "$out"
    failures=$((failures + 1))
  fi
done

if [ "$count" -eq 0 ]; then
  echo "FAIL: no invalid documents found in $dir/invalid"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures document(s) judged wrongly"
  exit 1
fi
echo "all documents judged as expected"
