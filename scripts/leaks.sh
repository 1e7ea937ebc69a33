#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The leaks step alone: the sample writer and 1,000 writers in a row under
# valgrind (preset valgrind, build-valgrind/; the tests labelled valgrind).
# -DZORV_LEAKS_WRITERS=N and -DZORV_LEAKS_ANNOTATIONS=M on that build change
# the loop's size.
exec bash "$(dirname "$0")/test.sh" leaks
