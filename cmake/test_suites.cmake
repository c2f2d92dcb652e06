# Run by CTest before any test starts (cmake/fq.cmake hands it the variables below): lists one test binary's
# gtest suites and writes the CTest entries for them, one entry per suite, to FQ_TESTS_FILE.
#   FQ_TEST_BIN      the binary                    FQ_TEST_PREFIX  the entries' prefix ("views.")
#   FQ_TEST_DIR      their working folder          FQ_TEST_SERIAL  suites that send real input, with FQ_SERIAL_TESTS=1
#   FQ_TEST_RESULTS  the folder of the gtest XML reports, one per entry (scripts/run-tests.sh reads them)
#
# A whole suite in one process pays the sanitizers' start and exit (LeakSanitizer's scan included) and the
# binary's loading once for all its cases instead of once per case, which cost more than most cases
# themselves. gtest still prints every case, and a failing entry's output, shown by CTest, names its cases.
# The retry on failure (scripts/run-tests.sh) repeats the suite.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
execute_process(
  COMMAND "${FQ_TEST_BIN}" --gtest_list_tests
  WORKING_DIRECTORY "${FQ_TEST_DIR}"
  TIMEOUT 600
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${FQ_TEST_BIN} failed (${rc}):\n${listing}\n${errors}")
endif()

# "Suite.\n  Case\n  Case\n": a suite's line starts in the first column; a line may end in "  # GetParam() = ...".
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

foreach(s IN LISTS FQ_TEST_SERIAL)
  if(NOT s IN_LIST suites)
    message(FATAL_ERROR "${FQ_TEST_BIN} has no test suite ${s}, named to run alone")
  endif()
endforeach()

# A suite that sends real input runs on a display of its own (scripts/own-display.sh) and is labelled "serial".
# It runs alone unless FQ_SERIAL_TOGETHER is set when CTest starts: scripts/run-tests.sh runs the other entries
# first and then these beside each other, each with its own screen, so that only the machine's load is shared.
get_filename_component(own_display "${CMAKE_CURRENT_LIST_DIR}/../scripts/own-display.sh" ABSOLUTE)
# "entry seconds" lines: the order a pass starts its entries in while CTest has no timings of its own.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/test_costs.txt" cost_lines REGEX "^[^#]")
foreach(line IN LISTS cost_lines)
  if(line MATCHES "^([^ ]+) +([0-9.]+)$")
    set("cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()
set(content "")
foreach(suite IN LISTS suites)
  set(command "")
  if(suite IN_LIST FQ_TEST_SERIAL)
    set(name "${FQ_TEST_PREFIX}serial.${suite}")
    set(command "[==[bash]==] [==[${own_display}]==] ")
    set(extra "LABELS serial ENVIRONMENT FQ_SERIAL_TESTS=1")
  else()
    set(name "${FQ_TEST_PREFIX}${suite}")
    set(extra "")
  endif()
  if(DEFINED "cost_${name}")
    string(APPEND extra " COST ${cost_${name}}")
  endif()
  # A case's own limit was 300 s: the suite's grows with its cases, for a slow machine.
  math(EXPR timeout "300 + 30 * ${cases_${suite}}")
  string(APPEND content
    "add_test([==[${name}]==] ${command}[==[${FQ_TEST_BIN}]==] [==[--gtest_filter=${suite}.*]==]"
    " [==[--gtest_output=xml:${FQ_TEST_RESULTS}/${name}.xml]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${FQ_TEST_DIR}]==]"
    " TIMEOUT ${timeout} SKIP_RETURN_CODE 77 ${extra})\n")
  if(suite IN_LIST FQ_TEST_SERIAL)
    string(APPEND content "if(NOT DEFINED ENV{FQ_SERIAL_TOGETHER})\n"
      "  set_tests_properties([==[${name}]==] PROPERTIES RUN_SERIAL TRUE)\nendif()\n")
  endif()
endforeach()
file(WRITE "${FQ_TESTS_FILE}" "${content}")
cmake_policy(POP)
