cmake_minimum_required(VERSION 3.25)
# Fails unless each of PROGRAMS (a ;-list) defines SYMBOL and exports it,
# which a shared library's call needs to reach the program's definition.
# Run with -DSYMBOL=<name> -DPROGRAMS=<file;file...>.
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND nm -D --defined-only "${program}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${program}")
  endif()
  if(NOT symbols MATCHES " T ${SYMBOL}\n")
    message(FATAL_ERROR "${program} does not export its own ${SYMBOL}")
  endif()
  message(STATUS "${program} exports its own ${SYMBOL}")
endforeach()
