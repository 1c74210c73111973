# cmake -DNODE=<node> -DCHECKS_DIR=<tests/web> -DCHECK=types|tone -P run_web_check.cmake
set(check "${CHECK}")

if(NOT NODE OR NOT EXISTS "${NODE}")
  message(FATAL_ERROR "Node.js is not installed: apt-get install nodejs")
endif()

if(check STREQUAL "types")
  set(tsc "${CHECKS_DIR}/node_modules/typescript/bin/tsc")
  if(NOT EXISTS "${tsc}")
    message(FATAL_ERROR "TypeScript is not installed: run  npm ci --prefix ${CHECKS_DIR}")
  endif()
  execute_process(COMMAND "${NODE}" "${tsc}" --noEmit -p "${CHECKS_DIR}/tsconfig.json" RESULT_VARIABLE failed)
elseif(check STREQUAL "tone")
  execute_process(COMMAND "${NODE}" --test "${CHECKS_DIR}/tone.test.js" RESULT_VARIABLE failed)
else()
  message(FATAL_ERROR "unknown check '${check}'")
endif()

if(failed)
  message(FATAL_ERROR "${check} check failed")
endif()
