# Fails unless README contains SOURCE verbatim (the usage section quotes it).
file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(FIND "${readme}" "${source}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not quote ${SOURCE} verbatim: paste the file into its usage section")
endif()
