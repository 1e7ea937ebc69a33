#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The sanitize step alone: the whole suite under AddressSanitizer and UBSan
# (preset asan-ubsan, build-sanitize/).
exec bash "$(dirname "$0")/test.sh" sanitize
