# Runs a fuzz target for a bounded time on a fresh copy of its seed corpus, so that
# what it adds never lands in the source tree.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SEEDS}/ DESTINATION ${WORK})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 ${WORK}
  WORKING_DIRECTORY ${WORK}/..
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} ended with ${status}")
endif()
