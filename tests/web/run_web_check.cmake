# cmake -DNODE=<node> -DCHECKS_DIR=<tests/web> -DCHECK=types|<name> [-DMODULES=<npm packages>] -P run_web_check.cmake
# "types" type-checks the web app; any other check is <name>.test.js under
# node's test runner, <name>.py under Debian's Python, <name>/ with a
# conftest.py under its pytest, or <name>.rb under its Ruby. MODULES are the
# npm packages the check needs.
set(check "${CHECK}")

# A folder of pytest tests, run under Debian's pytest with two pytest-xdist workers.
if(EXISTS "${CHECKS_DIR}/${check}/conftest.py")
  execute_process(COMMAND /usr/bin/python3 -c "import pytest, xdist, selenium" RESULT_VARIABLE missing
    OUTPUT_QUIET ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "Debian's pytest is not installed: apt-get install python3-pytest python3-pytest-xdist python3-selenium")
  endif()
  execute_process(COMMAND /usr/bin/python3 -m pytest -n 2 -p no:cacheprovider "${CHECKS_DIR}/${check}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${check} check failed")
  endif()
  return()
endif()

# A minitest file under Debian's Ruby and its ruby-selenium-webdriver.
if(EXISTS "${CHECKS_DIR}/${check}.rb")
  execute_process(COMMAND /usr/bin/ruby -e "require 'minitest'; require 'selenium-webdriver'" RESULT_VARIABLE missing
    OUTPUT_QUIET ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "Debian's Ruby selenium is not installed: apt-get install ruby ruby-selenium-webdriver")
  endif()
  execute_process(COMMAND /usr/bin/ruby "${CHECKS_DIR}/${check}.rb" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${check} check failed")
  endif()
  return()
endif()

if(EXISTS "${CHECKS_DIR}/${check}.py")
  # Debian's own Python with its python3-selenium, not a Python of the user's.
  execute_process(COMMAND /usr/bin/python3 -c "import selenium" RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "Debian's Python selenium is not installed: apt-get install python3-selenium")
  endif()
  execute_process(COMMAND /usr/bin/python3 "${CHECKS_DIR}/${check}.py" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${check} check failed")
  endif()
  return()
endif()

if(NOT NODE OR NOT EXISTS "${NODE}")
  message(FATAL_ERROR "Node.js is not installed: apt-get install nodejs")
endif()

foreach(module IN LISTS MODULES)
  if(NOT EXISTS "${CHECKS_DIR}/node_modules/${module}/package.json")
    message(FATAL_ERROR "${module} is not installed: run  npm ci --prefix ${CHECKS_DIR}")
  endif()
endforeach()

if(check STREQUAL "types")
  execute_process(COMMAND "${NODE}" "${CHECKS_DIR}/node_modules/typescript/bin/tsc" --noEmit -p "${CHECKS_DIR}/tsconfig.json"
    RESULT_VARIABLE failed)
elseif(EXISTS "${CHECKS_DIR}/${check}.test.js")
  execute_process(COMMAND "${NODE}" --test --test-reporter=spec "${CHECKS_DIR}/${check}.test.js" RESULT_VARIABLE failed)
else()
  message(FATAL_ERROR "unknown check '${check}'")
endif()

if(failed)
  message(FATAL_ERROR "${check} check failed")
endif()
