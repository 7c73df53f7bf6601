# Run after a test program is linked: writes a CTest file with one test per
# GoogleTest suite (`Suite.*`), so each suite runs in one process.
# Each suite's COST is its number of cases times CASE_COST.
#   cmake -D PROGRAM=... -D OUTPUT=... -D WORKDIR=... -D TIMEOUT=... -D CASE_COST=... -P ListTestSuites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end in "." (before any
  # "# TypeParam" or "# GetParam" comment); case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()
set(content "")
foreach(suite IN LISTS suites)
  math(EXPR cost "${cases_${suite}} * ${CASE_COST}")
  string(APPEND content "add_test([=[${suite}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${suite}.*]=])\n"
         "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${TIMEOUT} "
         "COST ${cost})\n")
endforeach()
file(WRITE "${OUTPUT}" "${content}")
