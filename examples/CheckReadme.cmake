# SPDX-License-Identifier: Apache-2.0
# Fails unless README contains SOURCE verbatim (the usage section quotes it),
# leaving out the file's licence line, which the README does not repeat.
file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(REGEX REPLACE "^// SPDX-License-Identifier:[^\n]*\n" "" source "${source}")
string(FIND "${readme}" "${source}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not quote ${SOURCE} verbatim: paste the file into its usage section")
endif()
